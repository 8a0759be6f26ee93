#ifndef TARNELSETUP_ASIDE_NAME_H_
#define TARNELSETUP_ASIDE_NAME_H_

#include <string>

namespace setup {

// The smallest number N from 1 to |limit| such that no entry of |folder| is
// named |prefix| + N + |extension| (without regard to case, by its long or
// its short name); 0 when every one is taken. One listing of the folder.
unsigned long SmallestFreeAsideNumber(const std::wstring& folder, const std::wstring& prefix,
                                      const std::wstring& extension, unsigned long limit);

// Where and under which name pattern an object is moved aside:
// (folder)\(prefix)N(extension), prefix "~" + stem + "_" (see GetRenameTarget).
struct AsideName {
  std::wstring folder;
  std::wstring prefix;
  std::wstring extension;
  // The full path with number |number|.
  std::wstring With(unsigned long number) const;
  // SmallestFreeAsideNumber over the folder (one listing); 0 when none is free.
  unsigned long SmallestFree() const;
};
AsideName GetAsideName(const std::wstring& path, bool is_folder, const std::wstring& aside_folder);

// Whether GetAsideName puts |path| into |aside_folder| (given, and with the
// same root exactly) rather than into the folder holding |path|.
bool MovesIntoAsideFolder(const std::wstring& path, const std::wstring& aside_folder);

// At least as many units as any aside name of |path| has in a folder of
// |folder_length| units (without a trailing separator), whatever its
// number: told without building a name.
size_t LongestAsideNameLength(const std::wstring& path, size_t folder_length);

// The name under which |path| is moved aside: (target folder)\~<stem>_<N><ext>
// with the smallest free N. The target folder is |aside_folder| when |path|
// has the same root (exactly), else the folder holding |path|. For a folder
// the stem is its whole name and there is no extension; a file's extension
// runs from its last "." (from the one before it for ".gz", ".z" or ".bz2"
// after a 1 to 4 character part, as in ".tar.gz"). False when |path| does not
// exist or no free name was found. |is_folder| tells whether |path| is a
// folder.
bool GetRenameTarget(const std::wstring& path, const std::wstring& aside_folder,
                     std::wstring* target, bool* is_folder);

}  // namespace setup

#endif  // TARNELSETUP_ASIDE_NAME_H_
