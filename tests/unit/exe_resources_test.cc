// The built kivo_uninstall.exe carries its task graph, manifest and version
// information as resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TarnelSetup/setup_context_keys.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

namespace {

// Fixture for the resource tests: SetUp maps the product exe for resource lookups only, so none of
// its code runs, and a failed load ends the test through ASSERT_NE before any Resource call can
// use a null module.
class ProductExe : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(test_paths::kProductExe, nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, module_) << "cannot load the product exe, error " << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  // Looks the resource up by numeric id and type and copies its bytes. A missing resource comes
  // back as an empty string, so callers cannot tell it from a zero-size one and check for
  // emptiness themselves.
  std::string Resource(const wchar_t* type, int id) {
    HRSRC info = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (!info) return std::string();
    HGLOBAL data = LoadResource(module_, info);
    const char* bytes = static_cast<const char*>(LockResource(data));
    return std::string(bytes, SizeofResource(module_, info));
  }
  // Stays null when LoadLibraryExW fails, which is why TearDown checks it before FreeLibrary.
  HMODULE module_ = nullptr;
};

TEST_F(ProductExe, GraphResourceIsTheCheckedInDocument) {
  std::string graph = Resource(L"XML", 4000);
  std::string checked_in = test_files::ReadAll(std::wstring(test_paths::kSourceDir) +
                                               L"\\Uninstall\\res\\setup_task.xml");
  ASSERT_FALSE(checked_in.empty());
  EXPECT_EQ(checked_in, graph);
  // The id right after the graph's must have no XML resource, so only one graph document is built
  // into the exe.
  EXPECT_EQ(nullptr, FindResourceW(module_, MAKEINTRESOURCEW(4001), L"XML"));

  // Plain ASCII with an XML 1.0 declaration, no byte-order mark, no params.
  EXPECT_EQ(0u, graph.rfind("<?xml version=\"1.0\"", 0));
  // ASSERT_LT stops at the first byte of 0x80 or above, so a file with many such bytes fails once
  // rather than once per byte.
  for (unsigned char c : graph) ASSERT_LT(c, 0x80);
  EXPECT_EQ(std::string::npos, graph.find("param="));
}

// The graph spells its conditions as text; the tasks write the keys and
// values through the shared names. A misspelling on either side (the graph's
// own "NeedUnistall" included) would leave a branch that never runs.
TEST(TaskGraph, EveryConditionIsAKeyAndValueTheTasksWrite) {
  // These are the pairs the tasks can write into the context. The graph's conditions and this list
  // are matched in both directions below, so a pair that appears on only one side fails.
  const std::pair<std::string, std::string> written[] = {
      {SetupContextKeys::kCheckResult, SetupContextKeys::kResultOK},
      {SetupContextKeys::kCheckResult, SetupContextKeys::kResultCancel},
      {SetupContextKeys::kNeedUninstall, SetupContextKeys::kTrue},
      {SetupContextKeys::kNeedUninstall, SetupContextKeys::kFalse},
      {SetupContextKeys::kRemotingMachineUninstallResult, SetupContextKeys::kResultSuccess},
  };
  const std::string graph = test_files::ReadAll(std::wstring(test_paths::kSourceDir) +
                                                L"\\Uninstall\\res\\setup_task.xml");
  const std::string attribute = "condition=\"";
  std::vector<std::pair<std::string, std::string>> conditions;
  // Each search restarts one character past the previous hit. For condition="A=B", the text up to
  // the next quote is A=B, which is split at the first '=' into key A and value B. A second '='
  // stays in the value.
  for (size_t at = graph.find(attribute); at != std::string::npos;
       at = graph.find(attribute, at + 1)) {
    const size_t begin = at + attribute.size();
    const std::string condition = graph.substr(begin, graph.find('"', begin) - begin);
    const size_t equals = condition.find('=');
    ASSERT_NE(std::string::npos, equals) << condition;
    conditions.emplace_back(condition.substr(0, equals), condition.substr(equals + 1));
  }
  ASSERT_FALSE(conditions.empty());
  for (const auto& condition : conditions) {
    EXPECT_NE(std::end(written), std::find(std::begin(written), std::end(written), condition))
        << condition.first << "=" << condition.second;
  }
  // And each written pair is tested somewhere: none is left over.
  for (const auto& pair : written) {
    EXPECT_NE(conditions.end(), std::find(conditions.begin(), conditions.end(), pair))
        << pair.first << "=" << pair.second;
  }
}

TEST_F(ProductExe, ManifestAsksForAdministratorAndPerMonitorAwareness) {
  // The manifest is read as text and checked by substring search, so attribute order and spacing
  // do not matter, but the exact quoting does.
  std::string manifest = Resource(MAKEINTRESOURCEW(24), 1);
  ASSERT_FALSE(manifest.empty());
  EXPECT_NE(std::string::npos, manifest.find("level=\"requireAdministrator\""));
  EXPECT_NE(std::string::npos, manifest.find(">PerMonitor<"));
  EXPECT_NE(std::string::npos, manifest.find(">true/pm<"));
  // Windows 7 is the newest version declared: Vista and 7 only.
  EXPECT_NE(std::string::npos, manifest.find("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"));
  const char* newer[] = {"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   // 8
                         "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",   // 8.1
                         "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"};  // 10 and 11
  // The search covers the whole manifest text, so one of these ids anywhere in it, even inside an
  // XML comment, fails the test.
  for (const char* id : newer) EXPECT_EQ(std::string::npos, manifest.find(id)) << id;
}

TEST_F(ProductExe, IsA32BitGuiProgram) {
  std::string image = test_files::ReadAll(test_paths::kProductExe);
  ASSERT_GT(image.size(), 0x200u);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  ASSERT_EQ(IMAGE_DOS_SIGNATURE, dos->e_magic);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
  // The machine field and the optional-header magic together identify a 32-bit x86 image. The GUI
  // subsystem means no console window is opened when the exe starts.
  EXPECT_EQ(IMAGE_FILE_MACHINE_I386, nt->FileHeader.Machine);
  EXPECT_EQ(IMAGE_NT_OPTIONAL_HDR32_MAGIC, nt->OptionalHeader.Magic);
  EXPECT_EQ(IMAGE_SUBSYSTEM_WINDOWS_GUI, nt->OptionalHeader.Subsystem);
}

// Names of the DLLs in the import table (and the delay-load table) of a PE32 image.
std::vector<std::string> ImportedDlls(const std::string& image) {
  std::vector<std::string> names;
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
  auto sections = IMAGE_FIRST_SECTION(nt);
  // Maps an RVA to a file offset through the section whose range [VirtualAddress, VirtualAddress +
  // SizeOfRawData) holds it. For example, a section at RVA 0x1000 with raw data at file offset
  // 0x400 turns RVA 0x1234 into 0x634. When no section holds the RVA it returns 0, which name_at
  // turns into "?".
  auto to_offset = [&](DWORD rva) -> size_t {
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const IMAGE_SECTION_HEADER& s = sections[i];
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
        return rva - s.VirtualAddress + s.PointerToRawData;
    }
    return 0;
  };
  auto name_at = [&](DWORD rva) {
    size_t offset = to_offset(rva);
    return offset ? std::string(image.c_str() + offset) : std::string("?");
  };
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress) {
    auto desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() +
                                                                 to_offset(imports.VirtualAddress));
    // The descriptor array ends at the first entry whose Name is zero.
    for (; desc->Name; ++desc) names.push_back(name_at(desc->Name));
  }
  const IMAGE_DATA_DIRECTORY& delayed =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
  if (delayed.VirtualAddress) {
    auto desc = reinterpret_cast<const IMAGE_DELAYLOAD_DESCRIPTOR*>(
        image.data() + to_offset(delayed.VirtualAddress));
    // Because of the "delay:" prefix, a delay-loaded name never equals an entry of the known list
    // in the test below.
    for (; desc->DllNameRVA; ++desc) names.push_back("delay:" + name_at(desc->DllNameRVA));
  }
  return names;
}

// The worker runs elevated from a user-writable folder: every DLL it imports
// must be one that Windows only ever loads from the system folder.
TEST(ProductExeImports, NameOnlyKnownDlls) {
  const char* known[] = {"kernel32.dll", "user32.dll",  "gdi32.dll",  "advapi32.dll",
                         "shell32.dll",  "shlwapi.dll", "ole32.dll",  "oleaut32.dll",
                         "ws2_32.dll",   "psapi.dll",   "msvcrt.dll", "ntdll.dll"};
  std::vector<std::string> dlls = ImportedDlls(test_files::ReadAll(test_paths::kProductExe));
  // An empty list would pass the loop below without any check, so it is rejected first.
  ASSERT_FALSE(dlls.empty());
  for (std::string dll : dlls) {
    // The import name is lowered here and the known names are written in lowercase, so the
    // comparison ignores case.
    for (char& c : dll) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    bool ok = false;
    for (const char* k : known) ok = ok || dll == k;
    EXPECT_TRUE(ok) << "imports " << dll;
  }
}

TEST(ProductExeVersion, NamesTheMakerAndTheProgram) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(test_paths::kProductExe, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(test_paths::kProductExe, 0, size, data.data()));
  // Reads one string from a fixed StringFileInfo block. A missing key yields an empty string,
  // which fails the EXPECT_EQ instead of dereferencing null. The value is read up to its
  // terminator, and len is not used.
  auto value = [&data](const wchar_t* name) {
    std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
    wchar_t* text = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&text), &len))
      return std::wstring();
    return std::wstring(text);
  };
  EXPECT_EQ(L"Norvane", value(L"CompanyName"));
  EXPECT_EQ(L"Kivo uninstaller", value(L"FileDescription"));
  EXPECT_EQ(L"kivo_uninstall.exe", value(L"OriginalFilename"));
}

}  // namespace
