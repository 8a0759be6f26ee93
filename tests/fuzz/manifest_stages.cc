#include "tests/fuzz/manifest_stages.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "TarnelSetup/uninstall/manifest_scope.h"
#include "TarnelSetup/uninstall/uninstall_manifest.h"
#include "base/command_line.h"
#include "base/file_path_util.h"
#include "base/string_compare.h"
#include "base/utf_string_conversions.h"
#include "tests/fuzz/fuzz_target.h"

namespace fuzz {

namespace {

// How the receiving program reads |command_line|.
std::vector<std::wstring> SplitAsReceiver(const std::wstring& command_line) {
  std::vector<std::wstring> arguments;
  int count = 0;
  wchar_t** split = CommandLineToArgvW(command_line.c_str(), &count);
  for (int i = 0; split && i < count; ++i) arguments.push_back(split[i]);
  if (split) LocalFree(split);
  return arguments;
}

// Whether the receiver's |read| argument is the element |given|. A switch
// whose value is empty ("/x=") is written without its "=".
bool SameArgument(const std::wstring& given, const std::wstring& read) {
  if (given == read) return true;
  const bool is_switch = given.size() > 1 && (given[0] == L'-' || given[0] == L'/');
  return is_switch && given.find(L'=') == given.size() - 1 &&
         read == given.substr(0, given.size() - 1);
}

// A module's command line must reach the started program as exactly the
// program and the arguments the manifest gave: a quote or a backslash in a
// hostile value must not add or shift arguments. The program's own word is
// read without escapes (up to the next quote), so a program path with a
// quote in it, or one ending in a backslash (written doubled), comes back
// otherwise; neither names a file that could run.
void CheckCommandLine(const base::CommandLine& command_line) {
  const std::wstring& program = command_line.GetProgram();
  if (program.empty() || program.find(L'"') != std::wstring::npos) return;
  const std::vector<std::wstring> read = SplitAsReceiver(command_line.CommandString());
  bool same = read.size() == command_line.elements().size() + 1 &&
              (read[0] == program || program.back() == L'\\');
  for (size_t i = 0; same && i < command_line.elements().size(); ++i) {
    same = SameArgument(command_line.elements()[i], read[i + 1]);
  }
  if (!same) {
    NoteProblem("command line " + base::WideToUTF8(command_line.CommandString()) +
                " is read back as " + std::to_string(read.size()) + " arguments");
  }
}

// The "Regsvr" entries as DeleteFiles turns them into command lines: the
// macros expanded, a DLL for the registration tool, an EXE with its one
// argument.
void ReadModules(const ManifestStageInput& input) {
  input.manifest->ForEachModule([&](const uninstall::ManifestModule& module) {
    const std::string expanded =
        uninstall::ExpandPathMacros(module.path, input.previous_install_path, input.common_files);
    if (module.path.find('$') == std::string::npos && expanded != module.path) {
      NoteProblem("a path without macros changed in expansion: " + module.path);
    }
    const std::wstring path = base::UTF8ToWide(expanded);
    Consume(path);
    if (module.type == uninstall::ManifestModule::kDll) {
      base::CommandLine command_line(L"C:\\windows\\system32\\regsvr32.exe");
      command_line.AddArgument(L"/s");
      command_line.AddArgument(L"/u");
      command_line.AddArgument(path);
      CheckCommandLine(command_line);
    } else {
      base::CommandLine command_line(path);
      command_line.AddArgument(base::UTF8ToWide(module.uninstall_arg));
      CheckCommandLine(command_line);
    }
  });
}

// The "Registry" entries: keys and the names of their values.
void ReadRegistry(const ManifestStageInput& input) {
  input.manifest->ForEachKey([&](const uninstall::ManifestKey& key) {
    if (!key.root) NoteProblem("a key entry without a root key was handed out");
    Consume(key.root_key_name);
    Consume(key.sub_key_wide);
    input.manifest->ForEachValueName(key, [](const std::wstring& name) { Consume(name); });
  });
}

// The "Files" entries: the files in document order, the folders longest
// path first, as the removal takes them.
void ReadFiles(const ManifestStageInput& input) {
  if (!input.manifest->HasFiles()) return;
  input.manifest->ForEachFile([](const std::wstring& path) { Consume(path); });
  std::vector<std::wstring> dirs;
  input.manifest->ForEachDir([&](const std::wstring& path) { dirs.push_back(path); });
  std::stable_sort(dirs.begin(), dirs.end(), [](const std::wstring& a, const std::wstring& b) {
    return a.size() > b.size();
  });
  for (const std::wstring& dir : dirs) Consume(dir);
}

// Whether |path| is |folder| or below it (full paths, case ignored).
bool AtOrBelow(const std::wstring& folder, const std::wstring& path) {
  if (folder.empty()) return false;
  const std::wstring a = base::FullPath(folder);
  const std::wstring b = base::FullPath(path);
  if (a.empty() || b.size() < a.size()) return false;
  if (!base::EqualsIgnoringCase(a.data(), a.size(), b.data(), a.size())) return false;
  return b.size() == a.size() || a.back() == L'\\' || b[a.size()] == L'\\';
}

// The entries through the scope rules, as DeleteFiles asks them, and what an
// allowed entry must then be: an absolute path; a program a ".exe"; from a
// backup, inside the installation (a DLL also in (Common Files)\Norvane),
// each program once and at most 16 of them, no user policy key and no
// machine key outside the maker's. An installation folder that is a drive
// root is refused before the scope is ever made, so only its absolute-path
// rule is checked.
void CheckScope(const ManifestStageInput& input) {
  const std::wstring install_dir =
      base::NormalizePath(base::UTF8ToWide(input.previous_install_path));
  const std::wstring common_files = base::UTF8ToWide(input.common_files);
  uninstall::ManifestScope scope(install_dir, common_files, input.is_backup);
  const bool bounded =
      input.is_backup && base::IsDriveAbsolutePath(install_dir) &&
      base::GetParentPath(base::FullPath(install_dir)) != base::FullPath(install_dir);
  const std::wstring maker_common = base::JoinPath(common_files, L"Norvane");
  std::vector<std::wstring> programs;
  input.manifest->ForEachModule([&](const uninstall::ManifestModule& module) {
    if (!scope.AllowsModuleMacros(module, input.previous_install_path, input.common_files)) return;
    const std::wstring path = base::UTF8ToWide(
        uninstall::ExpandPathMacros(module.path, input.previous_install_path, input.common_files));
    if (module.type == uninstall::ManifestModule::kDll) {
      if (!scope.AllowsModulePath(module, path)) return;
      if (!base::IsDriveAbsolutePath(path)) NoteProblem("a relative DLL was allowed");
      if (bounded && !AtOrBelow(install_dir, path) &&
          !(base::IsDriveAbsolutePath(common_files) && AtOrBelow(maker_common, path)))
        NoteProblem("a backup's DLL outside its places was allowed: " + base::WideToUTF8(path));
      return;
    }
    base::CommandLine command_line(path);
    const std::wstring program = command_line.GetProgram();
    if (!scope.AllowsModulePath(module, program) || !scope.AllowsProgramRun(program)) return;
    const std::wstring name = base::GetFileName(program);
    if (!base::IsDriveAbsolutePath(program)) NoteProblem("a relative program was allowed");
    if (name.size() < 4 || !base::EqualsIgnoringCase(name.substr(name.size() - 4), L".exe"))
      NoteProblem("a program that is no .exe was allowed: " + base::WideToUTF8(program));
    if (!input.is_backup) return;
    if (bounded && !AtOrBelow(install_dir, program))
      NoteProblem("a backup's program outside the installation: " + base::WideToUTF8(program));
    for (const std::wstring& earlier : programs) {
      if (base::EqualsIgnoringCase(base::FullPath(earlier), base::FullPath(program)))
        NoteProblem("a backup's program was allowed twice: " + base::WideToUTF8(program));
    }
    programs.push_back(program);
    if (programs.size() > uninstall::ManifestScope::kMaxBackupPrograms)
      NoteProblem("a backup started more than 16 programs");
  });
  input.manifest->ForEachKey([&](const uninstall::ManifestKey& key) {
    if (!scope.AllowsKey(key) || !input.is_backup) return;
    const std::wstring sub_key = base::NormalizePath(key.sub_key_wide);
    if (key.root == HKEY_CURRENT_USER) {
      for (const wchar_t* policy :
           {L"Software\\Policies", L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies"}) {
        if (AtOrBelow(std::wstring(L"C:\\") + policy, L"C:\\" + sub_key))
          NoteProblem("a backup's user policy key was allowed: " + key.sub_key);
      }
    } else if (key.root != HKEY_LOCAL_MACHINE ||
               !(AtOrBelow(L"C:\\Software\\Norvane", L"C:\\" + sub_key) ||
                 AtOrBelow(L"C:\\Software\\WOW6432Node\\Norvane", L"C:\\" + sub_key))) {
      NoteProblem("a backup's key outside the product's was allowed: " + key.sub_key);
    }
  });
  if (!input.manifest->HasFiles()) return;
  auto check_path = [&](const char* what, const std::wstring& path) {
    if (!base::IsDriveAbsolutePath(path)) {
      NoteProblem(std::string("a relative ") + what + " entry was allowed");
    } else if (bounded && !AtOrBelow(install_dir, path)) {
      NoteProblem(std::string("a backup's ") + what +
                  " entry outside the installation: " + base::WideToUTF8(path));
    }
  };
  input.manifest->ForEachFile([&](const std::wstring& path) {
    if (scope.AllowsFile(path)) check_path("File", path);
  });
  input.manifest->ForEachDir([&](const std::wstring& path) {
    if (scope.AllowsDir(path)) check_path("Dir", path);
  });
}

}  // namespace

// One line per stage. Rules that decide about the loaded manifest's entries
// (where they may lead, what is skipped) are added here as one more line.
const NamedManifestStage kManifestStages[] = {
    {"modules", &ReadModules},
    {"registry", &ReadRegistry},
    {"files", &ReadFiles},
    {"scope", &CheckScope},
};
const size_t kManifestStageCount = sizeof(kManifestStages) / sizeof(kManifestStages[0]);

}  // namespace fuzz
