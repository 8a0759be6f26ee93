#include "base/delete_no_follow.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/file_path_util.h"
#include "base/utf_string_conversions.h"
#include "tests/support/child_process.h"
#include "tests/support/running_copies.h"
#include "tests/support/test_files.h"

namespace {

using base::DeleteOutcome;
using base::DeleteWithoutFollowing;
using test_files::Exists;
using test_files::HeldFile;
using test_files::MakeFile;
using test_files::Tree;
using test_files::WriteBytes;

typedef std::vector<std::wstring> Paths;

// Paths are compared as these UTF-8 copies, so a mismatch prints as narrow text.
std::string U8(const std::wstring& text) { return base::WideToUTF8(text); }

std::vector<std::string> U8(const Paths& paths) {
  std::vector<std::string> out;
  for (const std::wstring& path : paths) out.push_back(U8(path));
  return out;
}

// work\ holds what is deleted; outside\ what links point to, which must
// come through every case untouched.
class DeleteNoFollowTest : public ::testing::Test {
 protected:
  // RemoveTree first clears what an earlier, aborted run may have left under the same temporary
  // name.
  void SetUp() override {
    root_ = TempFilePath(L"kivo_no_follow");
    test_files::RemoveTree(root_);
    ASSERT_TRUE(WriteBytes(Outside(L"target\\canary.txt"), "canary"));
    ASSERT_TRUE(WriteBytes(Outside(L"target\\deeper\\canary2.txt"), "canary"));
    ASSERT_TRUE(CreateDirectoryW(Outside(L"empty").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Work(L"").c_str(), nullptr));
    outside_before_ = Tree(Outside(L""));
  }
  void TearDown() override {
    // While their targets are there: a dangling link cannot be seen.
    for (const std::wstring& link : links_) test_files::RemoveLink(link);
    test_files::RemoveTree(L"\\\\?\\" + root_);
  }

  // The link is recorded before it is made, so TearDown also tries to remove one whose creation
  // got only partway.
  bool MakeLink(const std::wstring& link, const std::wstring& target) {
    links_.push_back(link);
    return test_files::MakeLink(link, target);
  }

  // An empty |relative| gives the folder itself with no trailing separator; the tests rely on this
  // when they cut Work(L"") plus one separator off a path.
  std::wstring Work(const std::wstring& relative) const {
    return root_ + L"\\work" + (relative.empty() ? L"" : L"\\" + relative);
  }
  std::wstring Outside(const std::wstring& relative) const {
    return root_ + L"\\outside" + (relative.empty() ? L"" : L"\\" + relative);
  }
  void OutsideIsUntouched() const { EXPECT_EQ(U8(outside_before_), U8(Tree(Outside(L"")))); }

  std::wstring root_;
  Paths outside_before_;
  Paths links_;
};

// A link is never followed. Where the system opens a link itself (Windows)
// the link goes as a link; where it opens only what the link points to
// (Wine) the link stays and the delete says so. What it points to is never
// touched.
struct LinkCase {
  const char* name;
  const wchar_t* link;     // below work\, made by the case
  const wchar_t* target;   // below outside\.
  const wchar_t* deleted;  // below work\: what is deleted
  bool recursive;
  // Each of these is written before the link is made and must be gone whatever happens to the
  // link.
  std::vector<const wchar_t*> files;  // plain files below work\ that must go
};

class LinkTest : public DeleteNoFollowTest, public ::testing::WithParamInterface<LinkCase> {};

// There are two valid endings. Either the link went, and then the whole deleted path is gone and
// reported as gone. Or the system could not open the link itself and left it, and then only the
// link and its enclosing folders may remain.
TEST_P(LinkTest, WhatALinkPointsToIsNeverTouched) {
  const LinkCase& c = GetParam();
  for (const wchar_t* file : c.files) ASSERT_TRUE(WriteBytes(Work(file), "x"));
  const std::wstring link = Work(c.link);
  // Makes the folders that hold the link; in the named cases that is just work\.
  ASSERT_TRUE(base::CreateDirectoryPath(link.substr(0, link.rfind(L'\\'))));
  ASSERT_TRUE(MakeLink(link, Outside(c.target)));
  // Without a reparse point the case would prove nothing about following.
  ASSERT_TRUE(base::IsReparsePoint(GetFileAttributesW(link.c_str())))
      << "the system shows no reparse point for the link";

  Paths left;
  const DeleteOutcome outcome = DeleteWithoutFollowing(
      Work(c.deleted), c.recursive,
      [&](const std::wstring& path, unsigned long, unsigned long) { left.push_back(path); });

  OutsideIsUntouched();
  for (const wchar_t* file : c.files) EXPECT_FALSE(Exists(Work(file))) << U8(file);
  // The link is gone, so nothing was kept and nothing under the deleted path may remain.
  if (!Exists(link)) {
    EXPECT_TRUE(outcome.gone);
    EXPECT_FALSE(Exists(Work(c.deleted)));
    return;
  }
  // Kept: the only thing left is the link and the folders holding it.
  EXPECT_FALSE(outcome.gone);
  // The not-recursive named cases are not checked for an error code.
  if (c.recursive) {
    EXPECT_EQ(static_cast<unsigned long>(ERROR_NOT_A_REPARSE_POINT), outcome.error);
  }
  // Entries are told inside out, so the kept link comes before every folder that holds it.
  if (link != Work(c.deleted)) {
    EXPECT_EQ(link, left.front()) << "told of the link first";
  }
  // |below| starts with a separator. For deleted tree and link tree\x\y\z\link it is \x\y\z\link,
  // and the loop yields x\, x\y\, x\y\z\, then x\y\z\link, matching Tree's form in which folders
  // end with a separator.
  const std::wstring below = link.substr(Work(c.deleted).size());
  Paths expected;
  for (size_t i = below.find(L'\\', 1); i != std::wstring::npos; i = below.find(L'\\', i + 1)) {
    expected.push_back(below.substr(1, i - 1) + L"\\");
  }
  if (!below.empty()) expected.push_back(below.substr(1));
  // Skipped when the deleted path is the link itself (|below| is empty) or when nothing is left to
  // list.
  if (Exists(Work(c.deleted)) && link != Work(c.deleted)) {
    EXPECT_EQ(U8(expected), U8(Tree(Work(c.deleted))));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkTest,
    ::testing::Values(LinkCase{"named_recursive", L"link", L"target", L"link", true, {}},
                      LinkCase{"named_not_recursive", L"link", L"target", L"link", false, {}},
                      LinkCase{"named_to_an_empty_folder", L"link", L"empty", L"link", false, {}},
                      LinkCase{"in_a_tree",
                               L"tree\\link",
                               L"target",
                               L"tree",
                               true,
                               {L"tree\\a.txt", L"tree\\sub\\b.txt"}},
                      LinkCase{"to_an_empty_folder_in_a_tree",
                               L"tree\\link",
                               L"empty",
                               L"tree",
                               true,
                               {L"tree\\a.txt"}},
                      LinkCase{"deep_in_a_tree",
                               L"tree\\x\\y\\z\\link",
                               L"target\\deeper",
                               L"tree",
                               true,
                               {L"tree\\x\\a.txt", L"tree\\x\\y\\b.txt", L"tree\\x\\y\\z\\c.txt"}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// Results of plain files and folders, link-free.
struct OutcomeCase {
  const char* name;
  // Makes the case below |work| and returns what to delete.
  std::function<std::wstring(const std::wstring& work)> make;
  bool recursive;
  bool gone;
  unsigned long first_attempt_error;
  unsigned long error;
  std::vector<std::wstring> left;  // told of, relative to work\ (recursive only)
};

// Sets only the read-only attribute and returns |path|, so a make lambda can build and name the
// file in one expression.
std::wstring ReadOnlyFile(const std::wstring& path) {
  WriteBytes(path, "r");
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  return path;
}

// |levels| nested folders of |name| below |base| with a file at the bottom;
// made through the \\?\ form, so they may pass MAX_PATH.
std::wstring DeepTree(const std::wstring& base, int levels, const std::wstring& name) {
  std::wstring path = L"\\\\?\\" + base;
  CreateDirectoryW(path.c_str(), nullptr);
  for (int i = 0; i < levels; ++i) {
    path += L"\\" + name;
    CreateDirectoryW(path.c_str(), nullptr);
  }
  WriteBytes(path + L"\\bottom.txt", "b");
  return base;
}

const std::vector<OutcomeCase>& OutcomeCases() {
  // Both missing-path cases count as gone. Only the not-recursive one records
  // ERROR_FILE_NOT_FOUND, from its plain first attempt.
  static const std::vector<OutcomeCase> cases = {
      {"missing", [](const std::wstring& w) { return w + L"\\missing"; }, true, true, 0, 0, {}},
      {"missing_parent",
       [](const std::wstring& w) { return w + L"\\no\\such"; },
       true,
       true,
       0,
       0,
       {}},
      {"missing_not_recursive",
       [](const std::wstring& w) { return w + L"\\missing"; },
       false,
       true,
       ERROR_FILE_NOT_FOUND,
       0,
       {}},
      {"folder_with_files_not_recursive",
       [](const std::wstring& w) {
         // A non-empty folder named without |recursive| is left, and its error stays 0 because
         // that failure is not reported.
         WriteBytes(w + L"\\full\\a.txt", "a");
         return w + L"\\full";
       },
       false,
       false,
       0,
       0,
       {}},
      {"read_only_files_in_a_tree",
       [](const std::wstring& w) {
         // Read-only files inside a tree are made writable and go. A read-only file named directly
         // is left with ERROR_ACCESS_DENIED, even with |recursive|, as the next two cases expect.
         ReadOnlyFile(w + L"\\tree\\a.txt");
         ReadOnlyFile(w + L"\\tree\\sub\\b.txt");
         return w + L"\\tree";
       },
       true,
       true,
       0,
       0,
       {}},
      {"read_only_file_named",
       [](const std::wstring& w) { return ReadOnlyFile(w + L"\\r.txt"); },
       true,
       false,
       0,
       ERROR_ACCESS_DENIED,
       {}},
      {"read_only_file_named_not_recursive",
       [](const std::wstring& w) { return ReadOnlyFile(w + L"\\r.txt"); },
       false,
       false,
       ERROR_ACCESS_DENIED,
       ERROR_ACCESS_DENIED,
       {}},
      {"tree_deeper_than_max_path",
       [](const std::wstring& w) { return DeepTree(w + L"\\deep", 40, L"folder_name_of_twenty"); },
       true,
       true,
       0,
       0,
       {}},
      {"three_hundred_levels",
       [](const std::wstring& w) { return DeepTree(w + L"\\levels", 300, L"d"); },
       true,
       true,
       0,
       0,
       {}},
  };
  return cases;
}

class OutcomeTest : public DeleteNoFollowTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(OutcomeTest, ResultsAndWhatIsLeft) {
  // The table is built once through a function-local static, so the index given by Range and the
  // name generator always refers to the same row.
  const OutcomeCase& c = OutcomeCases()[GetParam()];
  const std::wstring path = c.make(Work(L""));
  Paths left;
  const DeleteOutcome outcome = DeleteWithoutFollowing(
      path, c.recursive, [&](const std::wstring& entry, unsigned long, unsigned long) {
        left.push_back(entry.substr(Work(L"").size() + 1));
      });
  EXPECT_EQ(c.gone, outcome.gone);
  EXPECT_EQ(c.first_attempt_error, outcome.first_attempt_error);
  EXPECT_EQ(c.error, outcome.error);
  // A case that expects gone must also leave nothing at the path, and the other way round.
  EXPECT_EQ(!c.gone, Exists(path));
  EXPECT_EQ(U8(c.left), U8(left));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, OutcomeTest, ::testing::Range<size_t>(0, OutcomeCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(OutcomeCases()[info.param].name);
                         });

// A file in use keeps itself and the folders holding it; everything else in
// the tree goes, and the caller is told of what is left, inside out.
TEST_F(DeleteNoFollowTest, HeldFileKeepsOnlyItsOwnFolders) {
  const std::wstring held_path = Work(L"tree\\sub\\held.dat");
  ASSERT_TRUE(WriteBytes(held_path, "h"));
  for (const wchar_t* free : {L"tree\\a.txt", L"tree\\sub\\b.txt", L"tree\\other\\c.txt"}) {
    ASSERT_TRUE(WriteBytes(Work(free), "f"));
  }
  Paths left;
  DeleteOutcome outcome;
  {
    // The handle lives only in this block, so the first delete runs while the file is held and the
    // later checks run after its release.
    HeldFile held(held_path);
    ASSERT_TRUE(held.ok());
    outcome = DeleteWithoutFollowing(
        Work(L"tree"), true,
        [&](const std::wstring& path, unsigned long, unsigned long) { left.push_back(path); });
  }
  EXPECT_FALSE(outcome.gone);
  EXPECT_EQ(static_cast<unsigned long>(ERROR_SHARING_VIOLATION), outcome.error);
  // The held file comes first, then tree\sub that contains it; tree itself is never told of, and
  // tree\other goes entirely.
  EXPECT_EQ(U8(Paths{held_path, Work(L"tree\\sub")}), U8(left));
  EXPECT_EQ(U8(Paths{L"sub\\", L"sub\\held.dat"}), U8(Tree(Work(L"tree"))));

  // Named directly, without |recursive|: both attempts fail.
  HeldFile held(held_path);
  ASSERT_TRUE(held.ok());
  outcome = DeleteWithoutFollowing(held_path, false);
  EXPECT_FALSE(outcome.gone);
  EXPECT_EQ(static_cast<unsigned long>(ERROR_SHARING_VIOLATION), outcome.first_attempt_error);
  EXPECT_EQ(static_cast<unsigned long>(ERROR_SHARING_VIOLATION), outcome.error);
}

// The quick delete either takes the object, alone, or changes nothing.
struct QuickCase {
  const char* name;
  // Makes the case below |work| and returns what to delete; what lets go
  // of it at the end goes into |undo|.
  std::function<std::wstring(const std::wstring& work, std::vector<std::function<void()>>* undo)>
      make;
  bool is_folder;
  bool deleted;
};

const std::vector<QuickCase>& QuickCases() {
  typedef std::vector<std::function<void()>> Undo;
  static const std::vector<QuickCase> cases = {
      {"plain_file",
       [](const std::wstring& w, Undo*) { return MakeFile(w + L"\\a.dat"), w + L"\\a.dat"; }, false,
       true},
      {"file_open_elsewhere",
       [](const std::wstring& w, Undo* undo) {
         // Even one that lets others delete it.
         MakeFile(w + L"\\open.dat");
         // Every share mode is granted, delete included, and the quick delete must still refuse,
         // because it asks for exclusive access.
         const HANDLE file = CreateFileW((w + L"\\open.dat").c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
         undo->push_back([file] { CloseHandle(file); });
         return w + L"\\open.dat";
       },
       false, false},
      {"read_only_file",
       [](const std::wstring& w, Undo* undo) {
         const std::wstring path = ReadOnlyFile(w + L"\\r.dat");
         // Restores the attributes so that TearDown can remove the file.
         undo->push_back([path] { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); });
         return path;
       },
       false, false},
      {"running_program",
       [](const std::wstring&, Undo* undo) {
         // The shared pointer is captured only to keep the copies object alive until the undo list
         // is cleared. An empty path from a failed start makes the ASSERT in the test report that
         // the case could not be made.
         auto copies = std::make_shared<RunningCopies>();
         const int index = copies->StartSleeper(L"running.exe");
         undo->push_back([copies] {});
         return index < 0 ? std::wstring() : copies->path(index);
       },
       false, false},
      {"loaded_module",
       [](const std::wstring& w, Undo* undo) {
         const std::wstring copy = w + L"\\module.dll";
         // A copy of the file that SelfPath names is loaded with DONT_RESOLVE_DLL_REFERENCES,
         // which maps it as a module without running its entry point.
         CopyFileW(SelfPath().c_str(), copy.c_str(), TRUE);
         const HMODULE module = LoadLibraryExW(copy.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
         undo->push_back([module] {
           if (module) FreeLibrary(module);
         });
         return module ? copy : std::wstring();
       },
       false, false},
      {"folder_named_as_a_file",
       [](const std::wstring& w, Undo*) {
         // A folder passed with |is_folder| false must not be taken.
         CreateDirectoryW((w + L"\\dir").c_str(), nullptr);
         return w + L"\\dir";
       },
       false, false},
      {"empty_folder",
       [](const std::wstring& w, Undo*) {
         CreateDirectoryW((w + L"\\dir").c_str(), nullptr);
         return w + L"\\dir";
       },
       true, true},
      {"folder_with_a_file",
       [](const std::wstring& w, Undo*) { return MakeFile(w + L"\\dir\\a.dat"), w + L"\\dir"; },
       true, false},
      {"file_named_as_a_folder",
       [](const std::wstring& w, Undo*) { return MakeFile(w + L"\\a.dat"), w + L"\\a.dat"; }, true,
       false},
      {"folder_held_elsewhere",
       [](const std::wstring& w, Undo* undo) {
         CreateDirectoryW((w + L"\\dir").c_str(), nullptr);
         // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder handle.
         const HANDLE folder =
             CreateFileW((w + L"\\dir").c_str(), FILE_LIST_DIRECTORY,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
         undo->push_back([folder] { CloseHandle(folder); });
         return w + L"\\dir";
       },
       true, false},
  };
  return cases;
}

class QuickDeleteTest : public DeleteNoFollowTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(QuickDeleteTest, TakesTheObjectAloneOrChangesNothing) {
  const QuickCase& c = QuickCases()[GetParam()];
  // Released, in reverse, when the test ends.
  std::vector<std::function<void()>> undo;
  // Runs the undo steps in reverse order of creation, either on demand through Now or at scope
  // exit. Clearing the list makes the destructor's second run a no-op.
  struct Release {
    std::vector<std::function<void()>>* undo;
    void Now() {
      for (auto it = undo->rbegin(); it != undo->rend(); ++it) (*it)();
      undo->clear();
    }
    ~Release() { Now(); }
  } release{&undo};
  const std::wstring path = c.make(Work(L""), &undo);
  ASSERT_FALSE(path.empty()) << "the case could not be made";
  ASSERT_TRUE(Exists(path));
  // Listing and attributes are taken before the call, because a refused delete must change
  // neither.
  const Paths before = Tree(Work(L""));
  const DWORD attributes = GetFileAttributesW(path.c_str());

  EXPECT_EQ(c.deleted, base::DeleteIfNotOpenElsewhere(path, c.is_folder));
  if (!c.deleted) {
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(U8(before), U8(Tree(Work(L""))));
    EXPECT_EQ(attributes, GetFileAttributesW(path.c_str())) << "attributes changed";
    // Nor is a deletion left pending until the holder lets go.
    release.Now();
    if (path.compare(0, Work(L"").size(), Work(L"")) == 0) {
      EXPECT_TRUE(Exists(path));
    }
    return;
  }
  // Gone at once, not left pending until someone lets go.
  EXPECT_FALSE(Exists(path));
  Paths expected;
  // The deleted entry appears in |before| as its relative path, with a trailing separator when it
  // is a folder; every other entry must remain.
  const std::wstring relative = path.substr(Work(L"").size() + 1);
  for (const std::wstring& entry : before) {
    if (entry != relative && entry != relative + L"\\") expected.push_back(entry);
  }
  EXPECT_EQ(U8(expected), U8(Tree(Work(L""))));
}

INSTANTIATE_TEST_SUITE_P(Cases, QuickDeleteTest, ::testing::Range<size_t>(0, QuickCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(QuickCases()[info.param].name);
                         });

// A file gives ERROR_DIRECTORY and a non-empty folder gives ERROR_DIR_NOT_EMPTY; only the empty
// folder disappears, and both refusals leave their objects in place.
TEST_F(DeleteNoFollowTest, RemoveEmptyFolderRemovesNothingElse) {
  ASSERT_TRUE(WriteBytes(Work(L"file.txt"), "f"));
  ASSERT_TRUE(WriteBytes(Work(L"full\\a.txt"), "a"));
  ASSERT_TRUE(CreateDirectoryW(Work(L"empty").c_str(), nullptr));
  EXPECT_EQ(static_cast<unsigned long>(ERROR_DIRECTORY),
            base::RemoveEmptyFolder(Work(L"file.txt")));
  EXPECT_EQ(static_cast<unsigned long>(ERROR_DIR_NOT_EMPTY),
            base::RemoveEmptyFolder(Work(L"full")));
  EXPECT_EQ(0ul, base::RemoveEmptyFolder(Work(L"empty")));
  EXPECT_EQ(U8(Paths{L"file.txt", L"full\\", L"full\\a.txt"}), U8(Tree(Work(L""))));
}

}  // namespace
