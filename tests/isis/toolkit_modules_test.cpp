// Driver modules: found in the driver folder, listed after the profiles and
// before the in-process drivers, loaded by name through their entry point;
// files that are no module are passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "isis_test_control.h"
#include "toolkit_calls.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Listed() {
  std::vector<std::string> names;
  char name[256];
  // The list has no count to ask for: the index rises until IsisScannerName answers 0.
  for (int32_t i = 0; IsisScannerName(i, name); ++i) {
    names.emplace_back(name);
  }
  return names;
}

class ToolkitModulesTest : public testing::Test {
protected:
  void SetUp() override {
    // Beside the module, a file with the suffix that is no library.
    std::ofstream(fs::path(STAND_IN_MODULE_FOLDER) / (std::string("broken") + kSuffix))
        << "not a library";
    ASSERT_EQ(IsisSetDriverFolder(STAND_IN_MODULE_FOLDER), 1);
  }
  void TearDown() override {
    IsisSetDriverFolder(nullptr);
    // Some tests do not register these names; the result is ignored, so one TearDown serves them
    // all.
    IsisUnregisterDriver("Module Scanner A");
    IsisUnregisterDriver("In Process");
  }
#if defined(_WIN32)
  static constexpr const char *kSuffix = ".dll";
#else
  static constexpr const char *kSuffix = ".so";
#endif
};

// Answers 7 to whatever tag is asked and 0 to the other messages, so loading and unloading succeed
// without any state.
int32_t ISIS_CALL InProcessProc(void *, uint32_t message, IsisParam, IsisParam lparam) {
  if ((message & 0xFFFFu) == MSG_GET_TAG) {
    *reinterpret_cast<int32_t *>(lparam) = 7;
  }
  return 0;
}

TEST_F(ToolkitModulesTest, ListedAfterProfilesBeforeInProcessDrivers) {
  ASSERT_EQ(IsisRegisterDriver("In Process", InProcessProc, nullptr), 1);
  const std::vector<std::string> names = Listed();
  // A missing name gives the list's size, not an error.
  auto at = [&names](const char *name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  // Without this check a missing B would give the size, and the comparisons after it would say
  // little about the cause.
  ASSERT_LT(at("Module Scanner B"), static_cast<ptrdiff_t>(names.size()));
  EXPECT_EQ(at("Module Scanner A"), at("Module Scanner B") + 1); // the module's order
  EXPECT_EQ(at("Module Scanner Jammed"), at("Module Scanner A") + 1);
  EXPECT_EQ(at("In Process"), at("Module Scanner Jammed") + 1);
  EXPECT_EQ(names.front(), ISIS_BUILTIN_SCANNER_NAME);
  // The module also offers an empty name, which must not reach the list.
  EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0);

  char folder[4096];
  ASSERT_GT(IsisGetDriverFolder(folder, sizeof(folder)), 0);
  EXPECT_EQ(std::string(folder), STAND_IN_MODULE_FOLDER);
  // Another folder: the module's scanners are gone.
  IsisSetDriverFolder(nullptr);
  const std::vector<std::string> without = Listed();
  EXPECT_EQ(std::count(without.begin(), without.end(), "Module Scanner A"), 0);
}

TEST_F(ToolkitModulesTest, LoadsByNameThroughTheModule) {
  for (const auto &[name, width] :
       {std::pair<const char *, int32_t>{"Module Scanner A", 101}, {"Module Scanner B", 202}}) {
    PipeRecord driver{};
    ASSERT_EQ(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(name), &driver, 0), 0) << name;
    EXPECT_EQ(driver.loaded, 1);
    int32_t value = 0;
    EXPECT_EQ(
        driver.messageProc(driver.handle, MSG_GET_TAG, 256, reinterpret_cast<IsisParam>(&value)),
        0);
    EXPECT_EQ(value, width);
    EXPECT_EQ(PixDrvUnload(&driver), 0);
  }
}

TEST_F(ToolkitModulesTest, FailedOpenSaysWhy) {
  PipeRecord driver{};
  EXPECT_EQ(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>("Module Scanner Jammed"), &driver, 0),
            DRV_DRIVER_4437);
  EXPECT_EQ(driver.loaded, 0);
  char why[512];
  IsisLastLoadError(why, sizeof(why));
  // The text the module wrote into its open request must come through to the caller; other words
  // may surround it.
  EXPECT_NE(std::string(why).find("paper jam at open"), std::string::npos) << why;
}

// An in-process driver of the same name stands in for the module's.
TEST_F(ToolkitModulesTest, InProcessDriverOverridesAModuleScanner) {
  ASSERT_EQ(IsisRegisterDriver("Module Scanner A", InProcessProc, nullptr), 1);
  const std::vector<std::string> names = Listed();
  // The shared name is listed once, not once per source.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Module Scanner A"), 1);
  PipeRecord driver{};
  ASSERT_EQ(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>("Module Scanner A"), &driver, 0), 0);
  int32_t value = 0;
  driver.messageProc(driver.handle, MSG_GET_TAG, 256, reinterpret_cast<IsisParam>(&value));
  // 7 is the in-process answer; the module's scanner of this name would give 101.
  EXPECT_EQ(value, 7);
  PixDrvUnload(&driver);
}

} // namespace
