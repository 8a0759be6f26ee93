#ifndef TESTS_SUPPORT_TEST_FILES_H_
#define TESTS_SUPPORT_TEST_FILES_H_

#include <windows.h>

#include <string>
#include <vector>

// Plain file-system helpers for tests, independent of the code under test.
namespace test_files {

bool Exists(const std::wstring& path);
bool IsDirectory(const std::wstring& path);
// Names in |folder| (without "." and ".."), in the file system's order.
std::vector<std::wstring> List(const std::wstring& folder);
// Removes a file or a whole tree, read-only files included; paths may use
// the \\?\ form. Links are removed as links.
void RemoveTree(const std::wstring& path);
// Everything below |folder|, sorted, relative to it; folders end in "\", a
// link is listed as an entry of its own (not followed, no "\").
std::vector<std::wstring> Tree(const std::wstring& folder);
// Writes |bytes| to a new or truncated file, making missing folders first.
bool WriteBytes(const std::wstring& path, const std::string& bytes);
// A file to find, list or delete: |bytes| (one byte unless told) written as
// WriteBytes does.
bool MakeFile(const std::wstring& path, const std::string& bytes = "x");
bool MakeEmptyFile(const std::wstring& path);
// The same in a folder that must exist already: false when it is gone, never
// made again (a test racing a delete needs to know).
bool MakeFileInExistingFolder(const std::wstring& path);
// The whole file as bytes, read while others may write or delete it; empty
// when it is missing.
std::string ReadAll(const std::wstring& path);

// A symbolic link at |link| to |target|. Under Wine a Unix link (which the
// system shows as a folder with FILE_ATTRIBUTE_REPARSE_POINT when |target|
// is a folder), elsewhere a Windows one. False when none was made.
bool MakeLink(const std::wstring& link, const std::wstring& target);
// Removes a link made so, never what it points to.
void RemoveLink(const std::wstring& link);

// A file opened without any sharing: while this lives it can be neither
// deleted nor moved, as a module in use.
class HeldFile {
 public:
  explicit HeldFile(const std::wstring& path);
  ~HeldFile();
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
};

}  // namespace test_files

#endif  // TESTS_SUPPORT_TEST_FILES_H_
