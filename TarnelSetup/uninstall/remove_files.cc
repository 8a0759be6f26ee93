#include "TarnelSetup/uninstall/remove_files.h"

#include <windows.h>

#include <shlobj.h>

#include <string>

#include "TarnelSetup/aside_name.h"
#include "TarnelSetup/install_folder.h"
#include "TarnelSetup/setup_context.h"
#include "TarnelSetup/setup_context_keys.h"
#include "TarnelSetup/user_path.h"
#include "base/delete_no_follow.h"
#include "base/file_path_util.h"
#include "base/folder_listing.h"
#include "base/logging.h"
#include "base/string_compare.h"

namespace uninstall {

namespace {

const size_t kMaxPathLength = MAX_PATH;

const wchar_t kMiniAppPath[] = L"Norvane Files\\Kivo\\global\\nt_data\\MiniApp";
const wchar_t kAppDataVersions[] = L"Kivo\\versions";

// An object moved aside, or the name it was to get.
struct AsideMove {
  bool moved = false;
  std::wstring target;
  std::wstring pattern;
  unsigned long number = 0;
};

// Moves |path| under the smallest free aside name (setup::GetAsideName). The
// number is kept as taken until ReleaseAside says its object is gone.
AsideMove MoveAside(const std::wstring& path, bool is_folder, const std::wstring& aside_folder,
                    RemovalRecord* record) {
  const setup::AsideName aside = setup::GetAsideName(path, is_folder, aside_folder);
  AsideMove move;
  move.pattern = base::FoldCase(aside.With(0));
  move.number = record->GuessAsideNumber(move.pattern);
  move.target = aside.With(move.number);
  // Neither name may be one that the delete and the restart registration
  // refuse: a file moved there could be taken by neither.
  if (path.size() >= kMaxPathLength || move.target.size() >= kMaxPathLength) return move;
  move.moved = MoveFileW(path.c_str(), move.target.c_str()) != FALSE;
  if (!move.moved) {
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return move;
    const unsigned long number = aside.SmallestFree();
    if (number == 0) return move;
    move.number = number;
    move.target = aside.With(number);
    if (move.target.size() >= kMaxPathLength) return move;
    move.moved = MoveFileW(path.c_str(), move.target.c_str()) != FALSE;
    if (!move.moved) return move;
  }
  record->TakeAsideNumber(move.pattern, move.number);
  record->NoteMovedAside(move.target);
  return move;
}

void ReleaseAside(const AsideMove& move, RemovalRecord* record) {
  record->ReleaseAsideNumber(move.pattern, move.number);
}

// Whether moving |path| aside would find its target folder and a name short
// enough: only then is deleting it in place the same as moving it aside and
// deleting it there (a move that fails is logged). A folder found once is
// taken to stay: it is the run's own removal temp folder, or the folder
// that holds |path|.
bool AsideMoveWouldWork(const std::wstring& path, bool is_folder, const std::wstring& aside_folder,
                        RemovalRecord* record) {
  // The usual case, told without building the name (this is asked for
  // every listed file): the target folder is the removal temp folder,
  // known to be there, and even the longest aside name fits.
  if (setup::MovesIntoAsideFolder(path, aside_folder) &&
      !base::IsPathSeparator(aside_folder.back()) &&
      setup::LongestAsideNameLength(path, aside_folder.size()) < kMaxPathLength &&
      record->KnowsAsideFolder(aside_folder)) {
    return true;
  }
  const setup::AsideName aside = setup::GetAsideName(path, is_folder, aside_folder);
  if (aside.With(record->GuessAsideNumber(base::FoldCase(aside.With(0)))).size() >= kMaxPathLength)
    return false;
  if (record->KnowsAsideFolder(aside.folder)) return true;
  if (!base::DirectoryExists(aside.folder)) return false;
  record->NoteAsideFolder(aside.folder);
  return true;
}

// Calls |visit| for each direct entry of |folder| but "." and "..", until it
// returns false. False when the folder cannot be listed, or its listing
// ends in an error rather than after its last entry.
template <typename Visit>
bool ForEachEntry(const std::wstring& folder, Visit visit) {
  return base::ForEachFolderEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
           return visit(std::wstring(entry.cFileName));
         }) == 0;
}

// Whether something is at |path|, also at a path of MAX_PATH units or more,
// which the plain file calls may report as missing.
bool SomethingAt(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  if (path.size() < kMaxPathLength || !base::IsDriveAbsolutePath(path)) return false;
  const std::wstring long_form = L"\\\\?\\" + base::NormalizePath(path);
  return GetFileAttributesW(long_form.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A listed object that stays where it is, neither removed nor registered for
// the restart: the removal failed.
void NoteListedLeft(const char* what, const std::wstring& path, RemovalRecord* record) {
  LOG(ERROR) << "listed " << what << " stays, neither removed nor scheduled : " << path;
  record->NoteFailed();
}

// A per-user step refused by setup::UserPath (its own line said why).
void NoteRefusal(const setup::UserPath& path, RemovalRecord* record) {
  if (!path.refusal().empty()) record->NoteSkipped();
}

// Registers |folder| for deletion at the next restart after the entries it
// still holds (each registered by this run), and says so. False when the
// registration failed (its own line says why).
bool ScheduleFolderAfterItsEntries(const std::wstring& folder, RemovalRecord* record) {
  // Said only when the restart will take it (else the failed call is logged).
  if (!ScheduleDeleteAtRestart(folder, record)) return false;
  LOG(WARNING) << "dir holds only files deleted after reboot, delete after reboot : " << folder;
  return true;
}

// Deletes a version folder tree and says what is left of it.
void RemoveVersionsFolder(const std::wstring& versions_path) {
  if (!base::DirectoryExists(versions_path)) {
    LOG(ERROR) << "versions not exist";
    return;
  }
  LOG(INFO) << "versions_path = " << versions_path;
  DeletePathLogged(versions_path, true);
  if (base::DirectoryExists(versions_path)) {
    LOG(ERROR) << "versions exist";
  } else {
    LOG(ERROR) << "versions not exist";
  }
}

}  // namespace

bool DeletePathLogged(const std::wstring& path, bool recursive) {
  const base::DeleteOutcome outcome = base::DeleteWithoutFollowing(path, recursive);
  if (outcome.first_attempt_error) {
    LOG(WARNING) << "DeleteFile( " << path
                 << " ) failed with error : " << outcome.first_attempt_error;
  }
  if (outcome.error) {
    // The text by which the log has always named a failed tree delete.
    LOG(WARNING) << "SHFileOperation( " << path << " ) failed with error : " << outcome.error;
  }
  return outcome.gone;
}

FolderContent LookInto(const std::wstring& folder, const RemovalRecord& record,
                       const std::wstring& also_waiting) {
  bool any = false;
  bool all_waiting = true;
  // Only a listing that ran to its end tells: a folder that cannot be
  // listed may hold anything.
  if (!ForEachEntry(folder, [&](const std::wstring& name) {
        any = true;
        const std::wstring path = base::JoinPath(folder, name);
        all_waiting = (!also_waiting.empty() && base::SamePath(path, also_waiting)) ||
                      record.IsScheduled(path);
        return all_waiting;
      })) {
    return FolderContent::kUnlistable;
  }
  if (!any) return FolderContent::kEmpty;
  return all_waiting ? FolderContent::kOnlyWaitingForRestart : FolderContent::kOther;
}

bool ScheduleDeleteAtRestart(const std::wstring& path, RemovalRecord* record) {
  // Refused before any call, silently, like every helper of the removal.
  if (path.size() >= kMaxPathLength) return false;
  if (!base::ScheduleDeleteOnReboot(path)) {
    const DWORD error = GetLastError();
    LOG(WARNING) << "MoveFileEx( " << path << ", delete at restart ) failed with error : " << error;
    return false;
  }
  record->NoteScheduled(path);
  return true;
}

void RemoveListedFile(const std::wstring& path, const std::wstring& aside_folder,
                      RemovalRecord* record) {
  // Too long to be deleted or registered for the restart: left as it is,
  // not moved about. Unless it is gone, that is a failure.
  if (path.size() >= kMaxPathLength) {
    if (SomethingAt(path)) NoteListedLeft("file", path, record);
    return;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Already gone is what was wanted.
  if (attributes == INVALID_FILE_ATTRIBUTES) return;

  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || base::IsReparsePoint(attributes)) {
    // Left where it is. In the aside folder a folder would go with all it
    // holds, and a link might take what it points to along.
    LOG(WARNING) << "exist dir to delete a file : " << path;
    record->NoteSkipped();
    return;
  }

  // A file that nobody holds goes at once, in place: the same end as moving
  // it aside and deleting it there, at a third of the cost. Anything else
  // (open elsewhere, in use, read-only) takes the way below, untouched.
  if (AsideMoveWouldWork(path, false, aside_folder, record) &&
      base::DeleteIfNotOpenElsewhere(path, false)) {
    record->NoteRemoved();
    return;
  }

  const AsideMove move = MoveAside(path, false, aside_folder, record);
  if (move.moved) {
    if (DeletePathLogged(move.target, false)) {
      ReleaseAside(move, record);
      record->NoteRemoved();
    } else {
      LOG(WARNING) << "delete file:" << move.target << " failed.";
      if (!ScheduleDeleteAtRestart(move.target, record)) NoteListedLeft("file", path, record);
    }
    return;
  }
  LOG(WARNING) << "rename " << path << " to " << move.target << " failed.";
  if (DeletePathLogged(path, false)) {
    record->NoteRemoved();
    return;
  }
  LOG(WARNING) << "delete file:" << path << " failed.";
  if (!ScheduleDeleteAtRestart(path, record)) NoteListedLeft("file", path, record);
}

void RemoveListedDir(const std::wstring& path, const std::wstring& aside_folder,
                     RemovalRecord* record) {
  record->NoteListedDir(path);
  // What stays until the end of the removal is looked at then
  // (SettleListedDirs); a path too long to be deleted or registered stays.
  if (path.size() >= kMaxPathLength) return;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    record->SettleListedDir(path);
    return;
  }

  if (base::IsReparsePoint(attributes)) {
    // Moving a link moves, on some systems, what it points to.
    LOG(WARNING) << "dir is a link, left in place : " << path;
    record->SettleListedDir(path);
    record->NoteSkipped();
    return;
  }

  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    LOG(WARNING) << "exist file to delete a dir : " << path;
    const AsideMove move = MoveAside(path, false, aside_folder, record);
    if (move.moved) {
      record->SettleListedDir(path);  // it goes with the removal temp folder
    } else {
      LOG(WARNING) << "rename " << path << " to " << move.target << " failed.";
    }
    return;
  }

  // An empty folder that nobody holds goes at once, in place.
  if (AsideMoveWouldWork(path, true, aside_folder, record) &&
      base::DeleteIfNotOpenElsewhere(path, true)) {
    record->SettleListedDir(path);
    record->NoteRemoved();
    return;
  }

  // Before any aside name is worked out: most listed folders still hold
  // something when their entry comes (a user's file, say).
  const FolderContent content = LookInto(path, *record);
  if (content != FolderContent::kEmpty) {
    // Files in use that wait for the restart would otherwise keep their
    // folder alive past it. Registered after them, so they go first; the
    // Dir entries come longest first, so children go before parents.
    if (content == FolderContent::kOnlyWaitingForRestart)
      ScheduleFolderAfterItsEntries(path, record);
    return;  // anything else in it belongs to someone: left, silently
  }
  const AsideMove move = MoveAside(path, true, aside_folder, record);
  if (move.moved) {
    // Gone from its place; what stays in the removal temp folder is that
    // folder's business.
    record->SettleListedDir(path);
    if (DeletePathLogged(move.target, false)) {
      ReleaseAside(move, record);
      record->NoteRemoved();
    }
    return;
  }
  LOG(WARNING) << "rename " << path << " to " << move.target << " failed.";
  if (DeletePathLogged(path, false)) {
    record->SettleListedDir(path);
    record->NoteRemoved();
  }
}

void SettleListedDirs(RemovalRecord* record) {
  // Noted longest first (DeleteFiles' order): children before parents.
  for (const std::wstring& path : record->OpenListedDirs()) {
    record->SettleListedDir(path);
    if (path.size() >= kMaxPathLength) {
      if (SomethingAt(path)) NoteListedLeft("dir", path, record);
      continue;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // It was there at its entry: a later step took it.
      record->NoteRemoved();
      continue;
    }
    if (record->IsScheduled(path)) continue;
    if (base::IsReparsePoint(attributes)) {
      record->NoteSkipped();  // became a link after its entry: left alone
      continue;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      NoteListedLeft("dir", path, record);
      continue;
    }
    const FolderContent content = LookInto(path, *record);
    if (content == FolderContent::kUnlistable) {
      NoteListedLeft("dir", path, record);  // what it holds cannot be told
      continue;
    }
    if (content == FolderContent::kEmpty) {
      // Emptied by a later step (the leftovers that kept it are gone).
      if (base::RemoveEmptyFolder(path) == ERROR_SUCCESS) {
        record->NoteRemoved();
      } else {
        NoteListedLeft("dir", path, record);
      }
      continue;
    }
    if (content == FolderContent::kOnlyWaitingForRestart) {
      // Registered after its entries, as at its entry.
      if (!ScheduleFolderAfterItsEntries(path, record)) NoteListedLeft("dir", path, record);
      continue;
    }
    // Someone else's files keep it; the installation's own are gone or
    // counted where they failed.
    LOG(INFO) << "listed dir holds what the manifest did not list, left in place : " << path;
    record->NoteSkipped();
  }
}

void RemoveMiniAppFolder(RemovalRecord* record) {
  setup::UserPath mini_app(CSIDL_PERSONAL, kMiniAppPath);
  // Without the Documents folder the path would hang off the current drive's
  // root, where nothing of this installation lives.
  if (mini_app.path().empty()) {
    LOG(ERROR) << "mini_app_path not exist";
    return;
  }
  if (!mini_app.HoldParents()) {
    // A link on the way has its own line; a missing folder on the way has
    // the usual one.
    if (mini_app.refusal().empty()) LOG(ERROR) << "mini_app_path not exist";
    NoteRefusal(mini_app, record);
    return;
  }
  if (!base::DirectoryExists(mini_app.path())) {
    LOG(ERROR) << "mini_app_path not exist";
    return;
  }
  DeletePathLogged(mini_app.path(), true);
  LOG(INFO) << "mini_app_path = " << mini_app.path();
}

void RemoveAppDataVersions(RemovalRecord* record) {
  wchar_t app_data[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, app_data))) {
    app_data[0] = L'\0';
  }
  SetupContext::GetInstance()->SetWString(SetupContextKeys::kAppdataPath, app_data);
  // A relative path would name something below the current directory.
  setup::UserPath versions(CSIDL_APPDATA, kAppDataVersions);
  if (!app_data[0] || versions.path().empty()) {
    LOG(ERROR) << "versions not exist";
    return;
  }
  if (!versions.HoldParents()) {
    if (versions.refusal().empty()) LOG(ERROR) << "versions not exist";
    NoteRefusal(versions, record);
    return;
  }
  RemoveVersionsFolder(versions.path());
}

void RemoveInstallVersions(const std::wstring& relative_path) {
  const std::wstring install_dir = setup::InstallDir();
  if (install_dir.empty()) {
    LOG(ERROR) << "versions not exist";
    return;
  }
  RemoveVersionsFolder(base::JoinPath(install_dir, relative_path));
}

}  // namespace uninstall
