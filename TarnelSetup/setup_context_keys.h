#ifndef TARNELSETUP_SETUP_CONTEXT_KEYS_H_
#define TARNELSETUP_SETUP_CONTEXT_KEYS_H_

// The names under which the parts of the uninstaller pass values to each
// other through SetupContext, and the values that the task graph's
// conditions test. Every reader and writer uses these; the graph spells the
// condition keys and values itself (Uninstall/res/setup_task.xml), and a test
// checks that each of its conditions is one of them.
class SetupContextKeys {
 public:
  // Set by the environment step at start.
  static constexpr char kAppdataPath[] = "AppdataPath";
  static constexpr char kLogPath[] = "LogPath";
  static constexpr char kSetupTempPath[] = "SetupTempPath";
  static constexpr char kSystemPath[] = "SystemPath";
  // 1 when the environment step made the Windows temp folder.
  static constexpr char kHasCreateWindowsTemp[] = "HasCreateWindowsTemp";
  // The program's module handle, for the boxes' owner and resources.
  static constexpr char kUninstallModuleHandle[] = "UninstallModuleHandle";

  // The installation found in the registry.
  static constexpr char kPreviousInstallPath[] = "PreviousInstallPath";
  static constexpr char kPreviousInstallType[] = "PreviousInstallType";
  static constexpr char kPreviousVersion[] = "PreviousVersion";
  static constexpr char kUninstallReportVersion[] = "UninstallReportVersion";
  // The folder of an installation under way; nothing of the uninstaller
  // writes it, it is only read.
  static constexpr char kInstallPath[] = "InstallPath";
  // "true" when there is an installation to remove, "false" when not. The
  // misspelling is the graph's: both must stay as they are.
  static constexpr char kNeedUninstall[] = "NeedUnistall";
  static constexpr char kTrue[] = "true";
  // "true" when the registry names a folder that cannot be an installation
  // (a drive root, a system folder): nothing was removed, and that is a
  // failure, not a missing installation.
  static constexpr char kInstallPathRefused[] = "InstallPathRefused";
  static constexpr char kFalse[] = "false";

  // The user's answer: the question, then whether Kivo is closed.
  static constexpr char kCheckResult[] = "CheckResult";
  static constexpr char kResultOK[] = "ResultOK";
  static constexpr char kResultCancel[] = "ResultCancel";
  // Why "CheckResult" is "ResultCancel": the user said No or Cancel, another
  // setup program runs, or (silent runs) Kivo runs.
  static constexpr char kCancelReason[] = "CancelReason";
  static constexpr char kCancelByUser[] = "User";
  static constexpr char kCancelAnotherSetup[] = "AnotherSetup";
  static constexpr char kCancelKivoRunning[] = "KivoRunning";

  // "true" for a run without any box (the switch "silent" or "S"): the
  // question counts as Yes, and whatever would need the user ends the run.
  static constexpr char kSilentMode[] = "SilentMode";

  // Set when the installation was found but cannot be removed: why, in a
  // few words for the result line (no manifest, a refused folder, ...).
  static constexpr char kRemovalFailure[] = "RemovalFailure";

  // The remote-assistance cleanup ran (whatever its outcome).
  static constexpr char kRemotingMachineUninstallResult[] = "RemotingMachineUninstallResult";
  static constexpr char kResultSuccess[] = "ResultSuccess";

  // The removal's temporary folder, for the cleanup at the end.
  static constexpr char kDeleteFileTempPath[] = "DeleteFileTempPath";
};

#endif  // TARNELSETUP_SETUP_CONTEXT_KEYS_H_
