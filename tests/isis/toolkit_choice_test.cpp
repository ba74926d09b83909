// The scanner list and the scanner choice, scripted.
#include <gtest/gtest.h>

#include <fstream>

#include "toolkit_fixture.h"

#if defined(_WIN32)
#include <io.h>
#define TEST_ISATTY _isatty
#else
#include <unistd.h>
#define TEST_ISATTY isatty
#endif

namespace isis_test {
namespace {

// Starts from a known text, so that a call that writes no name shows up as "untouched".
std::string GetName(int32_t *status) {
  char name[256] = "untouched";
  *status = PixDrvGetScanName(nullptr, name);
  return name;
}

// Asks from index 0 upwards until the toolkit answers something other than 1. Starting at 0
// matters: it makes the toolkit take a new reading of the profile folder.
std::vector<std::string> ScannerNames() {
  std::vector<std::string> names;
  char name[256];
  for (int32_t i = 0; IsisScannerName(i, name) == 1; ++i) {
    names.push_back(name);
  }
  return names;
}

// Binary mode keeps the text byte for byte, without newline translation.
void WriteFile(const std::filesystem::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST_F(ToolkitTest, TheBuiltInScannerIsTheDefaultChoice) {
  int32_t status = 0;
  EXPECT_EQ(GetName(&status), ISIS_BUILTIN_SCANNER_NAME);
  EXPECT_EQ(status, 0);
}

// One scripted answer of PixDrvSetScanName: the status and name the script holds, and the name
// PixDrvGetScanName must report afterwards. A null name is a script without one.
struct ChoiceCase {
  const char *label;
  int32_t status;
  const char *name;
  const char *chosenAfter;
};

class ScriptedChoice : public ToolkitTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Each case starts from the built-in scanner, which the fixture restores. Status 0 moves the
// choice to the scripted name; the cancelled case and status 7 carry kTestScanner too, yet the
// choice must stay where it was.
TEST_P(ScriptedChoice, AnswersTheScriptAndChoosesOnlyOnSuccess) {
  const ChoiceCase &c = GetParam();
  IsisScriptChoice(c.status, c.name);
  EXPECT_EQ(PixDrvSetScanName(nullptr), c.status);
  int32_t status = 0;
  EXPECT_EQ(GetName(&status), c.chosenAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Toolkit, ScriptedChoice,
    ::testing::Values(ChoiceCase{"chosen", 0, kTestScanner, kTestScanner},
                      ChoiceCase{"cancelled", DRV_CANCELLED, kTestScanner,
                                 ISIS_BUILTIN_SCANNER_NAME},
                      ChoiceCase{"noScanner", DRV_NO_SCANNER, nullptr, ISIS_BUILTIN_SCANNER_NAME},
                      ChoiceCase{"otherStatus", 7, kTestScanner, ISIS_BUILTIN_SCANNER_NAME}),
    [](const auto &info) { return std::string(info.param.label); });

// Each call uses up one script, first in first out: the cancel answers the first call and the
// choice the second. The third call finds none left.
TEST_F(ToolkitTest, ScriptsAreTakenInOrderThenTheToolkitAsks) {
  IsisScriptChoice(DRV_CANCELLED, nullptr);
  IsisScriptChoice(0, kTestScanner);
  EXPECT_EQ(PixDrvSetScanName(nullptr), DRV_CANCELLED);
  EXPECT_EQ(PixDrvSetScanName(nullptr), 0);
  int32_t status = 0;
  EXPECT_EQ(GetName(&status), kTestScanner);
  // Run only when standard input is no terminal; with one, the toolkit would ask and the test
  // would wait for somebody to type.
  if (TEST_ISATTY(0) == 0) {
    // No terminal and no script: the choice stays and the answer is 0.
    EXPECT_EQ(PixDrvSetScanName(nullptr), 0);
    EXPECT_EQ(GetName(&status), kTestScanner);
  }
}

// Scripted answers replace status and name independently: 5 comes back together with a name, and a
// null name leaves the caller's buffer alone. Once both scripts are used, the third call reports
// the real choice again.
TEST_F(ToolkitTest, GetScanNameCanBeScripted) {
  IsisScriptGetScanName(DRV_NO_SCANNER, nullptr);
  IsisScriptGetScanName(5, "Scripted Name");
  int32_t status = 0;
  EXPECT_EQ(GetName(&status), "untouched"); // null writes nothing
  EXPECT_EQ(status, DRV_NO_SCANNER);
  EXPECT_EQ(GetName(&status), "Scripted Name");
  EXPECT_EQ(status, 5);
  EXPECT_EQ(GetName(&status), ISIS_BUILTIN_SCANNER_NAME);
  EXPECT_EQ(status, 0);
}

// An empty name is accepted as a choice but read back as DRV_NO_SCANNER, unlike null, which
// returns to the built-in scanner.
TEST_F(ToolkitTest, AnEmptyChoiceIsNoScanner) {
  ASSERT_EQ(IsisSetCurrentScanner(""), 1);
  int32_t status = 0;
  EXPECT_EQ(GetName(&status), "");
  EXPECT_EQ(status, DRV_NO_SCANNER);
  if (TEST_ISATTY(0) == 0) {
    // With nobody to ask, the answer depends on the standing choice: 0 when a scanner is chosen,
    // DRV_NO_SCANNER here where none is.
    EXPECT_EQ(PixDrvSetScanName(nullptr), DRV_NO_SCANNER);
  }
  // 256 characters plus the terminator would not fit the 256-byte name buffers used here, so the
  // name is refused.
  EXPECT_EQ(IsisSetCurrentScanner(std::string(256, 'n').c_str()), 0);
  EXPECT_EQ(IsisSetCurrentScanner(nullptr), 1);
  EXPECT_EQ(GetName(&status), ISIS_BUILTIN_SCANNER_NAME);
}

// Profiles come in order of file name, not of their names: a.json stands before b.json. A profile
// that cannot be parsed is still listed, under its file stem "a", while notes.txt is left out for
// its suffix.
TEST_F(ToolkitTest, ListsBuiltInThenProfilesThenInProcessDrivers) {
  WriteFile(folder_ / "profiles" / "b.json", R"({"name": "Profile B"})");
  WriteFile(folder_ / "profiles" / "a.json", R"({"name": )"); // broken: listed by file name
  WriteFile(folder_ / "profiles" / "notes.txt", "not a profile");
  const std::vector<std::string> expected = {ISIS_BUILTIN_SCANNER_NAME, "a", "Profile B",
                                             kTestScanner};
  EXPECT_EQ(ScannerNames(), expected);
  char name[256];
  // An index below the list and a missing buffer both answer 0, the same as the end of the list.
  EXPECT_EQ(IsisScannerName(-1, name), 0);
  EXPECT_EQ(IsisScannerName(0, nullptr), 0);

  // The broken profile fails to load, saying why.
  PipeRecord pipe{};
  EXPECT_LT(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>("a"), &pipe, 0), 0);
  EXPECT_EQ(pipe.loaded, 0u);
  char error[512];
  IsisLastLoadError(error, sizeof(error));
  EXPECT_NE(std::string(error).find("syntax error"), std::string::npos) << error;
}

// Index 0 fixes the list that later indexes are answered from, so a caller counting upwards
// neither skips nor repeats a name when the folder changes meanwhile.
TEST_F(ToolkitTest, AListFromIndexZeroIsOneReadingOfTheFolder) {
  WriteFile(folder_ / "profiles" / "b.json", R"({"name": "Profile B"})");
  WriteFile(folder_ / "profiles" / "c.json", R"({"name": "Profile C"})");
  char name[256];
  ASSERT_EQ(IsisScannerName(0, name), 1);
  // A profile that arrives now is not in the reading index 0 made...
  WriteFile(folder_ / "profiles" / "a.json", R"({"name": "Profile A"})");
  // The reading holds the built-in scanner, Profile B, Profile C and the test scanner at 0 to 3.
  // Had a.json been noticed, index 1 would be Profile A.
  ASSERT_EQ(IsisScannerName(1, name), 1);
  EXPECT_STREQ(name, "Profile B");
  ASSERT_EQ(IsisScannerName(3, name), 1);
  EXPECT_STREQ(name, kTestScanner);
  EXPECT_EQ(IsisScannerName(4, name), 0);
  // ...and is in the next one.
  EXPECT_EQ(ScannerNames(), (std::vector<std::string>{ISIS_BUILTIN_SCANNER_NAME, "Profile A",
                                                      "Profile B", "Profile C", kTestScanner}));
  // Registering a driver or changing the folder starts a new reading.
  ASSERT_EQ(IsisRegisterDriver("Late Scanner", ScriptDriverProc, &driver_), 1);
  // The folder now gives three profiles, so the built-in scanner, A, B, C and the test scanner
  // fill 0 to 4 and the late one is 5. No call with index 0 is needed first.
  ASSERT_EQ(IsisScannerName(5, name), 1);
  EXPECT_STREQ(name, "Late Scanner");
  EXPECT_EQ(IsisUnregisterDriver("Late Scanner"), 1);
  EXPECT_EQ(IsisScannerName(5, name), 0);
  std::filesystem::create_directories(folder_ / "other");
  ASSERT_EQ(IsisSetProfileFolder((folder_ / "other").string().c_str()), 1);
  // The new folder is empty, so the test scanner follows the built-in one directly.
  ASSERT_EQ(IsisScannerName(1, name), 1);
  EXPECT_STREQ(name, kTestScanner);
}

// The two files differ in their feeder value, which shows which one was loaded: b.json is written
// first, yet a.json must win.
TEST_F(ToolkitTest, ANameTwiceIsTheFirstProfileByFileName) {
  WriteFile(folder_ / "profiles" / "b.json", R"({"name": "Twin", "feeder": 2})");
  WriteFile(folder_ / "profiles" / "a.json", R"({"name": "Twin", "feeder": 1})");
  EXPECT_EQ(ScannerNames(),
            (std::vector<std::string>{ISIS_BUILTIN_SCANNER_NAME, "Twin", kTestScanner}));
  PipeRecord pipe{};
  ASSERT_EQ(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>("Twin"), &pipe, 0), 0);
  // The driver answers MSG_CANCEL_PAGES with the profile's feeder value here, 1 for a.json where
  // b.json would give 2.
  EXPECT_EQ(pipe.messageProc(pipe.handle, MSG_CANCEL_PAGES, 0, 0), 1) << "a.json's feeder";
  PixDrvUnload(&pipe);
}

// Names are bytes: a profile's name as its JSON text spells it in UTF-8, a
// file's stem as the file system gives it, and neither changed on the way.
TEST_F(ToolkitTest, NamesReachTheListAsTheirBytes) {
  // The raw string leaves the escape for the JSON reader to decode; U+00E9 then becomes the two
  // UTF-8 bytes C3 A9 expected below.
  WriteFile(folder_ / "profiles" / "u.json", R"({"name": "Scanner \u00e9"})");
  WriteFile(folder_ / "profiles" / "v.json", R"({"name": "Hidden\u0000Name"})");
#if !defined(_WIN32)
  // Only where file names are plain bytes; Windows would convert this name on the way to the file
  // system.
  WriteFile(folder_ / "profiles" / "caf\xe9.json", "{}");
#endif
  std::vector<std::string> expected = {ISIS_BUILTIN_SCANNER_NAME};
#if !defined(_WIN32)
  expected.push_back("caf\xe9"); // not UTF-8, kept as it is
#endif
  expected.push_back("Scanner \xc3\xa9");
  expected.push_back("v"); // a name with a NUL is refused; the file is listed by its stem
  expected.push_back(kTestScanner);
  EXPECT_EQ(ScannerNames(), expected);
}

// Both registrations use the same function and differ only in the data pointer, so the
// ScriptDriver that logs ISIS_DRIVER_OPEN shows which registration was used.
TEST_F(ToolkitTest, RegisteringReplacesByNameAndRefusesBadNames) {
  ScriptDriver other;
  EXPECT_EQ(IsisRegisterDriver(kTestScanner, ScriptDriverProc, &other), 1);
  // Still the built-in scanner and one test scanner: the second registration took the place of the
  // first.
  EXPECT_EQ(ScannerNames().size(), 2u);
  PipeRecord pipe{};
  ASSERT_EQ(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(kTestScanner), &pipe, 0), 0);
  EXPECT_EQ(other.messages, std::vector<uint32_t>{ISIS_DRIVER_OPEN});
  EXPECT_TRUE(driver_.messages.empty());
  PixDrvUnload(&pipe);

  EXPECT_EQ(IsisRegisterDriver(nullptr, ScriptDriverProc, nullptr), 0);
  EXPECT_EQ(IsisRegisterDriver("", ScriptDriverProc, nullptr), 0);
  EXPECT_EQ(IsisRegisterDriver(std::string(256, 'x').c_str(), ScriptDriverProc, nullptr), 0);
  EXPECT_EQ(IsisRegisterDriver("No Proc", nullptr, nullptr), 0);
  EXPECT_EQ(IsisUnregisterDriver("Never Registered"), 0);
  // An in-process driver can stand in for the built-in scanner.
  EXPECT_EQ(IsisRegisterDriver(ISIS_BUILTIN_SCANNER_NAME, ScriptDriverProc, &other), 1);
  // The replaced built-in scanner leaves the head of the list and appears among the in-process
  // drivers, after the test scanner registered before it.
  EXPECT_EQ(ScannerNames(), (std::vector<std::string>{kTestScanner, ISIS_BUILTIN_SCANNER_NAME}));
  // The fixture unregisters only kTestScanner, so this name has to be given back here or later
  // tests would find it replaced.
  EXPECT_EQ(IsisUnregisterDriver(ISIS_BUILTIN_SCANNER_NAME), 1);
}

TEST_F(ToolkitTest, FoldersFollowTheOverride) {
  char folder[4096];
  ASSERT_GT(IsisGetProfileFolder(folder, sizeof(folder)), 0);
  EXPECT_EQ(std::filesystem::path(folder), folder_ / "profiles");
  ASSERT_GT(IsisGetSettingsFolder(folder, sizeof(folder)), 0);
  EXPECT_EQ(std::filesystem::path(folder), folder_ / "settings");
  // A buffer too small for the path gives 0 instead of a shortened path.
  EXPECT_EQ(IsisGetSettingsFolder(folder, 2), 0);
  // Without an override or the environment: beside the toolkit.
  if (std::getenv(ISIS_ENV_PROFILES) == nullptr) {
    // Null drops the override. The check above is needed because the environment variable would
    // otherwise decide the folder.
    IsisSetProfileFolder(nullptr);
    ASSERT_GT(IsisGetProfileFolder(folder, sizeof(folder)), 0);
    EXPECT_EQ(std::filesystem::path(folder).filename(), "scanners");
  }
}

} // namespace
} // namespace isis_test
