// D_ISISSelect and D_ISISSetScanOptions: the toolkit calls and messages
// they make, what they copy, and their statuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "attached_library.h"
#include "isisacq.h"
#include "scan_context.h"
#include "table_driver.h"
#include "toolkit_trace.h"

namespace settings_test {
namespace {

// Runs D_ISISSelect against scripted toolkit answers and D_ISISSetScanOptions against a registered
// table driver. SelectTest gives each test known text in both name buffers, a real window, no
// leftover scripts and a new trace, so that every later difference comes from the call under test.
// A select case scripts its statuses, makes one call and compares status, traced calls and both
// copies of the name. ScanOptionsTest builds on that fixture and adds a driver, which a test loads
// itself through LoadDriver() when it needs one.
constexpr const char *kScanner = "Dialog Scanner";

class SelectTest : public testing::Test {
protected:
  void SetUp() override {
    context = FetchScanContext();
    ASSERT_NE(context, nullptr);
    std::strcpy(context->scannerName, "Before");
    // The filled buffer reads as a string of 299 x's, so even an empty name written into it shows
    // up as a change.
    std::memset(nameOut, 'x', sizeof(nameOut));
    nameOut[sizeof(nameOut) - 1] = '\0';
    window = MakeTestWindow();
    ASSERT_NE(window, nullptr);
    IsisClearScripts();
    StartTrace();
  }
  void TearDown() override {
    IsisClearScripts();
    DestroyTestWindow(window);
  }

  std::vector<Event> Calls() { return TracedEvents(""); }

  ScanContext *context = nullptr;
  HWND window = nullptr;
  // Room for the longest name used here, 255 characters and its terminator, with space to spare.
  char nameOut[300];
};

// Status of the script, and for a window whether a name is shown; what the
// call returns, which toolkit calls it makes and what it copies.
struct SelectCase {
  const char *name;
  bool withWindow;
  bool withBuffer;
  int32_t chooseStatus;    // scripted PixDrvSetScanName
  int32_t nameStatus;      // scripted PixDrvGetScanName
  const char *nameWritten; // what PixDrvGetScanName writes (null: nothing)
  int32_t result;
  std::vector<Event> calls;
  const char *nameOutAfter; // null: untouched
  const char *scannerNameAfter;
};

// These two lists stand above kSelectCases because its rows copy them during initialization, which
// runs in order of definition within one source file.
const std::vector<Event> kQuery = {Call("PixDrvGetScanName")};
// The choice comes first and the name is read only if it goes through; a cancelled choice or one
// without a scanner ends after the first call.
const std::vector<Event> kChoose = {Call("PixDrvSetScanName"), Call("PixDrvGetScanName")};

// A window of false with a buffer of true makes a query, which leaves scannerName at "Before"; the
// other three combinations make a choice, which replaces it on success. The status -7 is neither
// of the two that stop the call, so rows with it go on to RC_SUCCESS.
const SelectCase kSelectCases[] = {
    {"QueryOnlyReportsTheCurrentName", false, true, 0, 0, "Alpha", RC_SUCCESS, kQuery, "Alpha",
     "Before"},
    {"QueryOnlyCancelled", false, true, 0, DRV_CANCELLED, nullptr, RC_CANCELLED, kQuery, nullptr,
     "Before"},
    {"QueryOnlyNoScanner", false, true, 0, DRV_NO_SCANNER, nullptr, RC_NO_SCANNER, kQuery, nullptr,
     "Before"},
    {"QueryOnlyOtherStatusSucceeds", false, true, 0, -7, "Alpha", RC_SUCCESS, kQuery, "Alpha",
     "Before"},
    {"ChoiceWithWindow", true, true, 0, 0, "Beta", RC_SUCCESS, kChoose, "Beta", "Beta"},
    {"ChoiceWithoutWindowOrBuffer", false, false, 0, 0, "Beta", RC_SUCCESS, kChoose, nullptr,
     "Beta"},
    {"ChoiceWithWindowNoBuffer", true, false, 0, 0, "Beta", RC_SUCCESS, kChoose, nullptr, "Beta"},
    {"ChoiceCancelled",
     true,
     true,
     DRV_CANCELLED,
     0,
     "Beta",
     RC_CANCELLED,
     {Call("PixDrvSetScanName")},
     nullptr,
     "Before"},
    {"ChoiceNoScanner",
     false,
     false,
     DRV_NO_SCANNER,
     0,
     "Beta",
     RC_NO_SCANNER,
     {Call("PixDrvSetScanName")},
     nullptr,
     "Before"},
    {"ChoiceOtherStatusGoesOn", true, true, -7, 0, "Beta", RC_SUCCESS, kChoose, "Beta", "Beta"},
    {"NameAfterChoiceCancelled", true, true, 0, DRV_CANCELLED, nullptr, RC_CANCELLED, kChoose,
     nullptr, "Before"},
    {"NameAfterChoiceNoScanner", true, true, 0, DRV_NO_SCANNER, nullptr, RC_NO_SCANNER, kChoose,
     nullptr, "Before"},
    // A name status other than the two tested ones with no name written: an
    // empty name is copied.
    {"NameNotWrittenCopiesEmpty", true, true, 0, -7, nullptr, RC_SUCCESS, kChoose, "", ""},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const SelectCase &c, std::ostream *out) { *out << c.name; }

class SelectCaseTest : public SelectTest, public testing::WithParamInterface<SelectCase> {};

TEST_P(SelectCaseTest, CallsResultAndCopies) {
  const SelectCase &c = GetParam();
  // Only a buffer without a window asks for the current name. With neither of them the call still
  // makes a choice, as in ChoiceWithoutWindowOrBuffer.
  const bool queryOnly = !c.withWindow && c.withBuffer;
  if (!queryOnly) {
    IsisScriptChoice(c.chooseStatus, "Beta");
  }
  IsisScriptGetScanName(c.nameStatus, c.nameWritten);
  // Copied before the call, since nameOut itself may be overwritten; rows with a null nameOutAfter
  // compare against this copy.
  const std::string before = nameOut;
  EXPECT_EQ(D_ISISSelect(c.withWindow ? window : nullptr, c.withBuffer ? nameOut : nullptr),
            c.result);
  EXPECT_EQ(Calls(), c.calls);
  EXPECT_EQ(std::string(nameOut), c.nameOutAfter != nullptr ? c.nameOutAfter : before);
  EXPECT_STREQ(context->scannerName, c.scannerNameAfter);
}

INSTANTIATE_TEST_SUITE_P(Select, SelectCaseTest, testing::ValuesIn(kSelectCases),
                         [](const testing::TestParamInfo<SelectCase> &info) {
                           // GoogleTest requires these suffixes to be unique and made of letters,
                           // digits and underscores, which limits how new rows can be named.
                           return std::string(info.param.name);
                         });

// The toolkit's longest name (255 characters) reaches the caller whole and
// is cut at 254 characters in scannerName.
TEST_F(SelectTest, LongestNameIsCutOnlyInScannerName) {
  const std::string longest(255, 'n');
  IsisScriptChoice(0, "Beta");
  IsisScriptGetScanName(0, longest.c_str());
  ASSERT_EQ(D_ISISSelect(window, nameOut), RC_SUCCESS);
  EXPECT_EQ(std::string(nameOut), longest);
  EXPECT_EQ(std::string(context->scannerName), longest.substr(0, 254));
}

// Choosing a scanner leaves the driver that is loaded alone.
TEST_F(SelectTest, ChoiceLeavesTheLoadedDriver) {
  // The registration keeps the address of this local, so the test unregisters it before the
  // variable goes out of scope.
  TableDriver driver = TableDriver::Typical();
  ASSERT_EQ(IsisRegisterDriver(kScanner, TableDriverProc, &driver), 1);
  ASSERT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
  IsisScriptChoice(0, "Beta");
  IsisScriptGetScanName(0, "Beta");
  EXPECT_EQ(D_ISISSelect(window, nameOut), RC_SUCCESS);
  EXPECT_NE(context->driverPipe.loaded, 0u);
  EXPECT_EQ(D_ISISUnloadDriver(), RC_SUCCESS);
  IsisUnregisterDriver(kScanner);
}

// D_ISISSetScanOptions: the window test first, then the driver, then the
// dialog's status.
class ScanOptionsTest : public SelectTest {
protected:
  void LoadDriver() {
    ASSERT_EQ(IsisRegisterDriver(kScanner, TableDriverProc, &driver), 1);
    ASSERT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
    // Drops what registering and loading recorded, so the messages compared later are those of the
    // call under test.
    StartTrace();
  }
  // The driver is unloaded and unregistered before the base class destroys the window. The results
  // are not checked because NotAWindowComesBeforeNoDriver loads no driver at all.
  void TearDown() override {
    D_ISISUnloadDriver();
    IsisUnregisterDriver(kScanner);
    SelectTest::TearDown();
  }
  TableDriver driver = TableDriver::Typical();
};

TEST_F(ScanOptionsTest, NotAWindowComesBeforeNoDriver) {
  // A readable address that is no window. No driver is loaded either, so getting
  // RC_INVALID_PARAMETER instead of RC_DRIVER_NOT_LOADED shows which test runs first.
  int32_t notAWindow = 0;
  EXPECT_EQ(D_ISISSetScanOptions(&notAWindow), RC_INVALID_PARAMETER);
  EXPECT_EQ(D_ISISSetScanOptions(nullptr), RC_INVALID_PARAMETER);
  EXPECT_EQ(D_ISISSetScanOptions(window), RC_DRIVER_NOT_LOADED);
  EXPECT_EQ(IsisTraceCount(), 0);
}

TEST_F(ScanOptionsTest, DestroyedWindowIsRefusedWithDriverLoaded) {
  LoadDriver();
  // This handle was a window once and is not null, so refusing it takes a test of whether the
  // window still exists.
  HWND gone = MakeTestWindow();
  DestroyTestWindow(gone);
  EXPECT_EQ(D_ISISSetScanOptions(gone), RC_INVALID_PARAMETER);
  EXPECT_TRUE(TracedMessages(kScanner).empty());
}

struct DialogCase {
  int32_t status;
  int32_t result;
};

class DialogStatusTest : public ScanOptionsTest, public testing::WithParamInterface<DialogCase> {};

// One dialog message, no store and no refresh, whatever the answer; only
// DRV_CANCELLED is tested by name.
TEST_P(DialogStatusTest, OneDialogMessageAndTheMappedStatus) {
  driver.dialogStatus = GetParam().status;
  LoadDriver();
  EXPECT_EQ(D_ISISSetScanOptions(window), GetParam().result);
  // The window handle travels in wparam. Comparing the whole list also proves that no second
  // message follows.
  const std::vector<Event> expected = {
      Msg(MSG_SETTINGS_DIALOG, reinterpret_cast<uintptr_t>(window), 6)};
  EXPECT_EQ(TracedMessages(kScanner), expected);
  EXPECT_NE(context->driverPipe.loaded, 0u);
}

// DRV_NO_SCANNER has no status of its own here and ends as RC_DRIVER_ERROR, like the positive 5,
// whereas D_ISISSelect turns it into RC_NO_SCANNER.
INSTANTIATE_TEST_SUITE_P(ScanOptions, DialogStatusTest,
                         testing::Values(DialogCase{0, RC_SUCCESS},
                                         DialogCase{DRV_CANCELLED, RC_CANCELLED},
                                         DialogCase{DRV_NO_SCANNER, RC_DRIVER_ERROR},
                                         DialogCase{-4401, RC_FEEDER_EMPTY},
                                         DialogCase{DRV_OUTPUT_FAILED, RC_DRIVER_RANGE_4501_4517},
                                         DialogCase{5, RC_DRIVER_ERROR}));

} // namespace
} // namespace settings_test
