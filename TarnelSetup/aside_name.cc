#include "TarnelSetup/aside_name.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "base/file_path_util.h"
#include "base/folder_listing.h"
#include "base/scoped_handle.h"
#include "base/string_compare.h"

namespace setup {

namespace {

// The removal's aside names are numbered from 1 up to this.
const unsigned long kMaxAsideNumber = 1ul << 30;

constexpr size_t DecimalDigits(unsigned long value) {
  return value < 10 ? 1 : 1 + DecimalDigits(value / 10);
}

// The number N when |name| is |prefix| + N + |extension| without regard to
// case (as the file system compares names), N written as std::to_wstring
// writes it (no sign, no leading zero) and from 1 to |limit|; else 0.
unsigned long AsideNumberOf(const wchar_t* name, const std::wstring& prefix,
                            const std::wstring& extension, unsigned long limit) {
  const size_t length = wcslen(name);
  if (length <= prefix.size() + extension.size()) return 0;
  if (!base::EqualsIgnoringCase(name, prefix.size(), prefix.data(), prefix.size())) return 0;
  if (!base::EqualsIgnoringCase(name + length - extension.size(), extension.size(),
                                extension.data(), extension.size())) {
    return 0;
  }
  const wchar_t* digits = name + prefix.size();
  const size_t count = length - prefix.size() - extension.size();
  if (count > 10 || digits[0] == L'0') return 0;
  unsigned long long value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (digits[i] < L'0' || digits[i] > L'9') return 0;
    value = value * 10 + (digits[i] - L'0');
  }
  return value <= limit ? static_cast<unsigned long>(value) : 0;
}

}  // namespace

unsigned long SmallestFreeAsideNumber(const std::wstring& folder, const std::wstring& prefix,
                                      const std::wstring& extension, unsigned long limit) {
  // Every entry whose long or short (8.3) name has the form: an exact-name
  // look-up of a candidate would find it by either. The pattern may match
  // more (short-name quirks); each hit is checked by name.
  std::vector<unsigned long> taken;
  base::ForEachFolderEntry(
      folder, prefix + L"*" + extension, base::ShortNames::kFillIn,
      [&](const WIN32_FIND_DATAW& entry) {
        for (const wchar_t* name : {entry.cFileName, entry.cAlternateFileName}) {
          const unsigned long number = AsideNumberOf(name, prefix, extension, limit);
          if (number) taken.push_back(number);
        }
        return true;
      });
  // A folder that cannot be listed holds, as far as a name look-up could
  // tell, none of them (a move to the name then fails and says so).
  std::sort(taken.begin(), taken.end());
  unsigned long candidate = 1;
  for (unsigned long number : taken) {
    if (number == candidate) ++candidate;
    if (number > candidate) break;
  }
  return candidate <= limit ? candidate : 0;
}

namespace {

// Where a file name's extension starts (the name's size when it has none).
// Compressed tarballs keep both parts: "b.tar.gz" has ".tar.gz".
size_t ExtensionStart(const std::wstring& name) {
  const size_t last = name.rfind(L'.');
  if (last == std::wstring::npos) return name.size();
  const std::wstring after = name.substr(last + 1);
  if (last > 0 &&
      (base::EqualsIgnoringCase(after, L"gz") || base::EqualsIgnoringCase(after, L"z") ||
       base::EqualsIgnoringCase(after, L"bz2"))) {
    const size_t previous = name.rfind(L'.', last - 1);
    if (previous != std::wstring::npos) {
      const size_t inner = last - previous - 1;
      if (inner >= 1 && inner <= 4) return previous;
    }
  }
  return last;
}

}  // namespace

bool MovesIntoAsideFolder(const std::wstring& path, const std::wstring& aside_folder) {
  std::wstring path_root;
  std::wstring aside_root;
  return !aside_folder.empty() && base::GetPathRoot(path, &path_root) &&
         base::GetPathRoot(aside_folder, &aside_root) && path_root == aside_root;
}

AsideName GetAsideName(const std::wstring& path, bool is_folder, const std::wstring& aside_folder) {
  AsideName aside;
  aside.folder = MovesIntoAsideFolder(path, aside_folder)
                     ? base::StripTrailingSeparators(aside_folder)
                     : base::GetParentPath(path);
  const std::wstring name = base::GetFileName(base::StripTrailingSeparators(path));
  const size_t extension_start = is_folder ? name.size() : ExtensionStart(name);
  aside.prefix = L"~" + name.substr(0, extension_start) + L"_";
  aside.extension = name.substr(extension_start);
  return aside;
}

size_t LongestAsideNameLength(const std::wstring& path, size_t folder_length) {
  // The name is "~" + stem + "_" + number + extension: the file name with two
  // units and the number's digits added, wherever the extension starts.
  size_t end = path.size();
  while (end > 0 && base::IsPathSeparator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !base::IsPathSeparator(path[start - 1])) --start;
  return folder_length + 1 + (end - start) + 2 + DecimalDigits(kMaxAsideNumber);
}

std::wstring AsideName::With(unsigned long number) const {
  return base::JoinPath(folder, prefix + std::to_wstring(number) + extension);
}

unsigned long AsideName::SmallestFree() const {
  return SmallestFreeAsideNumber(folder, prefix, extension, kMaxAsideNumber);
}

bool GetRenameTarget(const std::wstring& path, const std::wstring& aside_folder,
                     std::wstring* target, bool* is_folder) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  *is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

  // The smallest number that no entry of the target folder uses, read from
  // one listing: usually the folder holds none of these names and the
  // answer is 1 after a single call.
  const AsideName aside = GetAsideName(path, *is_folder, aside_folder);
  const unsigned long number = aside.SmallestFree();
  if (number == 0) return false;
  *target = aside.With(number);
  return true;
}

}  // namespace setup
