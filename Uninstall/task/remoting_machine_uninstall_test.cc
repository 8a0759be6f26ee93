/*
 * Runs RemotingMachineUninstall's static steps against real files in a fresh temporary root and
 * checks both their results and the exact log lines they write, each captured with its level and
 * source file. ResolveHostInstaller gets its config texts through a parameterised suite in which
 * every folder a valid text can name holds a file, so only the parsing decides. Separate tests
 * cover a config that cannot be read and an installer that is missing; each expects the Windows
 * path-not-found error (3) before the file-not-found error (2). LaunchHostInstaller starts a copy
 * of a recorder program placed at the installer's path, and the recorder's record of its command
 * line and argv shows what was sent and how the receiver split it. The last test runs the whole
 * task with no previous install path stored.
 */
#include "Uninstall/task/remoting_machine_uninstall.h"

#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TarnelSetup/setup_context.h"
#include "base/file_path_util.h"
#include "base/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

namespace {

using test_files::WriteBytes;

typedef std::vector<std::string> Lines;
using uninstall::RemotingMachineUninstall;

// Captured lines carry the level and the source file ahead of the message, so an expected line is
// "[INFO:" or "[ERROR:", then this prefix, then the text.
const char kSource[] = "remoting_machine_uninstall.cc] ";

std::string Info(const std::string& text) { return std::string("[INFO:") + kSource + text; }
std::string Error(const std::string& text) { return std::string("[ERROR:") + kSource + text; }
// Log lines are compared as UTF-8, while paths are wide strings.
std::string U8(const std::wstring& text) { return base::WideToUTF8(text); }

// A fresh installation root in the temporary folder, removed afterwards.
class RemotingRootTest : public ::testing::Test {
 protected:
  // The capture starts before any task code runs, so every line logged during the test is seen; if
  // the capture cannot start, the test stops here.
  void SetUp() override {
    ASSERT_TRUE(capture_.ok());
    root_ = TempFilePath(L"kivo_remoting");
    ASSERT_TRUE(base::CreateDirectoryPath(root_));
  }
  void TearDown() override { base::DeletePath(root_, true); }

  // These paths are spelled out here rather than taken from the code under test, so a change in
  // the folder or file names shows up as a failed comparison.
  std::wstring ConfigPath() const { return root_ + L"\\versions\\config.json"; }
  std::wstring InstallerPath(const std::wstring& version) const {
    return root_ + L"\\versions\\" + version + L"\\resources\\app\\kremoting_installer.exe";
  }

  LogCapture capture_;
  std::wstring root_;
};

struct ConfigCase {
  const char* name;
  std::string config;  // bytes of config.json
  // The version folder the text names, or null when it names none.
  const wchar_t* version;
};

class CurVersionTest : public RemotingRootTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(CurVersionTest, ResolvesOnlyUsableVersionFolders) {
  const ConfigCase& c = GetParam();
  ASSERT_TRUE(WriteBytes(ConfigPath(), c.config));
  // Every folder a valid text may name has its installer, so only the text
  // decides.
  for (const wchar_t* version : {L"1.0.2", L"..x", L"9.1.0"}) {
    // These files make base::PathExists succeed for every name a valid case resolves to; "..x" is
    // among them because only the exact names "." and ".." are refused.
    ASSERT_TRUE(WriteBytes(InstallerPath(version), "MZ"));
  }

  // A refused config returns before ResolveHostInstaller assigns the out parameter, so this
  // sentinel must survive.
  std::wstring installer = L"untouched";
  const bool resolved = RemotingMachineUninstall::ResolveHostInstaller(root_, &installer);

  if (c.version) {
    EXPECT_TRUE(resolved);
    EXPECT_EQ(InstallerPath(c.version), installer);
    // On success exactly one info line is expected, because nothing else is logged on that path.
    EXPECT_EQ(Lines({Info("RemotingMachineUninstall: current HostInstaller resolved, version=" +
                          U8(c.version) + ", path=" + U8(InstallerPath(c.version)))}),
              capture_.LinesWithSource());
  } else {
    EXPECT_FALSE(resolved);
    EXPECT_EQ(L"untouched", installer);
    EXPECT_EQ(
        Lines({Error("RemotingMachineUninstall: invalid curVersion, path=" + U8(ConfigPath()))}),
        capture_.LinesWithSource());
  }
}

// This is the UTF-8 byte order mark. It is accepted at the very start of the file
// (utf8_bom_skipped) and refused after a space (bom_after_space).
const char kBom[] = "\xEF\xBB\xBF";

// Each case's name becomes its test name. The refused cases cover separators and the colon, an
// escaped NUL that parsing turns into a real NUL caught by the four-character set, non-string
// values, non-object roots, and texts the non-throwing parse discards: trailing text, comments,
// UTF-16, invalid UTF-8 and a truncated object.
INSTANTIATE_TEST_SUITE_P(
    Configs, CurVersionTest,
    ::testing::Values(
        ConfigCase{"dotted", R"({"curVersion":"1.0.2"})", L"1.0.2"},
        ConfigCase{"leading_dots", R"({"curVersion":"..x"})", L"..x"},
        ConfigCase{"other_members_ignored",
                   " {\n \"versions\": [1, 2], \"curVersion\" : \"9.1.0\", \"x\": {}\n}\n ",
                   L"9.1.0"},
        ConfigCase{"utf8_bom_skipped", std::string(kBom) + R"({"curVersion":"1.0.2"})", L"1.0.2"},
        ConfigCase{"empty", R"({"curVersion":""})", nullptr},
        ConfigCase{"dot", R"({"curVersion":"."})", nullptr},
        ConfigCase{"dot_dot", R"({"curVersion":".."})", nullptr},
        ConfigCase{"slash", R"({"curVersion":"1.0/2"})", nullptr},
        ConfigCase{"backslash", R"({"curVersion":"1.0\\2"})", nullptr},
        ConfigCase{"colon", R"({"curVersion":"C:x"})", nullptr},
        ConfigCase{"escaped_nul", R"({"curVersion":"1.0.2\u0000x"})", nullptr},
        ConfigCase{"number", R"({"curVersion":102})", nullptr},
        ConfigCase{"null", R"({"curVersion":null})", nullptr},
        ConfigCase{"member_missing", R"({"current":"1.0.2"})", nullptr},
        ConfigCase{"member_name_case", R"({"CurVersion":"1.0.2"})", nullptr},
        ConfigCase{"array_root", R"([{"curVersion":"1.0.2"}])", nullptr},
        ConfigCase{"string_root", R"("1.0.2")", nullptr},
        ConfigCase{"trailing_junk", R"({"curVersion":"1.0.2"} x)", nullptr},
        ConfigCase{"second_value", R"({"curVersion":"1.0.2"}{})", nullptr},
        ConfigCase{"comment", "{\"curVersion\":\"1.0.2\"} // current\n", nullptr},
        ConfigCase{"bom_after_space", std::string(" ") + kBom + R"({"curVersion":"1.0.2"})",
                   nullptr},
        ConfigCase{"utf16_bom", std::string("\xFF\xFE{\0\"\0}\0", 8), nullptr},
        ConfigCase{"invalid_utf8", "{\"curVersion\":\"1.0.2\xC3\"}", nullptr},
        ConfigCase{"truncated", R"({"curVersion":"1.0.2")", nullptr},
        ConfigCase{"empty_file", "", nullptr}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return info.param.name; });

TEST_F(RemotingRootTest, ConfigThatCannotBeReadIsReportedWithItsError) {
  std::wstring installer = L"untouched";
  // With no versions folder the open fails with path-not-found (3). Once the folder exists, the
  // missing config gives file-not-found (2), which is the order of the expected lines below.
  EXPECT_FALSE(RemotingMachineUninstall::ResolveHostInstaller(root_, &installer));
  ASSERT_TRUE(base::CreateDirectoryPath(root_ + L"\\versions"));
  EXPECT_FALSE(RemotingMachineUninstall::ResolveHostInstaller(root_, &installer));
  EXPECT_EQ(L"untouched", installer);

  const std::string prefix =
      "RemotingMachineUninstall: read versions config failed, path=" + U8(ConfigPath());
  EXPECT_EQ(Lines({Error(prefix + ", error=3"), Error(prefix + ", error=2")}),
            capture_.LinesWithSource());
}

TEST_F(RemotingRootTest, MissingInstallerStillGivesItsPath) {
  ASSERT_TRUE(WriteBytes(ConfigPath(), R"({"curVersion":"1.0.2"})"));
  // A trailing separator on the root is dropped when paths are joined.
  std::wstring installer;
  EXPECT_FALSE(RemotingMachineUninstall::ResolveHostInstaller(root_ + L"\\", &installer));
  // The out parameter already holds the joined path, with the trailing separator gone, because it
  // is assigned before the existence check.
  EXPECT_EQ(InstallerPath(L"1.0.2"), installer);
  // Once the folders exist, the missing file gives error 2 instead of 3, read with GetLastError
  // after base::PathExists.
  ASSERT_TRUE(base::CreateDirectoryPath(root_ + L"\\versions\\1.0.2\\resources\\app"));
  EXPECT_FALSE(RemotingMachineUninstall::ResolveHostInstaller(root_, &installer));

  const std::string prefix =
      "RemotingMachineUninstall: current HostInstaller missing, "
      "version=1.0.2, path=" +
      U8(InstallerPath(L"1.0.2"));
  EXPECT_EQ(Lines({Error(prefix + ", error=3"), Error(prefix + ", error=2")}),
            capture_.LinesWithSource());
}

// The recorder test program stands in for the installer: it records its
// command line beside itself and exits with the code of its control file.
class HostInstallerTest : public RemotingRootTest {
 protected:
  void SetUp() override {
    RemotingRootTest::SetUp();
    installer_ = InstallerPath(L"1.0.2");
    ASSERT_TRUE(base::CreateDirectoryPath(base::GetParentPath(installer_)));
    // A copy of the recorder sits at the installer path, so each launch runs a real process whose
    // command line can be inspected.
    const std::wstring recorder = std::wstring(test_paths::kToolsDir) + L"\\recorder.exe";
    ASSERT_TRUE(CopyFileW(recorder.c_str(), installer_.c_str(), FALSE))
        << "recorder.exe missing: build kivo_all_tests (" << GetLastError() << ")";
  }

  // The recorder reads this control file beside itself to choose its exit code.
  void SetExitCode(int code) {
    ASSERT_TRUE(WriteBytes(installer_ + L".control", "exit=" + std::to_string(code) + "\n"));
  }

  // The installer's records, one per start, in order.
  std::vector<nlohmann::json> Records() const {
    std::vector<nlohmann::json> records;
    const std::string text = test_files::ReadAll(installer_ + L".cmdline.txt");
    size_t begin = 0;
    while (begin < text.size()) {
      size_t end = text.find('\n', begin);
      // A last line with no newline still counts as a record.
      if (end == std::string::npos) end = text.size();
      // The parse does not throw: a damaged line becomes a discarded value, which the callers
      // report as unreadable instead of aborting the test.
      records.push_back(nlohmann::json::parse(text.substr(begin, end - begin), nullptr, false));
      begin = end + 1;
    }
    return records;
  }

  // The command lines the installer was started with, in order.
  std::vector<std::wstring> RecordedCommandLines() const {
    std::vector<std::wstring> lines;
    for (const nlohmann::json& record : Records()) {
      const std::string* cmdline =
          record.is_object() && record.contains("cmdline")
              ? record["cmdline"].get_ptr<const nlohmann::json::string_t*>()
              : nullptr;
      lines.push_back(cmdline ? base::UTF8ToWide(*cmdline) : L"<unreadable record>");
    }
    return lines;
  }

  // How the installer's CommandLineToArgvW split its last command line.
  std::vector<std::wstring> LastArguments() const {
    std::vector<std::wstring> arguments;
    const std::vector<nlohmann::json> records = Records();
    // Without a usable last record no arguments are returned, so the comparison fails instead of
    // throwing.
    if (records.empty() || !records.back().is_object() || !records.back().contains("argv") ||
        !records.back()["argv"].is_array()) {
      return arguments;
    }
    for (const nlohmann::json& argument : records.back()["argv"]) {
      arguments.push_back(argument.is_string() ? base::UTF8ToWide(argument.get<std::string>())
                                               : L"<not a string>");
    }
    return arguments;
  }

  // The launch log shows the root as the caller passed it, before it is normalised for the command
  // line.
  std::string LaunchLine(const std::wstring& root) const {
    return "RemotingMachineUninstall: launch HostInstaller, executable=" + U8(installer_) +
           ", root=" + U8(root) + ", requestor_pid=" + std::to_string(GetCurrentProcessId());
  }

  std::wstring installer_;
};

TEST_F(HostInstallerTest, StartsTheInstallerWithTheMachineUninstallLine) {
  SetExitCode(0);
  // Slashes and trailing separators are cleaned up for the installer only.
  std::wstring messy_root = root_ + L"/";
  // Every backslash becomes a slash, and the root then ends with both kinds of separator.
  // NormalizePath must reduce this to root_ on the command line, while the log line keeps the
  // messy spelling.
  for (wchar_t& c : messy_root) {
    if (c == L'\\') c = L'/';
  }
  messy_root += L"\\";

  EXPECT_TRUE(RemotingMachineUninstall::LaunchHostInstaller(installer_, messy_root));

  const std::wstring expected =
      L"\"" + installer_ + L"\" --mode=uninstall --machine-uninstall --requestor-pid=" +
      std::to_wstring(GetCurrentProcessId()) + L" --kivo-install-root=\"" + root_ + L"\"";
  // Exactly one start is expected.
  EXPECT_EQ(std::vector<std::wstring>({expected}), RecordedCommandLines());
  EXPECT_EQ(Lines({Info(LaunchLine(messy_root)),
                   Info("RemotingMachineUninstall: HostInstaller completed successfully")}),
            capture_.LinesWithSource());
}

// The receiving side splits its line with CommandLineToArgvW: the root must
// come back whole, even a drive root whose backslash would otherwise escape
// the closing quote ("C:\" read as C:" and whatever follows).
TEST_F(HostInstallerTest, InstallerReadsTheInstallRootBackWhole) {
  SetExitCode(0);
  // The cases are a drive root with either slash and with a doubled backslash, a trailing
  // separator, spaces, a bare relative name that the launcher quotes anyway, and a root holding
  // quotes whose escaping keeps it to one argument.
  const struct {
    std::wstring root;
    std::wstring written;  // after the switch, as the command line holds it
    std::wstring read;     // the switch's value as the installer reads it
  } cases[] = {
      {L"C:\\", L"\"C:\\\\\"", L"C:\\"},
      {L"C:/", L"\"C:\\\\\"", L"C:\\"},
      {L"D:\\\\", L"\"D:\\\\\"", L"D:\\"},
      {root_ + L"\\", L"\"" + root_ + L"\"", root_},
      {L"C:\\Program Files (x86)\\Norvane\\Kivo", L"\"C:\\Program Files (x86)\\Norvane\\Kivo\"",
       L"C:\\Program Files (x86)\\Norvane\\Kivo"},
      {L"Kivo", L"\"Kivo\"", L"Kivo"},
      // No file name holds a quote, but the registry value may: it cannot
      // end the argument early and add switches of its own.
      {L"C:\\Kivo\\\" --evil=\"1", L"\"C:\\Kivo\\\\\\\" --evil=\\\"1\"",
       L"C:\\Kivo\\\" --evil=\"1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "root " << testing::PrintToString(c.root));
    EXPECT_TRUE(RemotingMachineUninstall::LaunchHostInstaller(installer_, c.root));
    const std::wstring prefix = L"\"" + installer_ + L"\" --mode=uninstall --machine-uninstall " +
                                L"--requestor-pid=" + std::to_wstring(GetCurrentProcessId()) +
                                L" --kivo-install-root=";
    ASSERT_FALSE(RecordedCommandLines().empty());
    // Each pass appends one start, so the last record belongs to this case.
    EXPECT_EQ(prefix + c.written, RecordedCommandLines().back());
    EXPECT_EQ(
        std::vector<std::wstring>({installer_, L"--mode=uninstall", L"--machine-uninstall",
                                   L"--requestor-pid=" + std::to_wstring(GetCurrentProcessId()),
                                   L"--kivo-install-root=" + c.read}),
        LastArguments());
  }
}

TEST_F(HostInstallerTest, NonZeroExitCodeIsAFailure) {
  // 259 is also the value GetExitCodeProcess reports for a process still running; here the wait
  // ends first, so it counts as an ordinary nonzero code. -1 reads back as 4294967295 because the
  // exit code is a DWORD.
  for (int code : {3, 259, -1}) {
    SCOPED_TRACE(code);
    SetExitCode(code);
    EXPECT_FALSE(RemotingMachineUninstall::LaunchHostInstaller(installer_, root_));
  }
  // Every failing start still ran the installer once.
  EXPECT_EQ(3u, RecordedCommandLines().size());
  // wait=0 is WAIT_OBJECT_0: each process finished within the wait, so the failure comes from the
  // exit code alone.
  const std::string failed = "RemotingMachineUninstall: HostInstaller failed, wait=0, wait_error=0";
  EXPECT_EQ(Lines({Info(LaunchLine(root_)), Error(failed + ", exit=3, exit_error=0"),
                   Info(LaunchLine(root_)), Error(failed + ", exit=259, exit_error=0"),
                   Info(LaunchLine(root_)), Error(failed + ", exit=4294967295, exit_error=0")}),
            capture_.LinesWithSource());
}

TEST_F(HostInstallerTest, InstallerThatCannotStartIsReported) {
  // The 2.0 folder does not exist, so the start fails with path-not-found (3) after the launch
  // line has been logged.
  const std::wstring missing = root_ + L"\\versions\\2.0\\kremoting_installer.exe";
  EXPECT_FALSE(RemotingMachineUninstall::LaunchHostInstaller(missing, root_));
  const std::string launch =
      "RemotingMachineUninstall: launch HostInstaller, executable=" + U8(missing) +
      ", root=" + U8(root_) + ", requestor_pid=" + std::to_string(GetCurrentProcessId());
  EXPECT_EQ(Lines({Info(launch),
                   Error("RemotingMachineUninstall: launch HostInstaller failed, error=3")}),
            capture_.LinesWithSource());
}

TEST(RemotingMachineUninstallTest, NoInstallPathStillLetsTheUninstallGoOn) {
  SetupContext* context = SetupContext::GetInstance();
  // Whatever an earlier test of this program stored.
  context->Erase("PreviousInstallPath");
  LogCapture capture;
  ASSERT_TRUE(capture.ok());
  RemotingMachineUninstall task;
  // With no previous install path, the task stops before querying the service and logs a single
  // error, yet it still stores ResultSuccess so the uninstall goes on.
  task.Run(nullptr);
  std::string result;
  EXPECT_TRUE(context->GetString("RemotingMachineUninstallResult", &result));
  EXPECT_EQ("ResultSuccess", result);
  EXPECT_EQ(Lines({Error("RemotingMachineUninstall: previous install path unavailable")}),
            capture.LinesWithSource());
}

}  // namespace
