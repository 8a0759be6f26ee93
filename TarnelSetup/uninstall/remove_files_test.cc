/*
 * Tests the uninstall file removal against real folders under a temporary root: each test gets an
 * install folder and a separate aside folder, a capture of log lines, and a guard over the
 * system's pending restart deletions, so every registration can be checked and then undone. Helper
 * processes keep a DLL loaded or a file open so that deletes or moves fail and the move-aside and
 * restart paths run. Expected log lines are built in their source-tagged form, and lines ending in
 * a shell error value are matched by prefix only. A derived fixture redirects Documents and
 * AppData through an overridden HKEY_CURRENT_USER so the built-in folder removals touch only the
 * test's folders.
 */
#include "TarnelSetup/uninstall/remove_files.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TarnelSetup/setup_context.h"
#include "base/file_path_util.h"
#include "base/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/pending_renames.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

namespace {

typedef std::vector<std::string> Lines;

std::string U8(const std::wstring& text) { return base::WideToUTF8(text); }
// Builds the exact text LinesWithSource gives for a WARNING from remove_files.cc: the severity and
// source tag, a space, then the message in UTF-8.
std::string Warning(const std::wstring& text) { return "[WARNING:remove_files.cc] " + U8(text); }
std::string Error(const std::wstring& text) { return "[ERROR:remove_files.cc] " + U8(text); }
std::string Info(const std::wstring& text) { return "[INFO:remove_files.cc] " + U8(text); }

using test_files::Exists;
using test_files::MakeFile;

// Names directly inside |folder|, in the order the system lists them, without "." and "..". A
// missing folder gives an empty vector, the same as an empty one.
std::vector<std::wstring> EntriesOf(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// Whether |line| starts with |prefix|: for lines that end in a thread's last
// error, whose value the shell leaves behind.
bool StartsWith(const std::string& line, const std::string& prefix) {
  // A line shorter than |prefix| compares unequal rather than throwing, because position 0 is
  // always within the string.
  return line.compare(0, prefix.size(), prefix) == 0;
}

// sleeper.exe keeping a DLL loaded or a file open without sharing it for
// deletion, until the test ends.
class InUse {
 public:
  bool Load(const std::wstring& dll) { return Start(L"--load", dll); }
  bool Hold(const std::wstring& file) { return Start(L"--hold", file); }
  // Terminates and frees every helper, then clears the list, so the second call from the
  // destructor after TearDown does nothing.
  void Stop() {
    for (ChildProcess* child : children_) {
      child->Terminate();
      delete child;
    }
    children_.clear();
  }
  ~InUse() { Stop(); }

 private:
  // The child is pushed before it starts, so Stop also frees a child whose start failed. Each
  // round waits up to 20 ms for the child to end, so 300 rounds give it about six seconds to write
  // |ready|.
  bool Start(const wchar_t* option, const std::wstring& path) {
    const std::wstring ready = TempFilePath(L"kivo_sleeper_ready");
    ChildProcess* child = new ChildProcess();
    children_.push_back(child);
    if (!child->Start(std::wstring(test_paths::kToolsDir) + L"\\sleeper.exe",
                      {option, path, L"--ready", ready})) {
      return false;
    }
    for (int i = 0; i < 300; ++i) {
      if (Exists(ready)) {
        // The ready file is removed, so a later Start with the same ready path waits for its own
        // child.
        DeleteFileW(ready.c_str());
        return true;
      }
      // A child that ends before signalling ready could not load or hold the path.
      if (child->Wait(20, nullptr)) return false;  // ended: could not hold it
    }
    return false;
  }
  std::vector<ChildProcess*> children_;
};

class RemoveFilesTest : public ::testing::Test {
 protected:
  // pending_ and log_ are checked before anything is created, so no setup step goes unrecorded.
  // The aside folder is a sibling of the install folder, not inside it.
  void SetUp() override {
    ASSERT_TRUE(pending_.ok());
    ASSERT_TRUE(log_.ok());
    root_ = TempFilePath(L"kivo_remove");
    install_ = root_ + L"\\Kivo";
    aside_ = root_ + L"\\kivo_setup_1";
    ASSERT_TRUE(base::CreateDirectoryPath(install_));
    ASSERT_TRUE(base::CreateDirectoryPath(aside_));
  }
  void TearDown() override {
    // The holders are stopped first, so the files they keep are released before the tree is
    // deleted.
    in_use_.Stop();
    base::DeletePath(root_, true);
  }

  std::wstring Path(const std::wstring& relative) const { return install_ + L"\\" + relative; }

  // This test's run.
  uninstall::RemovalRecord record_;

  // A copy of the test DLL at |path|, kept loaded by a running process.
  void LoadedDll(const std::wstring& path) {
    // The parent is created first because CopyFileW does not create folders. FALSE lets the copy
    // overwrite an existing file.
    ASSERT_TRUE(base::CreateDirectoryPath(base::GetParentPath(path)));
    ASSERT_TRUE(CopyFileW((std::wstring(test_paths::kToolsDir) + L"\\pin_list.dll").c_str(),
                          path.c_str(), FALSE));
    ASSERT_TRUE(in_use_.Load(path));
  }
  void HeldFile(const std::wstring& path) {
    ASSERT_TRUE(MakeFile(path));
    ASSERT_TRUE(in_use_.Hold(path));
  }

  Lines LinesSince(size_t start) const {
    const Lines lines = log_.LinesWithSource();
    // |start| is clamped to the log size, so a stale start gives an empty result instead of
    // iterating past the end.
    return Lines(lines.begin() + std::min(start, lines.size()), lines.end());
  }

  PendingRenamesGuard pending_;  // first made, last restored
  LogCapture log_;
  InUse in_use_;
  std::wstring root_;
  std::wstring install_;
  std::wstring aside_;
};

// Each case is run against the same install folder. Its log lines are those added by that call
// alone, because each iteration records the log size before the call.
TEST_F(RemoveFilesTest, DeletePathLoggedOutcomes) {
  struct Case {
    const char* what;
    std::wstring path;
    bool recursive;
    bool result;
    bool gone;
    Lines lines;
  };
  std::vector<Case> cases;
  ASSERT_TRUE(MakeFile(Path(L"plain.txt")));
  cases.push_back({"file", Path(L"plain.txt"), false, true, true, {}});
  ASSERT_TRUE(MakeFile(Path(L"plain2.txt")));
  cases.push_back({"file, recursive", Path(L"plain2.txt"), true, true, true, {}});
  ASSERT_TRUE(base::CreateDirectoryPath(Path(L"empty")));
  cases.push_back({"empty folder", Path(L"empty"), false, true, true, {}});
  ASSERT_TRUE(MakeFile(Path(L"full\\one.txt")));
  ASSERT_TRUE(MakeFile(Path(L"full\\sub\\two.txt")));
  cases.push_back(
      {"folder with files, not recursive: stays whole", Path(L"full"), false, false, false, {}});
  ASSERT_TRUE(MakeFile(Path(L"tree\\one.txt")));
  ASSERT_TRUE(MakeFile(Path(L"tree\\sub\\two.txt")));
  cases.push_back({"tree, recursive", Path(L"tree"), true, true, true, {}});
  // A missing file without |recursive| still returns true, but the failed first attempt leaves a
  // WARNING with the system's error. The recursive cases below return true with no line at all.
  cases.push_back(
      {"missing, not recursive",
       Path(L"missing.txt"),
       false,
       true,
       true,
       {Warning(L"DeleteFile( " + Path(L"missing.txt") + L" ) failed with error : 2")}});
  cases.push_back(
      {"missing parent, not recursive",
       Path(L"no\\such.txt"),
       false,
       true,
       true,
       {Warning(L"DeleteFile( " + Path(L"no\\such.txt") + L" ) failed with error : 3")}});
  cases.push_back({"missing, recursive", Path(L"missing"), true, true, true, {}});
  cases.push_back({"missing parent, recursive", Path(L"no\\such"), true, true, true, {}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t start = log_.Lines().size();
    EXPECT_EQ(c.result, uninstall::DeletePathLogged(c.path, c.recursive));
    EXPECT_EQ(!c.gone, Exists(c.path));
    EXPECT_EQ(c.lines, LinesSince(start));
  }
  // The refused non-recursive delete of "full" left even its nested file in place.
  EXPECT_TRUE(Exists(Path(L"full\\sub\\two.txt")));
}

TEST_F(RemoveFilesTest, DeletePathLoggedRefusesA260UnitPath) {
  const std::wstring prefix = install_ + L"\\";
  // prefix + (260 − prefix − 4) units + ".txt" gives exactly MAX_PATH units, the smallest length
  // the removal refuses.
  const std::wstring path = prefix + std::wstring(MAX_PATH - prefix.size() - 4, L'n') + L".txt";
  ASSERT_EQ(static_cast<size_t>(MAX_PATH), path.size());
  // The file is created through the "\\?\" form, which is not limited by MAX_PATH.
  ASSERT_TRUE(MakeFile(L"\\\\?\\" + path));
  EXPECT_FALSE(uninstall::DeletePathLogged(path, false));
  EXPECT_FALSE(uninstall::DeletePathLogged(path, true));
  EXPECT_FALSE(uninstall::ScheduleDeleteAtRestart(path, &record_));
  EXPECT_TRUE(Exists(L"\\\\?\\" + path));
  // A refused path is neither logged nor registered: both the log and the pending deletions under
  // the root stay empty.
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_TRUE(pending_.DeletionsUnder(root_).empty());
  // Removed here by its "\\?\" form.
  DeleteFileW((L"\\\\?\\" + path).c_str());
}

TEST_F(RemoveFilesTest, DeletePathLoggedOfAFileInUse) {
  const std::wstring held = Path(L"data\\held.dat");
  ASSERT_NO_FATAL_FAILURE(HeldFile(held));

  // Without |recursive| a held file gives two lines: the exact first-attempt error, then the
  // shell's, whose value is not fixed.
  EXPECT_FALSE(uninstall::DeletePathLogged(held, false));
  EXPECT_TRUE(Exists(held));
  Lines lines = log_.LinesWithSource();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(Warning(L"DeleteFile( " + held + L" ) failed with error : 32"), lines[0]);
  EXPECT_TRUE(
      StartsWith(lines[1], Warning(L"SHFileOperation( " + held + L" ) failed with error : ")))
      << lines[1];

  // With |recursive| on its folder only the shell line appears. LinesSince(2) skips the two lines
  // of the first call.
  EXPECT_FALSE(uninstall::DeletePathLogged(Path(L"data"), true));
  EXPECT_TRUE(Exists(held));
  lines = LinesSince(2);
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(StartsWith(
      lines[0], Warning(L"SHFileOperation( " + Path(L"data") + L" ) failed with error : ")))
      << lines[0];
}

TEST_F(RemoveFilesTest, AFailedRestartRegistrationSaysSo) {
  // No path at all: the system refuses to register it.
  EXPECT_FALSE(uninstall::ScheduleDeleteAtRestart(L"", &record_));
  const Lines lines = log_.LinesWithSource();
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(
      StartsWith(lines[0], Warning(L"MoveFileEx( , delete at restart ) failed with error : ")))
      << lines[0];
  EXPECT_TRUE(pending_.DeletionsUnder(root_).empty());
}

// One listing tells what a folder holds; one that cannot be listed may hold
// anything.
TEST_F(RemoveFilesTest, LookInto) {
  using uninstall::FolderContent;
  ASSERT_TRUE(base::CreateDirectoryPath(Path(L"empty")));
  ASSERT_TRUE(base::CreateDirectoryPath(Path(L"with_folder\\sub")));
  ASSERT_TRUE(MakeFile(Path(L"with_file\\a.txt")));
  ASSERT_TRUE(MakeFile(Path(L"waiting\\held.dat")));
  ASSERT_TRUE(base::CreateDirectoryPath(Path(L"waiting\\kivo_setup_7")));
  // A real registration, so record_ knows held.dat as waiting for the restart when the folders are
  // looked into.
  ASSERT_TRUE(uninstall::ScheduleDeleteAtRestart(Path(L"waiting\\held.dat"), &record_));
  const struct {
    const wchar_t* folder;
    const wchar_t* also_waiting;
    FolderContent content;
  } kCases[] = {
      {L"empty", L"", FolderContent::kEmpty},
      {L"missing", L"", FolderContent::kUnlistable},
      {L"with_file\\a.txt", L"", FolderContent::kUnlistable},
      {L"with_folder", L"", FolderContent::kOther},
      {L"with_file", L"", FolderContent::kOther},
      {L"with_file\\", L"", FolderContent::kOther},
      {L"waiting", L"", FolderContent::kOther},
      {L"waiting", L"waiting\\kivo_setup_7", FolderContent::kOnlyWaitingForRestart},
  };
  for (const auto& c : kCases) {
    // An empty entry maps to an empty string, the default, rather than Path(""), which would name
    // the install folder itself with a trailing backslash.
    const std::wstring also = *c.also_waiting ? Path(c.also_waiting) : std::wstring();
    EXPECT_EQ(c.content, uninstall::LookInto(Path(c.folder), record_, also)) << U8(c.folder);
  }
}

TEST_F(RemoveFilesTest, ListedFilesThatGoAtOnce) {
  ASSERT_TRUE(MakeFile(Path(L"Bin\\a.dll")));
  ASSERT_TRUE(MakeFile(Path(L"Bin\\b.tar.gz")));
  ASSERT_TRUE(MakeFile(Path(L"Bin\\Folder.dll\\inside.txt")));

  uninstall::RemoveListedFile(Path(L"Bin\\a.dll"), aside_, &record_);
  uninstall::RemoveListedFile(Path(L"Bin\\b.tar.gz"), aside_, &record_);
  // A missing file adds no log line and no move.
  uninstall::RemoveListedFile(Path(L"Bin\\missing.dll"), aside_, &record_);
  EXPECT_EQ(Lines{}, log_.LinesWithSource());
  EXPECT_FALSE(Exists(Path(L"Bin\\a.dll")));
  EXPECT_FALSE(Exists(Path(L"Bin\\b.tar.gz")));
  EXPECT_TRUE(EntriesOf(aside_).empty()) << "moved aside, then deleted there";

  // A folder named as a file stays where it is, whole: in the aside folder
  // it would go with everything in it.
  uninstall::RemoveListedFile(Path(L"Bin\\Folder.dll"), aside_, &record_);
  EXPECT_EQ(Lines{Warning(L"exist dir to delete a file : " + Path(L"Bin\\Folder.dll"))},
            log_.LinesWithSource());
  EXPECT_TRUE(Exists(Path(L"Bin\\Folder.dll\\inside.txt")));
  EXPECT_TRUE(EntriesOf(aside_).empty());

  // No aside folder: the move fails and the file is deleted in place.
  ASSERT_TRUE(MakeFile(Path(L"Bin\\c.dll")));
  // This aside folder is never created, so the rename into it fails.
  const std::wstring no_aside = root_ + L"\\kivo_setup_2";
  uninstall::RemoveListedFile(Path(L"Bin\\c.dll"), no_aside, &record_);
  // The aside name is "~", the stem, "_1", then the extension, so c.dll becomes ~c_1.dll.
  EXPECT_EQ(Warning(L"rename " + Path(L"Bin\\c.dll") + L" to " + no_aside + L"\\~c_1.dll failed."),
            log_.LinesWithSource().back());
  // Only two lines in all: the warning about Folder.dll and the failed rename, so the in-place
  // delete of c.dll logged nothing.
  EXPECT_EQ(2u, log_.Lines().size());
  EXPECT_FALSE(Exists(Path(L"Bin\\c.dll")));
  EXPECT_TRUE(pending_.DeletionsUnder(root_).empty());
}

TEST_F(RemoveFilesTest, LoadedDllIsMovedAsideAndDeletedAtRestart) {
  const std::wstring dll = Path(L"Bin\\module.dll");
  ASSERT_NO_FATAL_FAILURE(LoadedDll(dll));
  // A taken name with another stem does not shift the number, so module.dll still becomes
  // ~module_1.dll.
  ASSERT_TRUE(MakeFile(aside_ + L"\\~other_1.dll"));
  const std::wstring moved = aside_ + L"\\~module_1.dll";

  // A loaded DLL can be renamed but not deleted, so it is moved aside, fails to go there, and is
  // registered under its aside name.
  uninstall::RemoveListedFile(dll, aside_, &record_);
  EXPECT_FALSE(Exists(dll)) << "its place is free at once";
  EXPECT_TRUE(Exists(moved));
  const Lines lines = log_.LinesWithSource();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Warning(L"DeleteFile( " + moved + L" ) failed with error : 5"), lines.front());
  EXPECT_TRUE(
      StartsWith(lines[1], Warning(L"SHFileOperation( " + moved + L" ) failed with error : ")))
      << lines[1];
  EXPECT_EQ(Warning(L"delete file:" + moved + L" failed."), lines.back());
  EXPECT_EQ(std::vector<std::wstring>{moved}, pending_.DeletionsUnder(root_));
  EXPECT_TRUE(record_.IsScheduled(moved));
  // With a temporary folder on drive C this is the same path with a lowercase drive letter, so the
  // record's lookup must ignore the case of that letter.
  EXPECT_TRUE(record_.IsScheduled(L"c" + moved.substr(1)));

  // Its folder is empty now and goes as a Dir entry, silently.
  const size_t before = log_.Lines().size();
  // The moved DLL left Bin empty, so the Dir entry removes it without a line.
  uninstall::RemoveListedDir(Path(L"Bin"), aside_, &record_);
  EXPECT_FALSE(Exists(Path(L"Bin")));
  EXPECT_EQ(Lines{}, LinesSince(before));
}

// The next name is guessed from what this run left in the aside folder; an
// entry put there by someone else makes the guess fail and the folder's
// listing decides: always the smallest free number.
TEST_F(RemoveFilesTest, AsideNamesAreTheSmallestFreeWhoeverTookTheOthers) {
  const std::wstring first = Path(L"Bin\\module.dll");
  ASSERT_NO_FATAL_FAILURE(LoadedDll(first));
  uninstall::RemoveListedFile(first, aside_, &record_);
  EXPECT_TRUE(Exists(aside_ + L"\\~module_1.dll"));

  // Someone else's "~module_2.dll" (another case), then a second module.dll.
  ASSERT_TRUE(MakeFile(aside_ + L"\\~MODULE_2.DLL"));
  const std::wstring second = Path(L"Other\\module.dll");
  ASSERT_NO_FATAL_FAILURE(LoadedDll(second));
  uninstall::RemoveListedFile(second, aside_, &record_);
  EXPECT_FALSE(Exists(second));
  EXPECT_TRUE(Exists(aside_ + L"\\~module_3.dll"));

  // Only the two moved DLLs are registered; the other entry in the aside folder is not.
  EXPECT_EQ((std::vector<std::wstring>{aside_ + L"\\~module_1.dll", aside_ + L"\\~module_3.dll"}),
            pending_.DeletionsUnder(root_));
}

TEST_F(RemoveFilesTest, FileThatCanNeitherMoveNorGoIsScheduledInPlace) {
  const std::wstring held = Path(L"Bin\\held.dat");
  ASSERT_NO_FATAL_FAILURE(HeldFile(held));

  // The holder shares the file for neither move nor delete, so the rename fails, the in-place
  // delete fails, and the file is registered where it is.
  uninstall::RemoveListedFile(held, aside_, &record_);
  EXPECT_TRUE(Exists(held));
  const Lines lines = log_.LinesWithSource();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ(Warning(L"rename " + held + L" to " + aside_ + L"\\~held_1.dat failed."), lines[0]);
  EXPECT_EQ(Warning(L"DeleteFile( " + held + L" ) failed with error : 32"), lines[1]);
  EXPECT_TRUE(
      StartsWith(lines[2], Warning(L"SHFileOperation( " + held + L" ) failed with error : ")))
      << lines[2];
  EXPECT_EQ(Warning(L"delete file:" + held + L" failed."), lines[3]);
  EXPECT_EQ(std::vector<std::wstring>{held}, pending_.DeletionsUnder(root_));
  // Nothing reached the aside folder.
  EXPECT_TRUE(EntriesOf(aside_).empty());
}

TEST_F(RemoveFilesTest, ListedDirs) {
  ASSERT_TRUE(base::CreateDirectoryPath(Path(L"empty")));
  ASSERT_TRUE(MakeFile(Path(L"user\\my notes.txt")));
  ASSERT_TRUE(MakeFile(Path(L"dir.log")));

  uninstall::RemoveListedDir(Path(L"empty"), aside_, &record_);
  // "user" still holds a file, so it is kept, with no log line; the missing folder adds none
  // either.
  uninstall::RemoveListedDir(Path(L"user"), aside_, &record_);
  uninstall::RemoveListedDir(Path(L"missing"), aside_, &record_);
  EXPECT_EQ(Lines{}, log_.LinesWithSource()) << "a folder in use by the user is left silently";
  EXPECT_FALSE(Exists(Path(L"empty")));
  EXPECT_TRUE(Exists(Path(L"user\\my notes.txt")));
  EXPECT_TRUE(EntriesOf(aside_).empty());

  // A file named as a folder is moved aside and goes with the aside folder.
  uninstall::RemoveListedDir(Path(L"dir.log"), aside_, &record_);
  EXPECT_EQ(Lines{Warning(L"exist file to delete a dir : " + Path(L"dir.log"))},
            log_.LinesWithSource());
  EXPECT_FALSE(Exists(Path(L"dir.log")));
  EXPECT_TRUE(Exists(aside_ + L"\\~dir_1.log"));

  // Without an aside folder an empty folder is removed in place.
  ASSERT_TRUE(base::CreateDirectoryPath(Path(L"empty2")));
  // The aside folder here does not exist, so the rename fails; a folder's aside name has no
  // extension.
  uninstall::RemoveListedDir(Path(L"empty2"), root_ + L"\\kivo_setup_2", &record_);
  EXPECT_FALSE(Exists(Path(L"empty2")));
  EXPECT_EQ(Warning(L"rename " + Path(L"empty2") + L" to " + root_ +
                    L"\\kivo_setup_2\\~empty2_1 failed."),
            log_.LinesWithSource().back());
  EXPECT_TRUE(pending_.DeletionsUnder(root_).empty());
}

// Folders whose last files wait for the restart wait with them, after them,
// children before parents; a folder with anything else in it stays.
TEST_F(RemoveFilesTest, DirsHoldingOnlyScheduledEntriesAreScheduledAfterThem) {
  const std::wstring held = Path(L"Plugin\\Audio\\held.dat");
  const std::wstring held_too = Path(L"Data\\held.dat");
  ASSERT_NO_FATAL_FAILURE(HeldFile(held));
  ASSERT_NO_FATAL_FAILURE(HeldFile(held_too));
  ASSERT_TRUE(MakeFile(Path(L"Plugin\\Audio\\free.dll")));
  ASSERT_TRUE(MakeFile(Path(L"Data\\user's own.txt")));

  // The File entries, then the Dir entries longest first.
  for (const std::wstring& file : {held, Path(L"Plugin\\Audio\\free.dll"), held_too}) {
    uninstall::RemoveListedFile(file, aside_, &record_);
  }
  const size_t before = log_.Lines().size();
  // Plugin\Audio then holds only held.dat, registered, because free.dll is gone, so it is
  // registered. Plugin then holds only Audio, just registered, so it follows. Data still holds a
  // file that was never listed, so it stays.
  for (const std::wstring& dir : {Path(L"Plugin\\Audio"), Path(L"Plugin"), Path(L"Data")}) {
    uninstall::RemoveListedDir(dir, aside_, &record_);
  }

  const std::wstring announce =
      L"dir holds only files deleted after reboot, delete after reboot : ";
  EXPECT_EQ(
      (Lines{Warning(announce + Path(L"Plugin\\Audio")), Warning(announce + Path(L"Plugin"))}),
      LinesSince(before));
  // Restart deletions are kept in the order they were registered: the files first, then Audio
  // before its parent Plugin.
  EXPECT_EQ((std::vector<std::wstring>{held, held_too, Path(L"Plugin\\Audio"), Path(L"Plugin")}),
            pending_.DeletionsUnder(root_));
  EXPECT_TRUE(Exists(Path(L"Data\\user's own.txt")));

  // A folder is scheduled only once its entries are: a parent that comes
  // before its child in the list stays.
  record_.Reset();
  const std::wstring deep = Path(L"Deep\\Sub\\held.dat");
  ASSERT_NO_FATAL_FAILURE(HeldFile(deep));
  uninstall::RemoveListedFile(deep, aside_, &record_);
  // Deep comes before its child: Sub is not registered yet, so Deep counts as holding something
  // else and is not registered, then or later.
  uninstall::RemoveListedDir(Path(L"Deep"), aside_, &record_);
  uninstall::RemoveListedDir(Path(L"Deep\\Sub"), aside_, &record_);
  const std::vector<std::wstring> pending = pending_.DeletionsUnder(Path(L"Deep"));
  EXPECT_EQ((std::vector<std::wstring>{deep, Path(L"Deep\\Sub")}), pending);
}

// What a run counts, and what fails it: a listed file or folder that stays
// without being registered for the restart. Gone already, left by a rule,
// and kept by someone else's files are not failures; a folder emptied by a
// later step goes at the end.
TEST_F(RemoveFilesTest, TheRunCountsWhatItDidAndWhatStays) {
  ASSERT_TRUE(MakeFile(Path(L"Bin\\a.dll")));
  ASSERT_TRUE(MakeFile(Path(L"Bin\\Folder.dll\\inside.txt")));
  const std::wstring held = Path(L"Data\\held.dat");
  ASSERT_NO_FATAL_FAILURE(HeldFile(held));
  ASSERT_TRUE(MakeFile(Path(L"Later\\leftover.tmp")));
  ASSERT_TRUE(MakeFile(Path(L"User\\my notes.txt")));
  // Too long for the delete and the restart registration: it must stay
  // where it is, untouched, and fail the run.
  const std::wstring long_folder = Path(L"Long");
  // folder + "\\" + (260 − folder − 5) units + ".dat" is exactly MAX_PATH units, which the removal
  // refuses to delete or register.
  const std::wstring long_file =
      long_folder + L"\\" + std::wstring(MAX_PATH - long_folder.size() - 5, L'f') + L".dat";
  ASSERT_EQ(static_cast<size_t>(MAX_PATH), long_file.size());
  ASSERT_TRUE(MakeFile(long_file));

  for (const wchar_t* file : {L"Bin\\a.dll", L"Bin\\Folder.dll", L"Bin\\missing.dll"})
    uninstall::RemoveListedFile(Path(file), aside_, &record_);
  uninstall::RemoveListedFile(held, aside_, &record_);
  uninstall::RemoveListedFile(long_file, aside_, &record_);
  // At its entry Later still holds leftover.tmp and is kept; Data holds only the registered
  // held.dat and is registered; User and Bin keep other files; Gone is missing.
  for (const wchar_t* dir : {L"Later", L"Data", L"User", L"Bin", L"Gone"})
    uninstall::RemoveListedDir(Path(dir), aside_, &record_);
  // A later step takes what kept "Later".
  ASSERT_TRUE(DeleteFileW(Path(L"Later\\leftover.tmp").c_str()));
  const size_t before = log_.Lines().size();
  // The end step sees Later empty and removes it, and logs the folders that still hold unlisted
  // files.
  uninstall::SettleListedDirs(&record_);

  const uninstall::RemovalCounts counts = record_.Counts();
  // The missing file and the missing Gone folder add nothing to these counts.
  EXPECT_EQ(2, counts.removed) << "a.dll, then Later at the end";
  EXPECT_EQ(0, counts.moved_aside);
  EXPECT_EQ(2, counts.waiting_for_restart) << "held.dat and Data after it";
  EXPECT_EQ(3, counts.skipped) << "the folder named as a file; Bin and User keep other files";
  EXPECT_EQ(1, counts.failed) << "the path too long";

  EXPECT_TRUE(Exists(long_file));
  // The long file is still the only entry of its folder, so it was not moved aside either.
  EXPECT_EQ(std::vector<std::wstring>{long_file.substr(long_folder.size() + 1)},
            EntriesOf(long_folder));
  EXPECT_FALSE(Exists(Path(L"Later")));
  EXPECT_EQ((std::vector<std::wstring>{held, Path(L"Data")}), pending_.DeletionsUnder(root_));
  const Lines lines = log_.LinesWithSource();
  EXPECT_NE(lines.end(),
            std::find(lines.begin(), lines.end(),
                      Error(L"listed file stays, neither removed nor scheduled : " + long_file)));
  EXPECT_EQ((Lines{Info(L"listed dir holds what the manifest did not list, left in place : " +
                        Path(L"User")),
                   Info(L"listed dir holds what the manifest did not list, left in place : " +
                        Path(L"Bin"))}),
            LinesSince(before));
}

// Documents and AppData of this process are redirected into the test's
// folder through a per-process HKEY_CURRENT_USER.
class BuiltInFoldersTest : public RemoveFilesTest {
 protected:
  void SetUp() override {
    RemoveFilesTest::SetUp();
    documents_ = root_ + L"\\Documents";
    app_data_ = root_ + L"\\Roaming";
    ASSERT_TRUE(base::CreateDirectoryPath(documents_));
    ASSERT_TRUE(base::CreateDirectoryPath(app_data_));
    fake_user_path_ =
        L"Software\\KivoTest\\BuiltInFolders_" + std::to_wstring(GetCurrentProcessId());
    // The key name carries the process id; a leftover key from an earlier process with the same id
    // is removed first.
    RegDeleteTreeW(HKEY_CURRENT_USER, fake_user_path_.c_str());
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, fake_user_path_.c_str(), 0, nullptr,
                                             0, KEY_ALL_ACCESS, nullptr, &fake_user_, nullptr));
    HKEY folders = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(fake_user_,
                              L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User "
                              L"Shell Folders",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &folders, nullptr));
    // "Personal" is the value for Documents, so both lookups are redirected to folders under the
    // root.
    SetString(folders, L"Personal", documents_);
    SetString(folders, L"AppData", app_data_);
    RegCloseKey(folders);
    // From here on every HKEY_CURRENT_USER access of this process reads the key made above.
    ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CURRENT_USER, fake_user_));
  }
  void TearDown() override {
    // The override is undone before the key is deleted, so RegDeleteTreeW acts on the real
    // HKEY_CURRENT_USER and not inside the key itself.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (fake_user_) RegCloseKey(fake_user_);
    RegDeleteTreeW(HKEY_CURRENT_USER, fake_user_path_.c_str());
    RemoveFilesTest::TearDown();
  }
  static void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and includes the terminating null.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }

  std::wstring documents_;
  std::wstring app_data_;
  std::wstring fake_user_path_;
  HKEY fake_user_ = nullptr;
};

TEST_F(BuiltInFoldersTest, MiniAppFolder) {
  wchar_t documents[MAX_PATH] = {};
  // Confirms the redirection took effect before anything is removed, so the real Documents folder
  // is never touched.
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, documents, CSIDL_PERSONAL, FALSE));
  ASSERT_EQ(U8(documents_), U8(documents)) << "Documents is not redirected";

  const std::wstring mini_app = documents_ + L"\\Norvane Files\\Kivo\\global\\nt_data\\MiniApp";
  uninstall::RemoveMiniAppFolder(&record_);
  // With nothing there, the only line is an ERROR saying the folder does not exist.
  EXPECT_EQ(Lines{Error(L"mini_app_path not exist")}, log_.LinesWithSource());

  ASSERT_TRUE(MakeFile(mini_app + L"\\app1\\index.js"));
  // A sibling of the removed folder, which must survive.
  ASSERT_TRUE(MakeFile(documents_ + L"\\Norvane Files\\Kivo\\global\\nt_data\\keep.db"));
  uninstall::RemoveMiniAppFolder(&record_);
  EXPECT_EQ(Info(L"mini_app_path = " + mini_app), log_.LinesWithSource().back());
  EXPECT_FALSE(Exists(mini_app));
  EXPECT_TRUE(Exists(documents_ + L"\\Norvane Files\\Kivo\\global\\nt_data\\keep.db"));
}

TEST_F(BuiltInFoldersTest, VersionFolders) {
  SetupContext* context = SetupContext::GetInstance();
  // A value that must be overwritten, so the check below proves AppData was stored.
  context->SetWString("AppdataPath", L"<untouched>");
  // The stored install path ends in a forward slash; the logged paths below still join with a
  // backslash.
  context->SetWString("PreviousInstallPath", install_ + L"/");

  uninstall::RemoveAppDataVersions(&record_);
  uninstall::RemoveInstallVersions(L"versions");
  EXPECT_EQ((Lines{Error(L"versions not exist"), Error(L"versions not exist")}),
            log_.LinesWithSource());
  std::wstring stored;
  context->GetWString("AppdataPath", &stored);
  EXPECT_EQ(U8(app_data_), U8(stored));

  const std::wstring app_versions = app_data_ + L"\\Kivo\\versions";
  const std::wstring install_versions = install_ + L"\\resources\\app\\versions";
  ASSERT_TRUE(MakeFile(app_versions + L"\\9.1.0\\core.dll"));
  ASSERT_TRUE(MakeFile(install_versions + L"\\9.1.0\\app.asar"));
  ASSERT_TRUE(MakeFile(install_ + L"\\resources\\app\\keep.txt"));
  size_t before = log_.Lines().size();
  uninstall::RemoveAppDataVersions(&record_);
  uninstall::RemoveInstallVersions(L"resources\\app\\versions");
  // After each successful removal the function still logs "versions not exist" at ERROR, so that
  // line does not mark a failure.
  EXPECT_EQ((Lines{Info(L"versions_path = " + app_versions), Error(L"versions not exist"),
                   Info(L"versions_path = " + install_versions), Error(L"versions not exist")}),
            LinesSince(before));
  EXPECT_FALSE(Exists(app_versions));
  EXPECT_FALSE(Exists(install_versions));
  EXPECT_TRUE(Exists(install_ + L"\\resources\\app\\keep.txt"));

  // A file in use keeps its version folder.
  const std::wstring held = install_ + L"\\versions\\9.1.0\\held.dll";
  ASSERT_NO_FATAL_FAILURE(HeldFile(held));
  before = log_.Lines().size();
  // A held file keeps its folder: the recursive delete fails with a shell line, and the check that
  // follows reports "versions exist".
  uninstall::RemoveInstallVersions(L"versions");
  const Lines lines = LinesSince(before);
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(Info(L"versions_path = " + install_ + L"\\versions"), lines[0]);
  EXPECT_TRUE(StartsWith(
      lines[1], Warning(L"SHFileOperation( " + install_ + L"\\versions ) failed with error : ")))
      << lines[1];
  EXPECT_EQ(Error(L"versions exist"), lines[2]);
  EXPECT_TRUE(Exists(held));
}

}  // namespace
