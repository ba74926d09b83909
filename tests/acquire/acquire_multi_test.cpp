// D_ISISAcquireMulti through the shipped library and our toolkit: the order
// of its checks, and every row of its failure table with the exact toolkit
// calls and driver messages, the callback's view and the early stop. These
// paths write no files (see acquire_files_test.cpp for those).
#include <string>
#include <thread>
#include <vector>

#include "acquire_fixture.h"
#include "page_recorder.h"
#include "toolkit_trace.h"

namespace acquire_test {
namespace {

void *const kWindow = reinterpret_cast<void *>(0x4321);
constexpr int32_t kUntouched = -31337;
// The longest file name, terminator not counted.
constexpr size_t kNameLimit = 259;

const std::vector<Event> kElementUp = {Call("PixDrvLoad"), Call("PixDrvInitialize"),
                                       Msg(MSG_ATTACH_ELEMENT, kPointer, 0)};
const std::vector<Event> kElementDown = {Msg(MSG_ATTACH_ELEMENT, 0, 0), Call("PixDrvUnload")};
const Event kCompressionRead = Msg(MSG_GET_TAG, 259);
const Event kFeederRead = Msg(MSG_GET_TAG, 1283);
const Event kNext = Msg(MSG_NEXT_PAGE, 1);
const Event kZone = Call("PixRunZone");
const std::vector<Event> kDialog = {Msg(MSG_SETTINGS_DIALOG, 0x4321, 6),
                                    Msg(MSG_STORE_SETTINGS, 0, 0)};

std::vector<Event> Batch(const std::vector<Event> &loop) {
  return Then(Then(Then(kElementUp, {kCompressionRead, kFeederRead}), loop), kElementDown);
}

class MultiTest : public AcquireTest {
protected:
  int32_t pagesOut = kUntouched;
  PageRecorder recorder;
};

// ---- Order of checks ------------------------------------------------------

struct CheckCase {
  const char *name;
  bool loaded;
  const char *fileName;
  uint32_t flags;
  int32_t singleFile;
  int32_t dialogStatus;
  int32_t result;
  std::vector<Event> events;
};
void PrintTo(const CheckCase &c, std::ostream *out) { *out << c.name; }

const std::string kTooLong(kNameLimit + 1, 'n');
// Fits alone, but not once page 1's four digits are added.
const std::string kNoRoomForDigits = std::string(kNameLimit - 4 - 3, 'n') + ".tif";

const CheckCase kCheckCases[] = {
    {"NoDriverFirst", false, nullptr, ACQ_SHOW_SETTINGS, 0, 0, RC_DRIVER_NOT_LOADED, {}},
    {"NullNameBeforeDialog", true, nullptr, ACQ_SHOW_SETTINGS, 0, 0, RC_INVALID_PARAMETER, {}},
    {"NullNameInOneFile", true, nullptr, 0, 1, 0, RC_INVALID_PARAMETER, {}},
    {"NameTooLong", true, kTooLong.c_str(), ACQ_SHOW_SETTINGS, 1, 0, RC_INVALID_PARAMETER, {}},
    {"NumberedNameTooLong",
     true,
     kNoRoomForDigits.c_str(),
     ACQ_SHOW_SETTINGS,
     0,
     0,
     RC_INVALID_PARAMETER,
     {}},
    {"DialogCancelledLoadsNothing",
     true,
     nullptr,
     ACQ_SHOW_SETTINGS | ACQ_NO_FILE_OUTPUT,
     0,
     DRV_CANCELLED,
     RC_CANCELLED,
     {Msg(MSG_SETTINGS_DIALOG, 0x4321, 6)}},
    // Without file output the name is not read, however long.
    {"NoFileOutputIgnoresName",
     true,
     kTooLong.c_str(),
     ACQ_SHOW_SETTINGS | ACQ_NO_FILE_OUTPUT,
     0,
     DRV_CANCELLED,
     RC_CANCELLED,
     {Msg(MSG_SETTINGS_DIALOG, 0x4321, 6)}},
};

class MultiCheckTest : public MultiTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(MultiCheckTest, RefusedBeforeAnythingIsLoaded) {
  const CheckCase &c = GetParam();
  driver.pages = {MakePage(8, 1, 3, 3, 1)};
  driver.dialogStatus = c.dialogStatus;
  if (c.loaded) {
    Load();
  }
  StartTrace();
  EXPECT_EQ(D_ISISAcquireMulti(kWindow, c.fileName, c.flags, FILE_FORMAT_AUTO, c.singleFile,
                               &pagesOut, RecordPage, reinterpret_cast<intptr_t>(&recorder)),
            c.result);
  EXPECT_EQ(Events(), c.events);
  EXPECT_TRUE(recorder.numbers.empty());
  EXPECT_EQ(pagesOut, kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Checks, MultiCheckTest, testing::ValuesIn(kCheckCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Paths of a batch -----------------------------------------------------

struct FlowCase {
  const char *name = "";
  int32_t pages = 0;
  uint32_t flags = ACQ_NO_FILE_OUTPUT;
  uint32_t feederTag = ISIS_FEED_HAS_FEEDER;
  int32_t compression = 1;
  bool answersCompression = true;
  int32_t format = FILE_FORMAT_AUTO;
  std::map<int32_t, int32_t> nextPageStatuses;
  std::map<size_t, int32_t> zoneBeginFailures;
  std::map<int32_t, int32_t> answers; // callback answers by page number
  int32_t tag1293 = 0;
  const char *fault = nullptr; // imaging operation failing at its faultCall-th call
  int32_t faultCall = 1;
  int32_t result = RC_SUCCESS;
  std::vector<Event> events;
  std::vector<int32_t> callbackPages;
  int32_t pagesOut = kUntouched;
};
void PrintTo(const FlowCase &c, std::ostream *out) { *out << c.name; }

FlowCase Case(const char *name, int32_t pages, uint32_t flags = ACQ_NO_FILE_OUTPUT) {
  FlowCase c;
  c.name = name;
  c.pages = pages;
  c.flags = flags;
  return c;
}

std::vector<FlowCase> FlowCases() {
  std::vector<FlowCase> cases;
  FlowCase c;

  c = Case("FeederRunsDry", 3);
  c.events = Batch({kNext, kZone, kNext, kZone, kNext, kZone, kNext});
  c.callbackPages = {1, 2, 3};
  cases.push_back(c);

  c = Case("DialogFirst", 1, ACQ_NO_FILE_OUTPUT | ACQ_SHOW_SETTINGS);
  c.events = Then(kDialog, Batch({kNext, kZone, kNext}));
  c.callbackPages = {1};
  cases.push_back(c);

  c = Case("WithoutFeederOneZoneFirst", 2);
  c.feederTag = 0;
  c.events = Batch({kZone, kNext, kZone, kNext});
  c.callbackPages = {1, 2};
  cases.push_back(c);

  c = Case("FeederEmptyAtStart", 0);
  c.result = RC_FEEDER_EMPTY;
  c.events = Batch({kNext});
  cases.push_back(c);

  c = Case("FormatNotAcceptedForCompression", 2);
  c.compression = 4;
  c.format = 0;
  c.result = RC_INVALID_FORMAT;
  c.events = Then(Then(kElementUp, {kCompressionRead}), kElementDown);
  cases.push_back(c);

  c = Case("CompressionWithoutFormat", 2);
  c.compression = 7;
  c.result = RC_INVALID_FORMAT;
  c.events = Then(Then(kElementUp, {kCompressionRead}), kElementDown);
  cases.push_back(c);

  c = Case("NextPageFailsInLoop", 3);
  c.nextPageStatuses = {{1, -4426}};
  c.result = RC_DRIVER_4426;
  c.events = Batch({kNext, kZone, kNext});
  c.callbackPages = {1};
  cases.push_back(c);

  c = Case("LastNextPagePositive", 1);
  c.nextPageStatuses = {{1, 3}};
  c.result = RC_DRIVER_ERROR;
  c.events = Batch({kNext, kZone, kNext});
  c.callbackPages = {1};
  cases.push_back(c);

  // The feed check's own answer is not looked at.
  c = Case("FeedCheckStatusIgnored", 1);
  c.nextPageStatuses = {{0, -4426}};
  c.events = Batch({kNext, kZone, kNext});
  c.callbackPages = {1};
  cases.push_back(c);

  c = Case("ZoneFailsMidBatch", 3);
  c.zoneBeginFailures = {{1, DRV_FEEDER_EMPTY}};
  c.result = RC_FEEDER_EMPTY;
  c.events = Batch({kNext, kZone, kNext, kZone});
  c.callbackPages = {1};
  cases.push_back(c);

  // The element's own failure wins over the zone's status.
  c = Case("ElementFailsMidBatch", 3);
  c.fault = "KernelCreateBitmap";
  c.faultCall = 2;
  c.result = IMG_ERR_INJECTED;
  c.events = Batch({kNext, kZone, kNext, kZone});
  c.callbackPages = {1};
  cases.push_back(c);

  c = Case("PageBufferUnavailable", 2);
  c.fault = "KernelMemAlloc";
  c.result = RC_NO_MEMORY;
  c.events = Batch({kNext, kZone});
  cases.push_back(c);

  c = Case("CallbackStopsWithZero", 3);
  c.answers = {{2, 0}};
  c.result = 0;
  c.events = Batch({kNext, kZone, kNext, kZone});
  c.callbackPages = {1, 2};
  cases.push_back(c);

  c = Case("CallbackStopsWithMinusFive", 3);
  c.answers = {{1, -5}};
  c.result = -5;
  c.events = Batch({kNext, kZone});
  c.callbackPages = {1};
  cases.push_back(c);

  c = Case("EarlyStopCancelsWaitingPages", 4);
  c.tag1293 = 1;
  c.answers = {{1, -5}};
  c.result = -5;
  c.events = Batch({kNext, kZone, Msg(MSG_SET_TAG, 1293, 0), Msg(MSG_CANCEL_PAGES, 0, 0)});
  c.callbackPages = {1};
  c.pagesOut = 3;
  cases.push_back(c);

  c = Case("EarlyStopWithZeroCancelsToo", 2);
  c.tag1293 = 1;
  c.answers = {{1, 0}};
  c.result = 0;
  c.events = Batch({kNext, kZone, Msg(MSG_SET_TAG, 1293, 0), Msg(MSG_CANCEL_PAGES, 0, 0)});
  c.callbackPages = {1};
  c.pagesOut = 1;
  cases.push_back(c);

  c = Case("CallbackAboveOneGoesOn", 2);
  c.answers = {{1, 7}};
  c.events = Batch({kNext, kZone, kNext, kZone, kNext});
  c.callbackPages = {1, 2};
  cases.push_back(c);
  return cases;
}

class MultiFlowTest : public MultiTest, public testing::WithParamInterface<FlowCase> {};

TEST_P(MultiFlowTest, CallsResultAndPages) {
  const FlowCase &c = GetParam();
  for (int32_t i = 0; i < c.pages; ++i) {
    driver.pages.push_back(MakePage(i % 2 == 0 ? 8 : 24, i % 2 == 0 ? 1 : 5000, 13, 9, i + 1));
  }
  driver.feederTag = c.feederTag;
  driver.compression = c.compression;
  driver.answersCompression = c.answersCompression;
  driver.nextPageStatuses = c.nextPageStatuses;
  driver.zoneBeginFailures = c.zoneBeginFailures;
  driver.tag1293 = c.tag1293;
  Load();
  const std::vector<TestPage> pages = driver.pages;
  recorder.pages = &pages;
  recorder.answers = c.answers;
  if (c.fault != nullptr) {
    ImagingFailCall(c.fault, c.faultCall, IMG_ERR_INJECTED);
  }
  EXPECT_EQ(D_ISISAcquireMulti(kWindow, nullptr, c.flags, c.format, 0, &pagesOut, RecordPage,
                               reinterpret_cast<intptr_t>(&recorder)),
            c.result);
  EXPECT_EQ(Events(), c.events);
  EXPECT_EQ(recorder.numbers, c.callbackPages);
  for (size_t i = 0; i < recorder.bitmaps.size(); ++i) {
    EXPECT_EQ(recorder.bitmaps[i], "") << "page " << i + 1;
    EXPECT_EQ(recorder.names[i], "") << "page " << i + 1;
  }
  EXPECT_EQ(pagesOut, c.pagesOut);
  // A page the callback stopped at stays whole with the caller.
  const bool stopped = c.result < 1 && !recorder.numbers.empty() &&
                       recorder.answers.count(recorder.numbers.back()) != 0;
  EXPECT_EQ(recorder.ReleaseKept(), stopped);
  const bool stoppedWithCancel = c.pagesOut != kUntouched;
  EXPECT_EQ(driver.tag1293, stoppedWithCancel ? 0 : c.tag1293);
  // The batch sets no tag except 1293 on an early stop.
  EXPECT_EQ(driver.tagSets.size(), stoppedWithCancel ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, MultiFlowTest, testing::ValuesIn(FlowCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The page callback runs inside the batch: calls that would load, unload or
// acquire are refused with RC_BUSY and change nothing, tags stay usable, and
// the batch goes on with every page.
struct Reentry {
  PageRecorder recorder;
  std::vector<std::vector<int32_t>> results; // per page
};

int32_t ISISACQ_CALL CallBackIn(ToolkitBitmap *bitmap, int32_t pageNumber, const char *fileName,
                                intptr_t userData) {
  auto *reentry = reinterpret_cast<Reentry *>(userData);
  reentry->results.push_back(CallBackIntoTheLibrary());
  return RecordPage(bitmap, pageNumber, fileName, reinterpret_cast<intptr_t>(&reentry->recorder));
}

TEST_F(MultiTest, CallbackCannotPullTheDriverOrThePageAway) {
  driver.pages = {MakePage(8, 1, 6, 4, 1), MakePage(24, 2, 5, 3, 2)};
  Load();
  const std::vector<TestPage> pages = driver.pages;
  Reentry reentry;
  reentry.recorder.pages = &pages;
  EXPECT_EQ(D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, nullptr,
                               CallBackIn, reinterpret_cast<intptr_t>(&reentry)),
            RC_SUCCESS);
  EXPECT_EQ(reentry.recorder.bitmaps, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(reentry.results, (std::vector<std::vector<int32_t>>{kCalledBackIn, kCalledBackIn}));
  EXPECT_EQ(driver.zones, 2) << "no nested zone ran";
  // Once the batch has returned, the thread's calls work again.
  EXPECT_EQ(D_ISISUnloadDriver(), RC_SUCCESS);
  EXPECT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
}

// An early stop clears the snapshot's tag 1293 too: a second stop in the
// same load cancels nothing.
TEST_F(MultiTest, EarlyStopClearsTag1293ForTheNextBatch) {
  for (int32_t i = 0; i < 6; ++i) {
    driver.pages.push_back(MakePage(8, 1, 4, 4, i));
  }
  driver.tag1293 = 1;
  Load();
  recorder.answers = {{1, 0}};
  ASSERT_EQ(D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, &pagesOut,
                               RecordPage, reinterpret_cast<intptr_t>(&recorder)),
            0);
  EXPECT_EQ(pagesOut, 5);
  EXPECT_TRUE(recorder.ReleaseKept());
  driver.next = 2; // pages waiting again
  pagesOut = kUntouched;
  EXPECT_EQ(D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, &pagesOut,
                               RecordPage, reinterpret_cast<intptr_t>(&recorder)),
            0);
  EXPECT_EQ(pagesOut, kUntouched);
  EXPECT_TRUE(recorder.ReleaseKept());
  int32_t tag1293 = kUntouched;
  EXPECT_EQ(D_ISISGetTagShort(1293, &tag1293), RC_SUCCESS);
  EXPECT_EQ(tag1293, 0);
}

// A driver that never answers the compression leaves the snapshot's entry
// at its initial TAG_VALUE_DEFAULT, which has no file format. A fresh thread
// has a fresh snapshot.
TEST_F(MultiTest, CompressionNeverAnsweredHasNoFormat) {
  driver.pages = {MakePage(8, 1, 5, 5, 1)};
  driver.answersCompression = false;
  ASSERT_EQ(IsisRegisterDriver(kScanner, PageDriverProc, &driver), 1);
  int32_t result = 0;
  std::vector<Event> events;
  std::thread([&] {
    if (D_ISISLoadDriver(kScanner) != RC_SUCCESS) {
      return;
    }
    StartTrace();
    result = D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, nullptr,
                                RecordPage, reinterpret_cast<intptr_t>(&recorder));
    events = Events();
    D_ISISUnloadDriver();
  }).join();
  EXPECT_EQ(result, RC_INVALID_FORMAT);
  EXPECT_EQ(events, Then(Then(kElementUp, {kCompressionRead}), kElementDown));
  EXPECT_TRUE(recorder.numbers.empty());
}

// A zone that ends with a positive status neither ends nor fails the batch;
// the callback sees a page without storage for it.
TEST_F(MultiTest, PositiveZoneStatusGoesOn) {
  driver.pages = {MakePage(8, 1, 5, 5, 1), MakePage(8, 1, 5, 5, 2)};
  driver.zoneBeginFailures = {{0, 7}};
  Load();
  const std::vector<TestPage> pages = driver.pages;
  recorder.pages = &pages;
  EXPECT_EQ(D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, nullptr,
                               RecordPage, reinterpret_cast<intptr_t>(&recorder)),
            RC_SUCCESS);
  EXPECT_EQ(recorder.numbers, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(recorder.bitmaps, (std::vector<std::string>{"", ""})) << "a warning: page 1 is scanned";
}

// Without a callback every page goes through, and each page's storage is
// freed before the next; with one, the storage held while it runs is one
// page's, however long the batch.
TEST_F(MultiTest, OnePageHeldAtATime) {
  for (int32_t i = 0; i < 12; ++i) {
    driver.pages.push_back(MakePage(24, 2, 40, 30, i));
  }
  Load();
  const std::vector<TestPage> pages = driver.pages;
  recorder.pages = &pages;
  ASSERT_EQ(D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, nullptr,
                               RecordPage, reinterpret_cast<intptr_t>(&recorder)),
            RC_SUCCESS);
  ASSERT_EQ(recorder.outstanding.size(), 12u);
  for (int64_t held : recorder.outstanding) {
    EXPECT_EQ(held, recorder.outstanding[0]);
  }
  EXPECT_GT(recorder.outstanding[0], baseline);

  driver.next = 0;
  EXPECT_EQ(D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, nullptr,
                               nullptr, 0),
            RC_SUCCESS);
  EXPECT_EQ(driver.zones, 24);
}

} // namespace
} // namespace acquire_test
