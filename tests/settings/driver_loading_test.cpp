// D_ISISLoadDriver and D_ISISUnloadDriver through the shipped library: each
// path with the exact toolkit calls and driver messages, and the state it
// leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "isisacq.h"
#include "table_driver.h"
#include "toolkit_trace.h"

namespace settings_test {
namespace {

constexpr const char *kScanner = "Load Scanner";

class LoadTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(D_IsISISAvailable(), 1);
    ASSERT_EQ(IsisRegisterDriver(kScanner, TableDriverProc, &driver), 1);
    IsisSetCurrentScanner(kScanner);
    IsisClearScripts();
    StartTrace();
  }
  void TearDown() override {
    IsisClearScripts();
    IsisSetCurrentScanner(nullptr);
    D_ISISUnloadDriver();
    IsisUnregisterDriver(kScanner);
  }
  TableDriver driver = TableDriver::Typical();
};

struct LoadCase {
  const char *name;
  bool byName;        // the scanner's name, or null for the current choice
  int32_t nameStatus; // scripted PixDrvGetScanName, when no name is given
  int32_t openStatus;
  int32_t initStatus;
  int32_t restoreStatus;
  int32_t result;
  std::vector<Event> events;
};

const std::vector<Event> kLoaded = {Call("PixDrvLoad"), Call("PixDrvInitialize"),
                                    Msg(MSG_RESTORE_SETTINGS, 0, 0)};

const LoadCase kLoadCases[] = {
    {"ByNameRestoresAndRefreshes", true, 0, 0, 0, 0, RC_SUCCESS, Then(kLoaded, RefreshReads())},
    {"CurrentChoice", false, 0, 0, 0, 0, RC_SUCCESS,
     Then({Call("PixDrvGetScanName")}, Then(kLoaded, RefreshReads()))},
    {"CurrentChoiceOtherNameStatusGoesOn", false, -7, 0, 0, 0, RC_SUCCESS,
     Then({Call("PixDrvGetScanName")}, Then(kLoaded, RefreshReads()))},
    {"RestoreRefusedLoadsWithoutRefresh", true, 0, 0, 0, -1, RC_SUCCESS, kLoaded},
    {"CurrentChoiceCancelled",
     false,
     DRV_CANCELLED,
     0,
     0,
     0,
     RC_CANCELLED,
     {Call("PixDrvGetScanName")}},
    {"CurrentChoiceNoScanner",
     false,
     DRV_NO_SCANNER,
     0,
     0,
     0,
     RC_NO_SCANNER,
     {Call("PixDrvGetScanName")}},
    {"LoadRefusedIsReleased",
     true,
     0,
     1,
     0,
     0,
     RC_DRIVER_NOT_LOADED,
     {Call("PixDrvLoad"), Call("PixDrvUnload")}},
    {"LoadFailedIsNotReleased", true, 0, -1, 0, 0, RC_DRIVER_NOT_LOADED, {Call("PixDrvLoad")}},
    {"InitialiseFailedIsReleased",
     true,
     0,
     0,
     -1,
     0,
     RC_DRIVER_NOT_LOADED,
     {Call("PixDrvLoad"), Call("PixDrvInitialize"), Call("PixDrvUnload")}},
};

void PrintTo(const LoadCase &c, std::ostream *out) { *out << c.name; }

class LoadCaseTest : public LoadTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadCaseTest, CallsMessagesAndResult) {
  const LoadCase &c = GetParam();
  driver.openStatus = c.openStatus;
  driver.initStatus = c.initStatus;
  driver.restoreStatus = c.restoreStatus;
  if (!c.byName) {
    IsisScriptGetScanName(c.nameStatus, kScanner);
  }
  EXPECT_EQ(D_ISISLoadDriver(c.byName ? kScanner : nullptr), c.result);
  EXPECT_EQ(TracedEvents(kScanner), c.events);

  // Loaded exactly when the load succeeded: unloading tells.
  StartTrace();
  if (c.result == RC_SUCCESS) {
    EXPECT_EQ(D_ISISUnloadDriver(), RC_SUCCESS);
    const std::vector<Event> unload = {Msg(MSG_STORE_SETTINGS, 0, 0), Call("PixDrvUnload")};
    EXPECT_EQ(TracedEvents(kScanner), unload);
  } else {
    EXPECT_EQ(D_ISISUnloadDriver(), RC_DRIVER_NOT_LOADED);
    EXPECT_EQ(IsisTraceCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Load, LoadCaseTest, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase> &info) {
                           return std::string(info.param.name);
                         });

// After a failed load a second attempt really loads: the refused record is
// not taken for a loaded one.
TEST_F(LoadTest, RetryAfterRefusedLoadLoads) {
  driver.openStatus = 1;
  ASSERT_EQ(D_ISISLoadDriver(kScanner), RC_DRIVER_NOT_LOADED);
  driver.openStatus = 0;
  StartTrace();
  EXPECT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
  EXPECT_EQ(TracedEvents(kScanner), Then(kLoaded, RefreshReads()));
}

// A loaded driver stays, whatever name is given, and the toolkit is not
// called.
TEST_F(LoadTest, SecondLoadKeepsTheLoadedDriver) {
  ASSERT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
  StartTrace();
  EXPECT_EQ(D_ISISLoadDriver("Another Scanner"), RC_SUCCESS);
  EXPECT_EQ(D_ISISLoadDriver(nullptr), RC_SUCCESS);
  EXPECT_EQ(IsisTraceCount(), 0);
}

TEST_F(LoadTest, SecondUnloadSendsNothing) {
  ASSERT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
  ASSERT_EQ(D_ISISUnloadDriver(), RC_SUCCESS);
  StartTrace();
  EXPECT_EQ(D_ISISUnloadDriver(), RC_DRIVER_NOT_LOADED);
  EXPECT_EQ(IsisTraceCount(), 0);
}

// A name that does not fit the 256-byte name buffer is refused before the
// toolkit hears of it; the longest that fits goes to PixDrvLoad.
TEST_F(LoadTest, OverLongNameIsRefusedUnsent) {
  const std::string tooLong(256, 'n');
  EXPECT_EQ(D_ISISLoadDriver(tooLong.c_str()), RC_INVALID_PARAMETER);
  EXPECT_EQ(IsisTraceCount(), 0);

  const std::string longest(255, 'n');
  EXPECT_EQ(D_ISISLoadDriver(longest.c_str()), RC_DRIVER_NOT_LOADED);
  IsisTraceEntry entry;
  ASSERT_GE(IsisTraceCount(), 1);
  ASSERT_EQ(IsisTraceRead(0, &entry), 1);
  EXPECT_STREQ(entry.target, "PixDrvLoad");
}

} // namespace
} // namespace settings_test
