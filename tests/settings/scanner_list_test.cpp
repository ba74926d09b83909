// D_ISISGetScannerCount and D_ISISGetScannerInfo against our toolkit: every
// scanner it knows, in its order, with its kind and details, each loadable
// by the name listed; and the arguments refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "isisacq.h"
#include "table_driver.h"

namespace settings_test {
namespace {

// Registers a table driver beside the toolkit's other scanners, then reads the list back by count
// and index and loads each entry by its listed name. The fixture sets the driver folder before it
// registers its own driver, and List() turns the two calls into a vector that both tests start
// from. The built-in scanner is expected first and the registered one last, so the tests fix only
// a minimum length for what lies between.
constexpr const char *kProgramScanner = "Listed Program Scanner";

struct Listed {
  std::string name;
  int32_t kind;
  std::string details;
};

class ScannerListTest : public testing::Test {
protected:
  void SetUp() override {
    // No driver modules: the SANE bridge would ask the system's devices.
    emptyFolder = std::filesystem::temp_directory_path() / "isisacq-no-drivers";
    std::filesystem::create_directories(emptyFolder);
    ASSERT_EQ(IsisSetDriverFolder(emptyFolder.string().c_str()), 1);
    driver = TableDriver::Typical();
    ASSERT_EQ(IsisRegisterDriver(kProgramScanner, TableDriverProc, &driver), 1);
  }
  void TearDown() override {
    // The registration holds the address of the driver member, so it has to end before the fixture
    // is destroyed. Unloading goes first so that the driver is no longer in use by then.
    D_ISISUnloadDriver();
    IsisUnregisterDriver(kProgramScanner);
    IsisSetDriverFolder(nullptr);
  }
  std::vector<Listed> List() {
    // Starting at -1 makes the loop below run zero times if the call fails without writing, and
    // the list comes back empty.
    int32_t count = -1;
    EXPECT_EQ(D_ISISGetScannerCount(&count), RC_SUCCESS);
    std::vector<Listed> listed;
    for (int32_t i = 0; i < count; ++i) {
      char name[ISISACQ_NAME_SIZE];
      char details[ISISACQ_NAME_SIZE];
      int32_t kind = -1;
      EXPECT_EQ(D_ISISGetScannerInfo(i, name, &kind, details), RC_SUCCESS) << i;
      listed.push_back({name, kind, details});
    }
    return listed;
  }
  std::filesystem::path emptyFolder;
  TableDriver driver;
};

TEST_F(ScannerListTest, NamesEveryScannerWithItsKindAndEachLoads) {
  const std::vector<Listed> listed = List();
  // Fatal on failure, because front() and back() on an empty vector are undefined.
  ASSERT_GE(listed.size(), 3u) << "built-in, the example profile, the program's driver";
  EXPECT_EQ(listed.front().name, "Virtual Scanner");
  EXPECT_EQ(listed.front().kind, ISISACQ_SCANNER_KIND_BUILTIN);
  EXPECT_EQ(listed.back().name, kProgramScanner);
  EXPECT_EQ(listed.back().kind, ISISACQ_SCANNER_KIND_PROGRAM);
  bool profile = false;
  for (const Listed &entry : listed) {
    if (entry.kind == ISISACQ_SCANNER_KIND_PROFILE) {
      profile = true;
      EXPECT_TRUE(std::filesystem::exists(entry.details)) << entry.name << ": " << entry.details;
    }
    EXPECT_EQ(D_ISISLoadDriver(entry.name.c_str()), RC_SUCCESS) << entry.name;
    EXPECT_EQ(D_ISISUnloadDriver(), RC_SUCCESS) << entry.name;
  }
  EXPECT_TRUE(profile) << "the profile folder's scanner is listed";
}

TEST_F(ScannerListTest, RefusesWhatItCannotAnswer) {
  const size_t count = List().size();
  char name[ISISACQ_NAME_SIZE];
  EXPECT_EQ(D_ISISGetScannerCount(nullptr), RC_INVALID_PARAMETER);
  EXPECT_EQ(D_ISISGetScannerInfo(0, nullptr, nullptr, nullptr), RC_INVALID_PARAMETER);
  EXPECT_EQ(D_ISISGetScannerInfo(-1, name, nullptr, nullptr), RC_INVALID_PARAMETER);
  // The count is the first index past the end: with 3 scanners the last valid index is 2, and 3 is
  // refused.
  EXPECT_EQ(D_ISISGetScannerInfo(int32_t(count), name, nullptr, nullptr), RC_INVALID_PARAMETER);
  // Kind and details are optional.
  EXPECT_EQ(D_ISISGetScannerInfo(0, name, nullptr, nullptr), RC_SUCCESS);
  EXPECT_STREQ(name, "Virtual Scanner");
}

} // namespace
} // namespace settings_test
