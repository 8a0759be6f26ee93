/*
 * Exercises the path helpers in two layers. Pure text functions (join, normalize, parent, file
 * name, drive tests, comparison, root, full path) are checked against tables of expected strings.
 * File-system operations (existence checks, folder creation, deletion, deletion scheduled for
 * restart) run inside a temporary folder for each process. FileSystemTest makes that folder in
 * SetUp and captures log lines, so each test can compare exactly what DeletePath logged during one
 * call. PendingDeletesTest adds a guard around the system's restart-time list. A disabled child
 * test replays operations read from a file for end-to-end runs.
 */
#include "base/file_path_util.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "base/utf_string_conversions.h"
#include "tests/support/log_capture.h"
#include "tests/support/pending_renames.h"
#include "tests/support/test_files.h"

namespace {

using base::CreateDirectoryPath;
using base::DeletePath;
using base::ScheduleDeleteOnReboot;
using test_files::Exists;
using test_files::IsDirectory;
using test_files::RemoveTree;

// Gives UTF-8 so that failure messages and SCOPED_TRACE show wide strings as readable text;
// comparisons go through it too, so a mismatch prints both sides.
std::string Printable(const std::wstring& text) { return base::WideToUTF8(text); }

// --- path text ----------------------------------------------------------------

TEST(PathText, Join) {
  struct Case {
    const wchar_t* base;
    const wchar_t* relative;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\a\\", L"b", L"C:\\a\\b"},
      {L"C:\\a", L"b", L"C:\\a\\b"},
      {L"C:\\a\\\\", L"b", L"C:\\a\\b"},
      {L"C:\\", L"b", L"C:\\b"},
      {L"C:\\\\", L"b", L"C:\\b"},
      {L"C:/", L"b", L"C:/b"},
      {L"C:/a/", L"b", L"C:/a\\b"},
      {L"", L"b", L"b"},
      {L"C:", L"b", L"C:b"},
      {L"\\", L"b", L"\\b"},
      {L"\\\\server\\share\\", L"b", L"\\\\server\\share\\b"},
      {L"Norvane", L"Kivo\\STemp", L"Norvane\\Kivo\\STemp"},
      {L"C:\\a\\", L"", L"C:\\a"},
  };
  for (const auto& c : cases) {
    // The rows share one EXPECT, so each failure is labelled with its inputs.
    SCOPED_TRACE(Printable(c.base) + " + " + Printable(c.relative));
    EXPECT_EQ(Printable(c.expected), Printable(base::JoinPath(c.base, c.relative)));
  }
}

TEST(PathText, NormaliseParentAndFileName) {
  struct Case {
    const wchar_t* path;
    const wchar_t* normalized;
    const wchar_t* parent;
    const wchar_t* file_name;
  } cases[] = {
      {L"C:/a/b/", L"C:\\a\\b", L"C:/a", L""},
      {L"C:\\a\\b", L"C:\\a\\b", L"C:\\a", L"b"},
      {L"C:\\a\\\\", L"C:\\a", L"C:\\", L""},
      {L"C:\\a", L"C:\\a", L"C:\\", L"a"},
      {L"C:\\", L"C:\\", L"C:\\", L""},
      {L"C:/", L"C:\\", L"C:/", L""},
      {L"C:", L"C:", L"C:", L"C:"},
      {L"C:a", L"C:a", L"C:", L"C:a"},
      {L"a/", L"a", L".", L""},
      {L"a\\b", L"a\\b", L"a", L"b"},
      {L"\\a", L"\\a", L"\\", L"a"},
      {L"\\\\", L"\\", L"\\", L""},
      {L"", L"", L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.path));
    EXPECT_EQ(Printable(c.normalized), Printable(base::NormalizePath(c.path)));
    EXPECT_EQ(Printable(c.parent), Printable(base::GetParentPath(c.path)));
    EXPECT_EQ(Printable(c.file_name), Printable(base::GetFileName(c.path)));
  }
}

TEST(PathText, DrivePathsAndSamePath) {
  const struct {
    const wchar_t* path;
    bool drive_prefix;
    bool drive_absolute;
  } kinds[] = {
      {L"C:\\Kivo", true, true},
      {L"c:/Kivo", true, true},
      {L"C:\\", true, true},
      {L"C:Kivo", true, false},
      {L"C:", true, false},
      {L"\\Kivo", false, false},
      {L"\\\\s\\share", false, false},
      {L"\\\\?\\C:\\", false, false},
      {L"Kivo", false, false},
      {L"1:\\Kivo", false, false},
      {L"", false, false},
  };
  for (const auto& c : kinds) {
    SCOPED_TRACE(Printable(c.path));
    EXPECT_EQ(c.drive_prefix, base::HasDrivePrefix(c.path));
    EXPECT_EQ(c.drive_absolute, base::IsDriveAbsolutePath(c.path));
  }

  const struct {
    // SamePath ignores the kind and trailing count of separators and ignores case, also for
    // accented letters such as É and é. It resolves no dots, and a bare drive differs from its
    // root.
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  } pairs[] = {
      {L"C:\\Kivo", L"c:/kivo/", true},
      {L"C:\\", L"c:", false},  // the root and the drive's current folder
      {L"C:\\", L"c:/", true},
      {L"C:\\\u00c9t\u00e9", L"c:\\\u00e9T\u00c9\\", true},
      {L"C:\\Kivo", L"C:\\Kivo2", false},
      {L"C:\\Kivo\\.", L"C:\\Kivo", false},  // text, not resolved
  };
  for (const auto& c : pairs) {
    SCOPED_TRACE(Printable(c.a) + " ~ " + Printable(c.b));
    EXPECT_EQ(c.same, base::SamePath(c.a, c.b));
  }
}

// The root as the shell's own PathStripToRootW gives it, also where the
// drive form is told without the call.
TEST(PathText, RootAsTheShellStripsIt) {
  // The shell strips each path in a MAX_PATH buffer; GetPathRoot must agree on whether a root
  // exists and, when one does, on its exact text.
  for (const wchar_t* path :
       {L"C:\\Kivo\\a.dll", L"c:\\x", L"C:\\", L"Z:\\a/b", L"C:\\\\a", L"C:\\..\\a", L"C:\\.\\a",
        L"C:/Kivo", L"C:Kivo", L"\\\\server\\share\\a", L"\\Kivo", L"1:\\a", L"\\\\?\\C:\\a"}) {
    SCOPED_TRACE(Printable(path));
    wchar_t buffer[MAX_PATH] = {};
    wcscpy_s(buffer, path);
    const bool stripped = PathStripToRootW(buffer) != FALSE;
    // A marker rather than empty text, so a success that left |root| untouched fails the
    // comparison.
    std::wstring root = L"<unset>";
    EXPECT_EQ(stripped, base::GetPathRoot(path, &root));
    if (stripped) {
      EXPECT_EQ(Printable(buffer), Printable(root));
    }
  }
}

TEST(PathText, FullPathResolvesDotsAndRefusesOverlongResults) {
  const struct {
    std::wstring path;
    const wchar_t* full;
  } cases[] = {
      {L"C:\\Kivo\\..\\Other\\", L"C:\\Other"},
      {L"c:/Kivo/./Bin", L"c:\\Kivo\\Bin"},
      {L"C:\\..\\..", L"C:\\"},
      {L"", L""},
      {L"C:\\" + std::wstring(300, L'x'), L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.path));
    EXPECT_EQ(Printable(c.full), Printable(base::FullPath(c.path)));
  }
}

// --- on the file system ---------------------------------------------------------

using test_files::MakeFile;

// Each test works in its own folder under the temporary folder, named with the process id; a
// leftover from an earlier run with the same id is removed first.
class FileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    // The capture must work before anything runs, since several tests compare the exact lines
    // DeletePath logs.
    ASSERT_TRUE(log_.ok());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"kivo_fs_test_" + std::to_wstring(GetCurrentProcessId());
    RemoveTree(root_);
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
  }
  void TearDown() override { RemoveTree(L"\\\\?\\" + root_); }

  std::wstring Path(const std::wstring& relative) const { return root_ + L"\\" + relative; }

  // folder\{one.txt, sub\{two.txt, deeper\three.txt}}
  std::wstring MakeTree(const std::wstring& name) {
    // Three levels deep, so a delete that is not recursive must refuse it and a recursive one has
    // to descend twice.
    std::wstring folder = Path(name);
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_TRUE(MakeFile(folder + L"\\one.txt"));
    EXPECT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
    EXPECT_TRUE(MakeFile(folder + L"\\sub\\two.txt"));
    EXPECT_TRUE(CreateDirectoryW((folder + L"\\sub\\deeper").c_str(), nullptr));
    EXPECT_TRUE(MakeFile(folder + L"\\sub\\deeper\\three.txt"));
    return folder;
  }

  // A file whose full path is exactly |length| units, made through \\?\.
  std::wstring MakeFileOfPathLength(size_t length) {
    std::wstring prefix = root_ + L"\\";
    // Leaves room for at least a few name units, so the subtraction below cannot wrap.
    EXPECT_LT(prefix.size() + 10, length);
    // With a 40-unit prefix and |length| 260, the name is 216 n's plus .txt, giving 260 in all.
    std::wstring path = prefix + std::wstring(length - prefix.size() - 4, L'n') + L".txt";
    EXPECT_EQ(length, path.size());
    EXPECT_TRUE(MakeFile(L"\\\\?\\" + path));
    return path;
  }

  // Lives as long as the fixture; tests compare only the lines added during a call.
  LogCapture log_;
  std::wstring root_;
};

TEST_F(FileSystemTest, ExistsAndDirectoryExists) {
  ASSERT_TRUE(MakeFile(Path(L"file")));
  ASSERT_TRUE(CreateDirectoryW(Path(L"folder").c_str(), nullptr));
  // A trailing separator still finds the folder; a path through a file (file\\x) and the empty
  // path count as neither.
  const struct {
    std::wstring path;
    bool exists;
    bool folder;
  } cases[] = {
      {Path(L"file"), true, false},     {Path(L"folder"), true, true},
      {Path(L"folder\\"), true, true},  {Path(L"missing"), false, false},
      {Path(L"file\\x"), false, false}, {L"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.path));
    EXPECT_EQ(c.exists, base::PathExists(c.path));
    EXPECT_EQ(c.folder, base::DirectoryExists(c.path));
  }
}

TEST_F(FileSystemTest, CreateDirectoryPath) {
  const std::wstring nested = Path(L"a\\b\\c");
  // All three missing levels are made in one call.
  EXPECT_TRUE(CreateDirectoryPath(nested));
  EXPECT_TRUE(IsDirectory(nested));
  // Existing folder: true, nothing new.
  EXPECT_TRUE(CreateDirectoryPath(Path(L"a")));
  EXPECT_TRUE(CreateDirectoryPath(Path(L"a\\b\\c\\")));

  ASSERT_TRUE(MakeFile(Path(L"file")));
  // A file in the way makes creation fail, and nothing is made beneath it: file\\x must not appear
  // and the file stays a file.
  EXPECT_FALSE(CreateDirectoryPath(Path(L"file")));        // the path is a file
  EXPECT_FALSE(CreateDirectoryPath(Path(L"file\\x\\y")));  // a parent is a file
  EXPECT_FALSE(Exists(Path(L"file\\x")));
  EXPECT_FALSE(IsDirectory(Path(L"file")));

  // A root that does not exist cannot be made.
  DWORD drives = GetLogicalDrives();
  wchar_t letter = 0;
  // Searches Y: down to E: for a letter with no drive, using the GetLogicalDrives mask where bit 0
  // is A:; Y: is bit 24. A: to D: are never tried.
  for (wchar_t c = L'Y'; c > L'D'; --c) {
    if (!(drives & (1u << (c - L'A')))) {
      letter = c;
      break;
    }
  }
  // If every letter is taken, the test stops here instead of passing without a check.
  ASSERT_NE(0, letter);
  EXPECT_FALSE(CreateDirectoryPath(std::wstring(1, letter) + L":\\kivo\\x"));
}

TEST_F(FileSystemTest, DeleteOutcomes) {
  // |result| is DeletePath's return, |gone| whether the path is absent afterwards, |log| the exact
  // lines this one call adds.
  struct Case {
    const char* what;
    std::wstring path;
    bool recursive;
    bool result;
    bool gone;
    std::vector<std::string> log;
  };
  std::vector<Case> cases;
  ASSERT_TRUE(MakeFile(Path(L"plain.txt")));
  cases.push_back({"file, not recursive", Path(L"plain.txt"), false, true, true, {}});
  ASSERT_TRUE(MakeFile(Path(L"plain2.txt")));
  cases.push_back({"file, recursive", Path(L"plain2.txt"), true, true, true, {}});
  ASSERT_TRUE(CreateDirectoryW(Path(L"empty").c_str(), nullptr));
  cases.push_back({"empty folder, not recursive", Path(L"empty"), false, true, true, {}});
  // A folder with content is not deleted without recursion: false, no log line, and every file
  // kept (checked after the loop).
  cases.push_back({"tree, not recursive: left whole", MakeTree(L"tree1"), false, false, false, {}});
  cases.push_back({"tree, recursive", MakeTree(L"tree2"), true, true, true, {}});
  cases.push_back({"tree named with a trailing separator, not recursive",
                   MakeTree(L"tree3") + L"\\",
                   false,
                   false,
                   false,
                   {}});
  // A pattern names no object: neither matching files nor folders go.
  cases.push_back({"pattern, not recursive: nothing matched is touched",
                   Path(L"tree*"),
                   false,
                   false,
                   true,
                   {"DeleteFile failed with 123"}});
  // Recursive deletion of something missing, even under a missing parent, is a silent success. The
  // non-recursive form also returns true, but it logs the DeleteFile error it got.
  cases.push_back({"missing, recursive", Path(L"missing"), true, true, true, {}});
  cases.push_back({"missing parent, recursive", Path(L"no\\such"), true, true, true, {}});
  cases.push_back({"missing, not recursive",
                   Path(L"missing"),
                   false,
                   true,
                   true,
                   {"DeleteFile failed with 2"}});
  cases.push_back({"missing parent, not recursive",
                   Path(L"no\\such"),
                   false,
                   true,
                   true,
                   {"DeleteFile failed with 3"}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The count before the call marks where this call's lines begin.
    size_t lines_before = log_.Lines().size();
    EXPECT_EQ(c.result, DeletePath(c.path, c.recursive));
    EXPECT_EQ(!c.gone, Exists(c.path));
    std::vector<std::string> lines = log_.Lines();
    EXPECT_EQ(c.log, std::vector<std::string>(lines.begin() + lines_before, lines.end()));
  }
  // The folders that must stay are complete.
  for (const wchar_t* folder : {L"tree1", L"tree3"}) {
    SCOPED_TRACE(Printable(folder));
    EXPECT_TRUE(Exists(Path(folder) + L"\\one.txt"));
    EXPECT_TRUE(Exists(Path(folder) + L"\\sub\\two.txt"));
    EXPECT_TRUE(Exists(Path(folder) + L"\\sub\\deeper\\three.txt"));
  }
}

TEST_F(FileSystemTest, PathOf260UnitsIsRefusedWithoutEffect) {
  // A path of exactly MAX_PATH units is refused by both forms, logs nothing and leaves the file
  // reachable through \\?\; one unit shorter is deleted normally.
  const std::wstring too_long = MakeFileOfPathLength(MAX_PATH);
  const std::wstring longest = MakeFileOfPathLength(MAX_PATH - 1);
  ASSERT_TRUE(Exists(L"\\\\?\\" + too_long));

  EXPECT_FALSE(DeletePath(too_long, true));
  EXPECT_FALSE(DeletePath(too_long, false));
  EXPECT_TRUE(Exists(L"\\\\?\\" + too_long));
  EXPECT_TRUE(log_.Lines().empty());

  EXPECT_TRUE(DeletePath(longest, false));
  EXPECT_FALSE(Exists(longest));
}

TEST_F(FileSystemTest, FileHeldOpenWithoutShareDelete) {
  const std::wstring folder = Path(L"held");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring file = folder + L"\\locked.dll";
  ASSERT_TRUE(MakeFile(file));
  // Opened without FILE_SHARE_DELETE, so every delete of the file is refused while this handle is
  // open.
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);

  EXPECT_FALSE(DeletePath(file, false));
  EXPECT_TRUE(Exists(file));
  // The non-recursive delete tries DeleteFile and then SHFileOperation, logging each failure with
  // the same code.
  EXPECT_EQ(
      (std::vector<std::string>{"DeleteFile failed with 32", "SHFileOperation failed with 32"}),
      log_.Lines());

  // The recursive delete of the folder adds exactly one line, from SHFileOperation, to the two
  // already there.
  EXPECT_FALSE(DeletePath(folder, true));
  EXPECT_TRUE(Exists(file));
  std::vector<std::string> lines = log_.Lines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("SHFileOperation failed with 32", lines[2]);

  CloseHandle(held);
  // With the handle closed, the same recursive delete succeeds.
  EXPECT_TRUE(DeletePath(folder, true));
  EXPECT_FALSE(Exists(folder));
}

// Shared with the flipping thread. |stop| is set by the test and polled by the thread; it is
// volatile so each round reads it anew. |trees_lost| and |flips| are written only by the thread
// and read after it is joined.
struct FlipState {
  std::wstring path;
  volatile LONG stop = 0;
  LONG trees_lost = 0;
  LONG flips = 0;
};

// Makes |path| a folder with a file in it, then takes both away again by
// hand, over and over. The file only goes missing if something deleted the
// folder recursively.
DWORD WINAPI FlipFolder(void* param) {
  FlipState* state = static_cast<FlipState*>(param);
  const std::wstring keep = state->path + L"\\keep.txt";
  while (!state->stop) {
    // If the folder cannot be made afresh (for instance it still exists), the round starts over.
    if (!CreateDirectoryW(state->path.c_str(), nullptr)) continue;
    // Without its file, the folder is taken away again so the next round starts clean.
    if (!test_files::MakeFileInExistingFolder(keep)) {
      RemoveDirectoryW(state->path.c_str());
      continue;
    }
    // Gives up the rest of the time slice, widening the window in which the folder holds its file
    // while DeletePath runs.
    Sleep(0);
    if (!DeleteFileW(keep.c_str())) ++state->trees_lost;
    // The result is ignored: DeletePath may already have removed the now empty folder, and the
    // round still counts.
    RemoveDirectoryW(state->path.c_str());
    ++state->flips;
  }
  return 0;
}

TEST_F(FileSystemTest, NotRecursiveNeverTakesAFolderThatAppearsMeanwhile) {
  FlipState state;
  state.path = Path(L"flip");
  HANDLE thread = CreateThread(nullptr, 0, &FlipFolder, &state, 0, nullptr);
  ASSERT_TRUE(thread);
  const DWORD start = GetTickCount();
  int calls = 0;
  // For three seconds the path keeps switching between missing, an empty folder and a folder with
  // a file. DeletePath's results are not checked, only that no file ever vanished.
  while (GetTickCount() - start < 3000) {
    DeletePath(state.path, false);
    ++calls;
  }
  // Sets the flag with a full barrier; the thread is then joined before its counters are read.
  InterlockedExchange(&state.stop, 1);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  // Both loops must have run at least once, or the check below would prove nothing.
  EXPECT_GT(state.flips, 0);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(0, state.trees_lost) << "a folder was deleted with its content";
}

// The restart-time list the system keeps; restored after each test.
// The restart-time list is put back as it was when each test ends.
class PendingDeletesTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    // The guard must be ready before a test changes the list; otherwise there would be nothing to
    // compare with or restore.
    ASSERT_TRUE(pending_.ok());
  }
  // The list's strings, in order (pairs of source and target).
  std::vector<std::wstring> Entries() const { return pending_.Entries(); }

  PendingRenamesGuard pending_;
};

TEST_F(PendingDeletesTest, RegistrationIsAppendedAsDeletePair) {
  const std::wstring file = Path(L"in use.dll");
  ASSERT_TRUE(MakeFile(file));
  const std::vector<std::wstring> before = Entries();

  EXPECT_TRUE(ScheduleDeleteOnReboot(file));
  std::vector<std::wstring> after = Entries();
  // At least two more strings, not exactly two: the list belongs to the whole system, so entries
  // from elsewhere may also appear meanwhile.
  ASSERT_GE(after.size(), before.size() + 2);
  // Appended at the end: the path in NT form, then an empty target.
  EXPECT_EQ(Printable(L"\\??\\" + file), Printable(after[after.size() - 2]));
  EXPECT_EQ(L"", after.back());
  EXPECT_TRUE(Exists(file)) << "only registered, not deleted";
}

TEST_F(PendingDeletesTest, PathOf260UnitsRegistersNothing) {
  // The path is refused before anything is written, so the list stays as it was.
  const std::wstring too_long = MakeFileOfPathLength(MAX_PATH);
  const std::vector<std::wstring> before = Entries();
  EXPECT_FALSE(ScheduleDeleteOnReboot(too_long));
  EXPECT_EQ(before, Entries());
}

}  // namespace

// Child mode for the end-to-end tests, which run it inside a machine and then
// restart that machine: each line of the UTF-8 file named by
// KIVO_FS_OPS_FILE is "delete|PATH", "delete-tree|PATH" or "schedule|PATH";
// the results go to KIVO_FS_RESULTS_FILE as "op|PATH|0 or 1" lines.
TEST(FileSystemChild, DISABLED_RunOperations) {
  auto env = [](const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    // A missing variable gives empty text, since the buffer starts zeroed.
    GetEnvironmentVariableW(name, value, MAX_PATH);
    return std::wstring(value);
  };
  HANDLE in = CreateFileW(env(L"KIVO_FS_OPS_FILE").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, in);
  // One ReadFile of at most 65536 bytes; the string is then cut to what was read.
  std::string ops(1 << 16, '\0');
  DWORD read = 0;
  ReadFile(in, &ops[0], static_cast<DWORD>(ops.size()), &read, nullptr);
  CloseHandle(in);
  ops.resize(read);

  std::string results;
  size_t start = 0;
  // Splits on \\n; a last line without one still counts, and a line with no | is skipped.
  // Everything after the first | is the path, so "schedule|C:\\x" gives op schedule and path
  // C:\\x.
  while (start < ops.size()) {
    size_t end = ops.find('\n', start);
    if (end == std::string::npos) end = ops.size();
    std::string line = ops.substr(start, end - start);
    start = end + 1;
    size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    std::string op = line.substr(0, bar);
    std::wstring path = base::UTF8ToWide(line.substr(bar + 1));
    bool result = false;
    if (op == "delete")
      result = DeletePath(path, false);
    else if (op == "delete-tree")
      result = DeletePath(path, true);
    else if (op == "schedule")
      result = ScheduleDeleteOnReboot(path);
    else
      ADD_FAILURE() << "unknown operation " << op;
    // Each result repeats the input line, then adds |1 or |0, for example delete|C:\\a|1.
    results += line + "|" + (result ? "1" : "0") + "\n";
  }
  // CREATE_ALWAYS replaces the results of any earlier run.
  HANDLE out = CreateFileW(env(L"KIVO_FS_RESULTS_FILE").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, out);
  DWORD written = 0;
  WriteFile(out, results.data(), static_cast<DWORD>(results.size()), &written, nullptr);
  CloseHandle(out);
}
