#include "TarnelSetup/setup_util.h"

#include <windows.h>

#include <shlwapi.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include "base/admin_only_folder.h"
#include "base/file_path_util.h"
#include "base/folder_listing.h"
#include "base/scoped_handle.h"
#include "base/string_compare.h"

namespace setup {

namespace {

const int kMaxTempDirAttempts = 50;
// Folder numbers are rand() modulo this, so from 0 to 32766.
const int kTempDirNumberRange = 0x7FFF;
const DWORD kLongPathBufferSize = 4096;

std::wstring RandomNumberText() { return std::to_wstring(rand() % kTempDirNumberRange); }

}  // namespace

namespace {

// Makes (|parent|)\(|prefix|)<n>, a new folder only administrators can use,
// in one step: a name that exists is never adopted, the next number is
// tried. False after kMaxTempDirAttempts taken names or at another failure.
bool MakeAdminOnlyFolderIn(const std::wstring& parent, const std::wstring& prefix,
                           std::wstring* out) {
  if (parent.empty()) return false;
  srand(static_cast<unsigned int>(time(nullptr)));
  for (int attempt = 0; attempt < kMaxTempDirAttempts; ++attempt) {
    const std::wstring candidate = base::JoinPath(parent, prefix + RandomNumberText());
    if (candidate.size() >= MAX_PATH) return false;
    const unsigned long error = base::CreateAdminOnlyFolder(candidate);
    if (error == ERROR_SUCCESS) {
      *out = candidate;
      return true;
    }
    if (error != ERROR_ALREADY_EXISTS) {
      SetLastError(error);
      return false;
    }
  }
  SetLastError(ERROR_ALREADY_EXISTS);
  return false;
}

}  // namespace

bool MakeUniqueTempDir(std::wstring* out) {
  if (!out) return false;
  // The system's Temp, not the user's: the copy runs elevated from there.
  return MakeAdminOnlyFolderIn(base::GetWindowsTempFolder(), L"kivo_setup_", out);
}

bool MakeTempDirWithPrefix(const std::wstring& prefix, std::wstring* out) {
  if (!out) return false;
  std::wstring made;
  if (!MakeAdminOnlyFolderIn(base::GetWindowsTempFolder(), prefix, &made)) return false;
  wchar_t long_path[kLongPathBufferSize];
  DWORD length = GetLongPathNameW(made.c_str(), long_path, kLongPathBufferSize);
  if (length == 0 || length >= kLongPathBufferSize) return false;
  out->assign(long_path, length);
  return true;
}

const wchar_t kProductNamePlaceholder[] = L"[ProductName]";

int ReplaceSubstrings(std::wstring* text, const std::wstring& pattern,
                      const std::wstring& replacement) {
  // An empty pattern would match everywhere, forever.
  if (!text || pattern.empty()) return 0;
  int count = 0;
  size_t position = text->find(pattern);
  while (position != std::wstring::npos) {
    text->replace(position, pattern.size(), replacement);
    ++count;
    position = text->find(pattern, position + replacement.size());
  }
  return count;
}

void PrepareMessageTexts(const std::wstring& product_name, std::wstring* caption,
                         std::wstring* body) {
  if (caption) ReplaceSubstrings(caption, kProductNamePlaceholder, product_name);
  if (body) {
    ReplaceSubstrings(body, kProductNamePlaceholder, product_name);
    ReplaceSubstrings(body, L"\\n", L"\n");
  }
}

namespace {

// The removal's aside names are numbered from 1 up to this.
const unsigned long kMaxAsideNumber = 1ul << 30;

// |path| stripped to its root in a MAX_PATH buffer; false for a path of 260
// or more units or one that has no root.
bool GetPathRoot(const std::wstring& path, std::wstring* root) {
  if (path.size() >= MAX_PATH) return false;
  wchar_t buffer[MAX_PATH] = {};
  path.copy(buffer, path.size());
  if (!PathStripToRootW(buffer)) return false;
  root->assign(buffer);
  return true;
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

bool MakeRemovalTempDir(const std::wstring& install_dir, std::wstring* folder) {
  std::wstring install_root;
  if (!GetPathRoot(install_dir, &install_root)) return false;

  // Moving aside across volumes would copy; stay on the installation's.
  std::wstring base_folder = install_dir;
  const std::wstring temp = base::GetWindowsTempFolder();
  std::wstring temp_root;
  if (!temp.empty() && GetPathRoot(temp, &temp_root) && base::SamePath(temp_root, install_root))
    base_folder = temp;
  return MakeAdminOnlyFolderIn(base_folder, L"kivo_setup_", folder);
}

AsideName GetAsideName(const std::wstring& path, bool is_folder, const std::wstring& aside_folder) {
  AsideName aside;
  aside.folder = base::GetParentPath(path);
  std::wstring path_root;
  std::wstring aside_root;
  if (!aside_folder.empty() && GetPathRoot(path, &path_root) &&
      GetPathRoot(aside_folder, &aside_root) && path_root == aside_root) {
    aside.folder = base::StripTrailingSeparators(aside_folder);
  }
  const std::wstring name = base::GetFileName(base::StripTrailingSeparators(path));
  const size_t extension_start = is_folder ? name.size() : ExtensionStart(name);
  aside.prefix = L"~" + name.substr(0, extension_start) + L"_";
  aside.extension = name.substr(extension_start);
  return aside;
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
