// Loading, initialising, attaching, zones and unloading through the toolkit,
// checked against the message trace.
#include <gtest/gtest.h>

#include <numeric>

#include "toolkit_fixture.h"
#include "toolkit_trace.h"

namespace isis_test {
namespace {

// Drives a scripted driver and a recording element through the toolkit and compares three accounts
// of each run: the returned status, the messages each side received, and the toolkit's trace.
// PipeTest brings both pipes to the attached state, after which Zone pulls the driver's page
// through a small buffer into the element. The tables further down vary where a zone fails or
// which pipe is unloaded while it runs. Lifetimes are tested through copies of pipe records, which
// must be refused once the pipe is gone.
constexpr int32_t kRefused = -1;

IsisParam Name(const char *name) { return reinterpret_cast<IsisParam>(name); }
IsisParam Proc(PipeMessageProc proc) { return reinterpret_cast<IsisParam>(proc); }

// Counts up from first, wrapping after 255, so within a short page a lost, repeated or swapped
// block changes the contents and not just the length.
std::vector<uint8_t> Bytes(size_t count, uint8_t first = 0) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// A driver loaded and initialised, an element made and attached.
class PipeTest : public ToolkitTest {
protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    // 25 bytes in blocks of 10 make reads of 10, 10 and 5, and then a read of 0 that ends the
    // page. The expected traces and read counts below rest on these numbers.
    driver_.page = Bytes(25);
    driver_.blockSize = 10;
    ASSERT_EQ(PixDrvLoad(nullptr, Name(kTestScanner), &driverPipe_, 0), 0);
    ASSERT_EQ(PixDrvInitialize(&driverPipe_, 0, 0), 0);
    ASSERT_EQ(PixDrvLoad(nullptr, Proc(RecordingElementProc), &elementPipe_, 1), 0);
    ASSERT_EQ(Send(MSG_ATTACH_ELEMENT, reinterpret_cast<IsisParam>(&elementPipe_), 0), 0);
    // Forgets the loading and attaching above, so that traces and driver messages in the tests
    // start with the test's own first call.
    StartTrace();
    driver_.messages.clear();
  }
  void TearDown() override {
    // Results are ignored because a test may have unloaded either pipe already, in which case the
    // cleared record is refused.
    PixDrvUnload(&elementPipe_);
    PixDrvUnload(&driverPipe_);
    ToolkitTest::TearDown();
  }
  // Goes through the function and handle in the record, as a caller of the toolkit would, so it
  // also follows a record that a test has loaded anew.
  int32_t Send(uint32_t message, IsisParam wparam, IsisParam lparam) {
    return driverPipe_.messageProc(driverPipe_.handle, message, wparam, lparam);
  }
  int32_t Zone() { return PixRunZone(&driverPipe_, buffer_, sizeof(buffer_)); }

  PipeRecord driverPipe_{};
  PipeRecord elementPipe_{};
  uint8_t buffer_[16] = {};
};

TEST_F(ToolkitTest, OneRunLeavesTheExactTrace) {
  driver_.page = Bytes(25);
  driver_.blockSize = 10;
  driver_.width = 5;
  driver_.height = 5;
  PipeRecord driverPipe{}, elementPipe{};
  uint8_t buffer[16];
  ASSERT_EQ(PixDrvLoad(nullptr, Name(kTestScanner), &driverPipe, 0), 0);
  EXPECT_NE(driverPipe.loaded, 0u);
  ASSERT_EQ(PixDrvInitialize(&driverPipe, 0, 0), 0);
  ASSERT_EQ(PixDrvLoad(nullptr, Proc(RecordingElementProc), &elementPipe, 1), 0);
  ASSERT_EQ(PixDrvInitialize(&elementPipe, 1234, 0), 0);
  ASSERT_EQ(driverPipe.messageProc(driverPipe.handle, MSG_ATTACH_ELEMENT,
                                   reinterpret_cast<IsisParam>(&elementPipe), 0),
            0);
  ASSERT_EQ(PixRunZone(&driverPipe, buffer, sizeof(buffer)), 0);
  ASSERT_EQ(driverPipe.messageProc(driverPipe.handle, MSG_ATTACH_ELEMENT, 0, 0), 0);
  EXPECT_EQ(PixDrvUnload(&elementPipe), 0);
  EXPECT_EQ(PixDrvUnload(&driverPipe), 0);
  EXPECT_EQ(driverPipe.loaded, 0u);
  EXPECT_EQ(elementPipe.loaded, 0u);

  const RecordingElement &element = RecordingElement::Current();
  EXPECT_EQ(element.initValue, 1234u);
  EXPECT_EQ(element.bytes, driver_.page);
  EXPECT_EQ(element.width, 5);
  EXPECT_EQ(element.height, 5);

  const std::string s = kTestScanner;
  // An entry takes its place when the call begins and gets its result when it returns, so
  // PixRunZone stands before everything it causes. Messages sent through messageProc have no call
  // entry of their own; the attach shows as a driver entry alone.
  const std::vector<Traced> expected = {
      {ISIS_TRACE_CALL, "PixDrvLoad", 0, 0},
      {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_OPEN, 0},
      {ISIS_TRACE_CALL, "PixDrvInitialize", 0, 0},
      {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_INIT, 0},
      {ISIS_TRACE_CALL, "PixDrvLoad", 0, 0},
      {ISIS_TRACE_CALL, "PixDrvInitialize", 0, 0},
      {ISIS_TRACE_ELEMENT, "element", MSG_INIT_ELEMENT, 0},
      {ISIS_TRACE_DRIVER, s, MSG_ATTACH_ELEMENT, 0},
      {ISIS_TRACE_CALL, "PixRunZone", 0, 0},
      {ISIS_TRACE_ELEMENT, "element", MSG_QUERY_TAGS, 0},
      {ISIS_TRACE_UPSTREAM, s, MSG_DECLARE_TAG, 0},
      {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_ZONE_BEGIN, 0},
      {ISIS_TRACE_ELEMENT, "element", MSG_START_PAGE, 0},
      {ISIS_TRACE_UPSTREAM, s, MSG_GET_TAG, 0},
      {ISIS_TRACE_UPSTREAM, s, MSG_GET_TAG, 0},
      {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_ZONE_READ, 10},
      {ISIS_TRACE_ELEMENT, "element", MSG_PAGE_DATA, 0},
      {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_ZONE_READ, 10},
      {ISIS_TRACE_ELEMENT, "element", MSG_PAGE_DATA, 0},
      {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_ZONE_READ, 5},
      {ISIS_TRACE_ELEMENT, "element", MSG_PAGE_DATA, 0},
      {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_ZONE_READ, 0},
      {ISIS_TRACE_ELEMENT, "element", MSG_END_PAGE, 0},
      {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_ZONE_END, 0},
      {ISIS_TRACE_DRIVER, s, MSG_ATTACH_ELEMENT, 0},
      {ISIS_TRACE_CALL, "PixDrvUnload", 0, 0},
      {ISIS_TRACE_ELEMENT, "element", MSG_CLOSE_ELEMENT, 0},
      {ISIS_TRACE_CALL, "PixDrvDefault", 0, 0},
      {ISIS_TRACE_CALL, "PixDrvUnload", 0, 0},
      {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_CLOSE, 0},
  };
  EXPECT_EQ(ReadTrace(), expected);

  // Parameters: data moves through the caller's buffer, the tag read
  // carries the tag, the element's pipe is what attach carried.
  const std::vector<IsisTraceEntry> entries = ReadEntries();
  // Must hold before the fixed indices below are used; they are positions in the expected list.
  ASSERT_EQ(entries.size(), expected.size());
  // Entry 15 is the first ZONE_READ, which gets the caller's buffer and its full size of 16, and
  // entry 16 is the PAGE_DATA that follows, with the 10 bytes read and the same address. The page
  // is not copied in between.
  EXPECT_EQ(entries[15].wparam, reinterpret_cast<IsisParam>(buffer));
  EXPECT_EQ(entries[15].lparam, sizeof(buffer));
  EXPECT_EQ(entries[16].wparam, 10u);
  EXPECT_EQ(entries[16].lparam, reinterpret_cast<IsisParam>(buffer));
  EXPECT_EQ(entries[13].wparam, 256u);
  // The declared tag travels in the low 16 bits and a 4 in the high ones: (4 << 16) | 256 is
  // 0x40100.
  EXPECT_EQ(entries[10].lparam, (4u << 16) | 256u);
  EXPECT_EQ(entries[7].wparam, reinterpret_cast<IsisParam>(&elementPipe));
  // Entry 24 is the second attach message; a wparam of 0 detaches the element.
  EXPECT_EQ(entries[24].wparam, 0u);
  for (const IsisTraceEntry &entry : entries) {
    EXPECT_EQ(entry.thread, entries[0].thread);
  }
}

// One answer of the driver to its open message, and what unloading the same record must then do.
struct LoadCase {
  const char *label;
  int32_t openStatus;
  int32_t unloadResult; // PixDrvUnload after the load
  bool closeSent;
};

class LoadStatus : public ToolkitTest, public ::testing::WithParamInterface<LoadCase> {};

// 0 loaded; above 0 refused, released by PixDrvUnload; below 0 nothing done.
TEST_P(LoadStatus, ReachesTheCallerAndLeavesLoadedRight) {
  const LoadCase &c = GetParam();
  driver_.openStatus = c.openStatus;
  PipeRecord pipe{};
  // Starts from a nonzero value, so that a load which fails without writing the field is caught.
  pipe.loaded = 77;
  EXPECT_EQ(PixDrvLoad(nullptr, Name(kTestScanner), &pipe, 0), c.openStatus);
  EXPECT_EQ(pipe.loaded != 0, c.openStatus == 0);
  if (c.openStatus != 0) {
    // A record whose load did not succeed must be refused by the later calls too, whatever the
    // sign of the status.
    EXPECT_EQ(PixDrvInitialize(&pipe, 0, 0), kRefused);
    EXPECT_EQ(PixRunZone(&pipe, nullptr, 0), kRefused);
  }
  EXPECT_EQ(PixDrvUnload(&pipe), c.unloadResult);
  EXPECT_EQ(pipe.loaded, 0u);
  // The driver is told to close just when its open succeeded; a refused open leaves nothing for it
  // to close.
  const bool closed = std::find(driver_.messages.begin(), driver_.messages.end(),
                                uint32_t(ISIS_DRIVER_CLOSE)) != driver_.messages.end();
  EXPECT_EQ(closed, c.closeSent);
}

// An open status of 3 still leaves a pipe to release, so unloading answers 0, while after -2 there
// is nothing to release and unloading answers -1. In both cases loaded is 0 and no close is sent.
INSTANTIATE_TEST_SUITE_P(Toolkit, LoadStatus,
                         ::testing::Values(LoadCase{"loaded", 0, 0, true},
                                           LoadCase{"refused", 3, 0, false},
                                           LoadCase{"nothing", -2, kRefused, false}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(ToolkitTest, UnknownOrBadNamesLoadNothing) {
  // Kept in a variable because the list below holds a bare pointer into it. At 300 characters it
  // is longer than the 256-byte buffers these tests use for names.
  const std::string longName(300, 'x');
  for (const char *name : {"No Such Scanner", "", longName.c_str()}) {
    PipeRecord pipe{};
    pipe.loaded = 1;
    EXPECT_EQ(PixDrvLoad(nullptr, Name(name), &pipe, 0), DRV_NO_SCANNER) << name;
    EXPECT_EQ(pipe.loaded, 0u);
    char error[256];
    EXPECT_GT(IsisLastLoadError(error, sizeof(error)), 0);
  }
  char error[256];
  PipeRecord pipe{};
  PixDrvLoad(nullptr, Name("No Such Scanner"), &pipe, 0);
  IsisLastLoadError(error, sizeof(error));
  EXPECT_NE(std::string(error).find("No Such Scanner"), std::string::npos) << error;
  // The name is good here, so the answer is the general refusal for a missing record and not
  // DRV_NO_SCANNER.
  EXPECT_EQ(PixDrvLoad(nullptr, Name(kTestScanner), nullptr, 0), kRefused);
}

TEST_F(PipeTest, DataArrivesWholeAndTagsAreAskedOncePerAttach) {
  ASSERT_EQ(Zone(), 0);
  ASSERT_EQ(Zone(), 0);
  const RecordingElement &element = RecordingElement::Current();
  // Two zones ran, yet the recorder holds one page, because it keeps the bytes of the latest page
  // and not a running total. Its message list does grow across zones, which is what lets the count
  // below work.
  EXPECT_EQ(element.bytes, driver_.page);
  EXPECT_EQ(std::count(element.messages.begin(), element.messages.end(), MSG_QUERY_TAGS), 1);
  // Attaching again makes the toolkit ask again.
  ASSERT_EQ(Send(MSG_ATTACH_ELEMENT, reinterpret_cast<IsisParam>(&elementPipe_), 0), 0);
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(std::count(element.messages.begin(), element.messages.end(), MSG_QUERY_TAGS), 2);
}

// Switched off, the trace records nothing and changes nothing else;
// switched on or off while calls run, each entry is whole: begun and given
// its result, or not there at all.
TEST_F(PipeTest, ASwitchedOffTraceRecordsNothingAndTogglesCleanly) {
  // The zone run while the trace is off also uses up the attach's one MSG_QUERY_TAGS, so the lists
  // below contain none.
  IsisTraceEnable(0);
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(IsisTraceCount(), 0);
  EXPECT_EQ(RecordingElement::Current().bytes, driver_.page);

  // On from the page's start: the zone's own call was never begun.
  RecordingElement::Current().during = [](uint32_t message) {
    // The hook runs before the element handles the message, so the tag reads made while handling
    // MSG_START_PAGE are the first calls to begin with the trace on. PixRunZone, ZONE_BEGIN and
    // MSG_START_PAGE began earlier and must not appear, not even as entries without a start.
    if (message == MSG_START_PAGE) {
      IsisTraceEnable(1);
    }
  };
  ASSERT_EQ(Zone(), 0);
  const std::string s = kTestScanner;
  EXPECT_EQ(ReadTrace(), (std::vector<Traced>{{ISIS_TRACE_UPSTREAM, s, MSG_GET_TAG, 0},
                                              {ISIS_TRACE_UPSTREAM, s, MSG_GET_TAG, 0},
                                              {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_ZONE_READ, 10},
                                              {ISIS_TRACE_ELEMENT, "element", MSG_PAGE_DATA, 0},
                                              {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_ZONE_READ, 10},
                                              {ISIS_TRACE_ELEMENT, "element", MSG_PAGE_DATA, 0},
                                              {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_ZONE_READ, 5},
                                              {ISIS_TRACE_ELEMENT, "element", MSG_PAGE_DATA, 0},
                                              {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_ZONE_READ, 0},
                                              {ISIS_TRACE_ELEMENT, "element", MSG_END_PAGE, 0},
                                              {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_ZONE_END, 0}}));

  // Off from the page's start: what began before gets its result all the same.
  StartTrace();
  // The first read delivers 10 bytes and the second answers -7, a status that could not have been
  // known when the trace was switched off.
  driver_.readFailAfter = 10;
  driver_.readStatus = -7;
  RecordingElement::Current().during = [](uint32_t message) {
    if (message == MSG_START_PAGE) {
      IsisTraceEnable(0);
    }
  };
  EXPECT_EQ(Zone(), -7);
  // All three calls began while the trace was on. The -7 must be filled in afterwards, although
  // the reads and the ZONE_END that led to it go unrecorded.
  EXPECT_EQ(ReadTrace(), (std::vector<Traced>{{ISIS_TRACE_CALL, "PixRunZone", 0, -7},
                                              {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_ZONE_BEGIN, 0},
                                              {ISIS_TRACE_ELEMENT, "element", MSG_START_PAGE, 0}}));
  IsisTraceEnable(1);
}

TEST_F(PipeTest, TheElementRunsOnTheCallingThread) {
  std::thread::id zoneThread;
  std::vector<std::thread::id> seen;
  std::thread runner([&] {
    zoneThread = std::this_thread::get_id();
    EXPECT_EQ(Zone(), 0);
    // Current() belongs to the calling thread, so the record has to be copied out here; from the
    // test's thread it would be a different element.
    seen = RecordingElement::Current().threads;
  });
  // Joining first makes the runner's writes to zoneThread and seen visible to the checks below.
  runner.join();
  ASSERT_FALSE(seen.empty());
  for (const std::thread::id &id : seen) {
    EXPECT_EQ(id, zoneThread);
  }
}

// One zone with at most one fault on each side. The rows are filled by position, so a new field
// must go into each of them in the same place.
struct ZoneCase {
  const char *label;
  int32_t beginStatus;   // the driver's answer to ZONE_BEGIN
  // 0 makes the very first read fail; 20 with blocks of 10 lets two reads through and fails the
  // third.
  int32_t readFailAfter; // the read after this many bytes answers readStatus, -1 never
  int32_t readStatus;
  int32_t blockSize;     // bytes the driver delivers per read
  uint32_t elementFails; // message the element answers elementStatus, 0 none
  int32_t elementStatus;
  int32_t expectedStatus; // of PixRunZone
  std::vector<uint32_t> elementMessages;
  // Bytes the element kept, which excludes a block it refused.
  size_t expectedBytes;
  // Counts the closing read of 0 and a failing read as well as those that bring data.
  int expectedReads;
  // False when ZONE_BEGIN itself failed, since no zone was then begun; a failure at MSG_START_PAGE
  // or later still ends it.
  bool zoneEnded; // ZONE_END went to the driver, carrying expectedStatus
};

class ZoneScenario : public PipeTest, public ::testing::WithParamInterface<ZoneCase> {};

// A page is ended only when it arrived whole; after any failure the data
// stops, the element is not told the page ended, and the failure is the
// zone's status. A positive ZONE_BEGIN is a warning that a good page keeps.
TEST_P(ZoneScenario, EndsThePageOnlyWhenItArrivedWhole) {
  const ZoneCase &c = GetParam();
  RecordingElement &element = RecordingElement::Current();
  // The element's recorder and the driver are both plain objects the toolkit calls into, so
  // setting their fields here is enough to script the whole zone.
  element.failMessage = c.elementFails;
  element.failStatus = c.elementStatus;
  driver_.beginStatus = c.beginStatus;
  driver_.readFailAfter = c.readFailAfter;
  driver_.readStatus = c.readStatus;
  driver_.blockSize = c.blockSize;
  EXPECT_EQ(Zone(), c.expectedStatus);
  // The complete list is compared, so an MSG_END_PAGE sent after a failure shows up as one message
  // too many.
  EXPECT_EQ(element.messages, c.elementMessages);
  EXPECT_EQ(element.bytes.size(), c.expectedBytes);
  EXPECT_EQ(
      std::count(driver_.messages.begin(), driver_.messages.end(), uint32_t(ISIS_DRIVER_ZONE_READ)),
      c.expectedReads);
  // ZONE_END is the last the driver hears of a zone it began, with its status.
  std::vector<IsisTraceEntry> ends;
  for (const IsisTraceEntry &entry : ReadEntries()) {
    if (entry.kind == ISIS_TRACE_DRIVER && entry.message == ISIS_DRIVER_ZONE_END) {
      ends.push_back(entry);
    }
  }
  // Stops the test before ends[0] is read from an empty vector.
  ASSERT_EQ(ends.size(), c.zoneEnded ? 1u : 0u);
  if (c.zoneEnded) {
    // A negative status is widened to the parameter type, so the expected value is cast the same
    // way before comparing.
    EXPECT_EQ(ends[0].wparam, static_cast<IsisParam>(c.expectedStatus));
    EXPECT_EQ(driver_.messages.back(), uint32_t(ISIS_DRIVER_ZONE_END));
  }
  // The next zone starts afresh.
  element = RecordingElement{};
  // Assigned in place because the toolkit holds the address of driver_. The default blockSize of
  // 100 is more than the 16-byte buffer, and the page must still arrive whole.
  driver_ = ScriptDriver{};
  driver_.page = Bytes(25);
  EXPECT_EQ(Zone(), 0);
  EXPECT_EQ(element.bytes, driver_.page);
}

// One-letter forms of the element's messages, so that a whole sequence fits into a table row: Q,
// S, D, D, D, E is a complete page in three blocks after the tag query.
constexpr uint32_t Q = MSG_QUERY_TAGS, S = MSG_START_PAGE, D = MSG_PAGE_DATA, E = MSG_END_PAGE,
                   C = MSG_CLOSE_ELEMENT;
constexpr int32_t kBufferSize = 16; // PipeTest's buffer; the page is 25 bytes

// With blocks of 10 a good page takes four reads, 10, 10, 5 and 0; with blocks of 16 it takes
// three, 16, 9 and 0. A read that claims 17 bytes for the 16-byte buffer is refused with -1 and
// its data is not passed on. A begin status of 2 survives a good page but gives way to a later
// failure, and a positive answer to MSG_END_PAGE becomes the zone's status too.
INSTANTIATE_TEST_SUITE_P(
    Toolkit, ZoneScenario,
    ::testing::Values(
        ZoneCase{"whole", 0, -1, 0, 10, 0, 0, 0, {Q, S, D, D, D, E}, 25, 4, true},
        ZoneCase{
            "blocksFillTheBuffer", 0, -1, 0, kBufferSize, 0, 0, 0, {Q, S, D, D, E}, 25, 3, true},
        ZoneCase{
            "beginNegative", DRV_FEEDER_EMPTY, -1, 0, 10, 0, 0, DRV_FEEDER_EMPTY, {Q}, 0, 0, false},
        ZoneCase{"beginPositive", 2, -1, 0, 10, 0, 0, 2, {Q, S, D, D, D, E}, 25, 4, true},
        ZoneCase{"beginPositiveThenReadFails",
                 2,
                 10,
                 DRV_DRIVER_4437,
                 10,
                 0,
                 0,
                 DRV_DRIVER_4437,
                 {Q, S, D},
                 10,
                 2,
                 true},
        ZoneCase{"beginPositiveThenEndFails",
                 2,
                 -1,
                 0,
                 10,
                 E,
                 DRV_OUTPUT_FAILED,
                 DRV_OUTPUT_FAILED,
                 {Q, S, D, D, D, E},
                 25,
                 4,
                 true},
        ZoneCase{"startFails", 0, -1, 0, 10, S, DRV_NO_MEMORY, DRV_NO_MEMORY, {Q, S}, 0, 0, true},
        ZoneCase{
            "firstReadFails", 0, 0, DRV_DRIVER_4437, 10, 0, 0, DRV_DRIVER_4437, {Q, S}, 0, 1, true},
        ZoneCase{"laterReadFails",
                 0,
                 20,
                 DRV_DRIVER_4437,
                 10,
                 0,
                 0,
                 DRV_DRIVER_4437,
                 {Q, S, D, D},
                 20,
                 3,
                 true},
        ZoneCase{"readOverflowsTheBuffer",
                 0,
                 10,
                 kBufferSize + 1,
                 10,
                 0,
                 0,
                 kRefused,
                 {Q, S, D},
                 10,
                 2,
                 true},
        ZoneCase{"dataFails",
                 0,
                 -1,
                 0,
                 10,
                 D,
                 DRV_OUTPUT_FAILED,
                 DRV_OUTPUT_FAILED,
                 {Q, S, D},
                 0,
                 1,
                 true},
        ZoneCase{"endFails",
                 0,
                 -1,
                 0,
                 10,
                 E,
                 DRV_OUTPUT_FAILED,
                 DRV_OUTPUT_FAILED,
                 {Q, S, D, D, D, E},
                 25,
                 4,
                 true},
        ZoneCase{"endPositive", 0, -1, 0, 10, E, 3, 3, {Q, S, D, D, D, E}, 25, 4, true}),
    [](const auto &info) { return std::string(info.param.label); });

// A driver that runs a zone through itself while one runs (from its begin,
// a read or its end) is refused, and nothing reaches it or the element; the
// outer zone goes on as if nothing happened.
TEST_F(PipeTest, AZoneInsideARunningZoneIsRefusedAndSendsNothing) {
  // Without this zone, the first pass of the loop would see an MSG_QUERY_TAGS that the later
  // passes do not.
  ASSERT_EQ(Zone(), 0); // the tags are asked for in this one
  for (uint32_t during : {uint32_t(ISIS_DRIVER_ZONE_BEGIN), uint32_t(ISIS_DRIVER_ZONE_READ),
                          uint32_t(ISIS_DRIVER_ZONE_END)}) {
    SCOPED_TRACE(during);
    RecordingElement &element = RecordingElement::Current();
    element = RecordingElement{};
    driver_.messages.clear();
    StartTrace();
    uint8_t inner[kBufferSize];
    std::vector<int32_t> nested;
    driver_.during = [&](uint32_t message) {
      // ZONE_READ comes four times in a zone; once the nested result is stored, later reads do not
      // try again.
      if (message == during && nested.empty()) {
        nested.push_back(PixRunZone(&driverPipe_, inner, sizeof(inner)));
      }
    };
    EXPECT_EQ(Zone(), 0);
    // The hook refers to variables of this pass of the loop, so it must go before they do.
    driver_.during = nullptr;
    EXPECT_EQ(nested, std::vector<int32_t>{kRefused});
    EXPECT_EQ(element.bytes, driver_.page);
    EXPECT_EQ(element.messages, (std::vector<uint32_t>{S, D, D, D, E}));
    EXPECT_EQ(std::count(driver_.messages.begin(), driver_.messages.end(),
                         uint32_t(ISIS_DRIVER_ZONE_BEGIN)),
              1);
    // The refused call is traced right after the message it came from, with
    // nothing of its own after it.
    const std::vector<Traced> trace = ReadTrace();
    const Traced refused{ISIS_TRACE_CALL, "PixRunZone", 0, kRefused};
    auto found = std::find(trace.begin(), trace.end(), refused);
    ASSERT_NE(found, trace.end());
    ASSERT_NE(found, trace.begin());
    // The refused call is made from inside the driver's message, so its entry comes directly after
    // that message's entry.
    EXPECT_EQ((found - 1)->message, during);
    // ZONE_END is the last entry of the outer zone, so nothing may follow the refusal. After
    // ZONE_BEGIN the next entry is the element's MSG_START_PAGE, and after the first ZONE_READ it
    // is MSG_PAGE_DATA.
    if (during == ISIS_DRIVER_ZONE_END) {
      EXPECT_EQ(found + 1, trace.end());
    } else {
      ASSERT_NE(found + 1, trace.end());
      EXPECT_EQ((found + 1)->kind, ISIS_TRACE_ELEMENT) << *(found + 1);
    }
    EXPECT_EQ(std::count(trace.begin(), trace.end(), refused), 1);
  }
  // A zone after them is not refused.
  EXPECT_EQ(Zone(), 0);
}

// Who unloads which pipe during a zone: the driver during its first read, or
// the element during its first block of data.
struct UnloadCase {
  // Becomes the test's name through the generator at the end of the table, so it must be unique
  // and made of letters, digits or underscores.
  const char *label;
  bool byDriver;    // else by the element
  bool driversPipe; // the driver's pipe is unloaded, else the element's
  // The entire trace of the zone, from PixRunZone to the last close.
  std::vector<Traced> trace;
  std::vector<uint32_t> elementMessages;
};

class UnloadDuringZone : public PipeTest, public ::testing::WithParamInterface<UnloadCase> {};

// The pipe is taken out at once (its record cleared, later messages refused)
// but closed and freed only when the zone lets go of it; the zone stops at
// its next step and answers -1.
TEST_P(UnloadDuringZone, StopsTheZoneAndFreesThePipeAfterIt) {
  const UnloadCase &c = GetParam();
  RecordingElement &element = RecordingElement::Current();
  PipeRecord *target = c.driversPipe ? &driverPipe_ : &elementPipe_;
  // Copied before the zone, because unloading clears the original; the copy keeps the old handle
  // for the checks after it.
  const PipeRecord stale = *target;
  std::vector<int32_t> unloads;
  // Closes seen when the unload returns: none, the zone still holds the pipe.
  std::ptrdiff_t closedAtOnce = -1;
  auto unload = [&](uint32_t message, uint32_t when) {
    // Unloads once, at the first matching message.
    if (message == when && unloads.empty()) {
      unloads.push_back(PixDrvUnload(target));
      // Counts closes on both sides, so the same check serves whichever pipe is the target.
      closedAtOnce = std::count(driver_.messages.begin(), driver_.messages.end(),
                                uint32_t(ISIS_DRIVER_CLOSE)) +
                     std::count(element.messages.begin(), element.messages.end(), C);
    }
  };
  if (c.byDriver) {
    driver_.during = [&](uint32_t message) { unload(message, ISIS_DRIVER_ZONE_READ); };
  } else {
    element.during = [&](uint32_t message) { unload(message, MSG_PAGE_DATA); };
  }
  EXPECT_EQ(Zone(), kRefused);
  EXPECT_EQ(unloads, std::vector<int32_t>{0});
  // The unload has already answered 0 at this point, yet no close was sent: the zone was still
  // using the pipe.
  EXPECT_EQ(closedAtOnce, 0);
  EXPECT_EQ(ReadTrace(), c.trace);
  EXPECT_EQ(element.messages, c.elementMessages);
  // The driver hears a close just when its own pipe was the one unloaded; losing the element must
  // leave it open.
  EXPECT_EQ(
      std::count(driver_.messages.begin(), driver_.messages.end(), uint32_t(ISIS_DRIVER_CLOSE)),
      c.driversPipe ? 1 : 0);
  if (!c.driversPipe) {
    // The driver heard the zone end, with its status.
    const std::vector<IsisTraceEntry> entries = ReadEntries();
    auto end = std::find_if(entries.begin(), entries.end(), [](const IsisTraceEntry &entry) {
      return entry.message == ISIS_DRIVER_ZONE_END;
    });
    ASSERT_NE(end, entries.end());
    EXPECT_EQ(end->wparam, static_cast<IsisParam>(kRefused));
  }

  // The unloaded pipe is gone for good.
  EXPECT_EQ(target->loaded, 0u);
  EXPECT_EQ(target->handle, nullptr);
  // The function pointer is still valid, but the handle no longer names a pipe, so the message is
  // refused and the driver does not see it.
  EXPECT_EQ(stale.messageProc(stale.handle, MSG_GET_TAG, 256, 0), kRefused);
  PipeRecord copy = stale;
  EXPECT_EQ(PixDrvUnload(&copy), kRefused);
  // Both hooks capture locals by reference. TearDown unloads the remaining pipes after this
  // function has returned, and the close messages would otherwise run them.
  driver_.during = nullptr;
  element.during = nullptr;

  // The other one still works.
  if (c.driversPipe) {
    // The driver is gone, so a message that needs just the element shows that its pipe outlived
    // the zone.
    EXPECT_EQ(PixDrvInitialize(&elementPipe_, 5, 0), 0);
    EXPECT_EQ(element.initValue, 5u);
  } else {
    // The old element pipe cannot be revived. A new one is loaded into the cleared record and has
    // to be attached before a zone will run.
    ASSERT_EQ(PixDrvLoad(nullptr, Proc(RecordingElementProc), &elementPipe_, 1), 0);
    ASSERT_EQ(Send(MSG_ATTACH_ELEMENT, reinterpret_cast<IsisParam>(&elementPipe_), 0), 0);
    // Done after attaching and before the zone, so the bytes compared below are those of this page
    // alone.
    element = RecordingElement{};
    EXPECT_EQ(Zone(), 0);
    EXPECT_EQ(element.bytes, driver_.page);
  }
}

// Globals of one source file are initialised in the order they are written, so this string must
// stay above the traces built from it.
const std::string kS = kTestScanner;
// What the four unload cases have in common. The first entry already carries -1, because the
// zone's result is filled in when it returns.
const std::vector<Traced> kZoneToFirstRead = {
    {ISIS_TRACE_CALL, "PixRunZone", 0, kRefused},
    {ISIS_TRACE_ELEMENT, "element", MSG_QUERY_TAGS, 0},
    {ISIS_TRACE_UPSTREAM, kS, MSG_DECLARE_TAG, 0},
    {ISIS_TRACE_DRIVER, kS, ISIS_DRIVER_ZONE_BEGIN, 0},
    {ISIS_TRACE_ELEMENT, "element", MSG_START_PAGE, 0},
    {ISIS_TRACE_UPSTREAM, kS, MSG_GET_TAG, 0},
    {ISIS_TRACE_UPSTREAM, kS, MSG_GET_TAG, 0},
    {ISIS_TRACE_DRIVER, kS, ISIS_DRIVER_ZONE_READ, 10},
};

// Takes the entries that differ between cases and puts them behind the common start.
std::vector<Traced> AfterFirstRead(std::vector<Traced> rest) {
  std::vector<Traced> trace = kZoneToFirstRead;
  trace.insert(trace.end(), rest.begin(), rest.end());
  return trace;
}

const Traced kUnload{ISIS_TRACE_CALL, "PixDrvUnload", 0, 0};
const Traced kData{ISIS_TRACE_ELEMENT, "element", MSG_PAGE_DATA, 0};
const Traced kDriverClose{ISIS_TRACE_DRIVER, kS, ISIS_DRIVER_CLOSE, 0};
const Traced kZoneEnd{ISIS_TRACE_DRIVER, kS, ISIS_DRIVER_ZONE_END, 0};
const Traced kElementClose{ISIS_TRACE_ELEMENT, "element", MSG_CLOSE_ELEMENT, 0};
// Closing an element shows two entries, since the recorder passes the close on to the default
// handling.
const Traced kDefault{ISIS_TRACE_CALL, "PixDrvDefault", 0, 0};
// When the driver's pipe goes, the zone ends with its close and no ZONE_END. When the element's
// goes, the driver still gets ZONE_END first and the element closes after it. Unloading from the
// read means the 10 bytes just read are not delivered, so kData is missing there; unloading from
// the data message happens after that entry was made.
INSTANTIATE_TEST_SUITE_P(
    Toolkit, UnloadDuringZone,
    ::testing::Values(
        UnloadCase{
            "driverUnloadsItself", true, true, AfterFirstRead({kUnload, kDriverClose}), {Q, S}},
        UnloadCase{"driverUnloadsTheElement",
                   true,
                   false,
                   AfterFirstRead({kUnload, kZoneEnd, kElementClose, kDefault}),
                   {Q, S, C}},
        UnloadCase{"elementUnloadsItself",
                   false,
                   false,
                   AfterFirstRead({kData, kUnload, kZoneEnd, kElementClose, kDefault}),
                   {Q, S, D, C}},
        UnloadCase{"elementUnloadsTheDriver",
                   false,
                   true,
                   AfterFirstRead({kData, kUnload, kDriverClose}),
                   {Q, S, D}}),
    [](const auto &info) { return std::string(info.param.label); });

// Outside zones too: a pipe unloaded during a call into it is closed when
// that call returns, and the call answers as it would have.
TEST_F(PipeTest, APipeUnloadedDuringACallIntoItClosesWhenTheCallReturns) {
  // Starts at a value other than the expected 0, so a hook that was not called cannot pass for a
  // successful unload.
  int32_t unloaded = 1;
  std::ptrdiff_t closedAtOnce = -1; // closes seen when the unload returns
  driver_.during = [&](uint32_t message) {
    if (message == MSG_GET_TAG) {
      unloaded = PixDrvUnload(&driverPipe_);
      closedAtOnce =
          std::count(driver_.messages.begin(), driver_.messages.end(), uint32_t(ISIS_DRIVER_CLOSE));
    }
  };
  // The unload clears driverPipe_ while the call is still running, so the old function and handle
  // are kept here for the second call.
  const PipeRecord driverCopy = driverPipe_;
  int32_t width = 0;
  EXPECT_EQ(driverCopy.messageProc(driverCopy.handle, MSG_GET_TAG, 256,
                                   reinterpret_cast<IsisParam>(&width)),
            0);
  // The tag was answered after the unload, so the driver's data had to stay usable until the call
  // returned.
  EXPECT_EQ(width, driver_.width);
  EXPECT_EQ(unloaded, 0);
  EXPECT_EQ(closedAtOnce, 0);
  const std::string s = kTestScanner;
  // The tag read stands first because its entry was made when it began; the close comes after the
  // unload and not inside it.
  EXPECT_EQ(ReadTrace(), (std::vector<Traced>{{ISIS_TRACE_DRIVER, s, MSG_GET_TAG, 0},
                                              kUnload,
                                              {ISIS_TRACE_DRIVER, s, ISIS_DRIVER_CLOSE, 0}}));
  // The same call through the same copy is now refused, since the pipe was closed when the first
  // call returned.
  EXPECT_EQ(driverCopy.messageProc(driverCopy.handle, MSG_GET_TAG, 256,
                                   reinterpret_cast<IsisParam>(&width)),
            kRefused);

  // The same rule for an element, this time reached through PixDrvInitialize. The element's pipe
  // is still loaded although the driver's is gone.
  StartTrace();
  RecordingElement &element = RecordingElement::Current();
  element.during = [&](uint32_t message) {
    if (message == MSG_INIT_ELEMENT) {
      unloaded = PixDrvUnload(&elementPipe_);
      closedAtOnce = std::count(element.messages.begin(), element.messages.end(), C);
    }
  };
  const PipeRecord elementCopy = elementPipe_;
  EXPECT_EQ(PixDrvInitialize(&elementPipe_, 9, 0), 0);
  EXPECT_EQ(element.initValue, 9u);
  EXPECT_EQ(unloaded, 0);
  EXPECT_EQ(closedAtOnce, 0);
  // The element finishes its initialisation before it sees the close.
  EXPECT_EQ(element.messages, (std::vector<uint32_t>{MSG_INIT_ELEMENT, C}));
  EXPECT_EQ(ReadTrace(), (std::vector<Traced>{{ISIS_TRACE_CALL, "PixDrvInitialize", 0, 0},
                                              {ISIS_TRACE_ELEMENT, "element", MSG_INIT_ELEMENT, 0},
                                              kUnload,
                                              kElementClose,
                                              kDefault}));
  EXPECT_EQ(elementCopy.messageProc(elementCopy.handle, MSG_INIT_ELEMENT, 0, 0), kRefused);
}

TEST_F(PipeTest, ZonesNeedAnAttachedElementAndABuffer) {
  EXPECT_EQ(PixRunZone(&driverPipe_, nullptr, 16), kRefused);
  EXPECT_EQ(PixRunZone(&driverPipe_, buffer_, 0), kRefused);
  // Detaches the element, so the refusal below comes from its absence and not from the buffer,
  // which is valid here.
  ASSERT_EQ(Send(MSG_ATTACH_ELEMENT, 0, 0), 0);
  EXPECT_EQ(Zone(), kRefused);
  // A pipe record that is no element is not attached.
  PipeRecord bogus{};
  // A zeroed record has neither handle nor function. The refused attach must leave the driver with
  // no element, as the next zone shows.
  EXPECT_EQ(Send(MSG_ATTACH_ELEMENT, reinterpret_cast<IsisParam>(&bogus), 0), kRefused);
  EXPECT_EQ(Zone(), kRefused);
  // The refusals come before any message goes out: the element is not asked for its tags and the
  // driver hears no ZONE_BEGIN.
  EXPECT_TRUE(RecordingElement::Current().messages.empty());
  EXPECT_EQ(std::count(driver_.messages.begin(), driver_.messages.end(),
                       uint32_t(ISIS_DRIVER_ZONE_BEGIN)),
            0);
}

TEST_F(PipeTest, UnloadingTheElementDetachesIt) {
  ASSERT_EQ(PixDrvUnload(&elementPipe_), 0);
  EXPECT_EQ(RecordingElement::Current().messages, std::vector<uint32_t>{MSG_CLOSE_ELEMENT});
  // The driver still has its pipe, but unloading the element also took it off that pipe, so the
  // zone finds nothing attached.
  EXPECT_EQ(Zone(), kRefused);
}

TEST_F(PipeTest, StaleRecordsAreRefusedNotFollowed) {
  // The copies keep the handles that the unloads clear in the originals, as a caller with a second
  // copy of the record would.
  PipeRecord driverCopy = driverPipe_;
  PipeRecord elementCopy = elementPipe_;
  ASSERT_EQ(PixDrvUnload(&elementPipe_), 0);
  ASSERT_EQ(PixDrvUnload(&driverPipe_), 0);
  EXPECT_EQ(PixDrvUnload(&driverCopy), kRefused);
  EXPECT_EQ(PixDrvUnload(&elementCopy), kRefused);
  // Messages, initialisation and zones are each tried with the old handle, since each must find
  // out for itself that the pipe is gone.
  EXPECT_EQ(driverCopy.messageProc(driverCopy.handle, MSG_STORE_SETTINGS, 0, 0), kRefused);
  EXPECT_EQ(elementCopy.messageProc(elementCopy.handle, MSG_START_PAGE, 0, 0), kRefused);
  EXPECT_EQ(PixDrvInitialize(&driverCopy, 0, 0), kRefused);
  EXPECT_EQ(PixRunZone(&driverCopy, buffer_, sizeof(buffer_)), kRefused);
}

// Default handling accepts what an element passes on and sends nothing
// anywhere: neither to the next element nor to the driver.
TEST_F(PipeTest, DefaultHandlingAcceptsAndForwardsNothing) {
  // The handle of an element's pipe points to the element's record, which is what PixDrvDefault
  // takes.
  auto *record = static_cast<IsisElementRecord *>(elementPipe_.handle);
  PipeRecord nextPipe{};
  ASSERT_EQ(PixDrvLoad(nullptr, Proc(RecordingElementProc), &nextPipe, 1), 0);
  // A copy is given a loaded element as its downstream, so that forwarding would have somewhere to
  // go and would show in the recorder. The attached element's own record stays as it was.
  IsisElementRecord copy = *record;
  copy.downstream = nextPipe;
  // Covers known messages, one with bits set above the low 16, and the number 0x1234 on its own.
  for (uint32_t message : {uint32_t(MSG_END_PAGE), uint32_t(MSG_CLOSE_ELEMENT),
                           uint32_t(MSG_NEXT_PAGE), 0x12340000u | MSG_GET_TAG, 0x1234u}) {
    EXPECT_EQ(PixDrvDefault(&copy, message, 1, 0), 0) << message;
  }
  // Both elements were loaded on this thread and share one recorder, so an empty list clears the
  // next element as well.
  EXPECT_TRUE(RecordingElement::Current().messages.empty());
  EXPECT_TRUE(driver_.messages.empty());
  EXPECT_EQ(PixDrvDefault(nullptr, MSG_END_PAGE, 0, 0), kRefused);
  // Comes after the checks because unloading sends this element its own close message.
  PixDrvUnload(&nextPipe);
}

TEST_F(ToolkitTest, ElementsNeedAMessageFunction) {
  PipeRecord pipe{};
  // For an element the second argument is the message function itself, not a name, and 0 stands
  // for none.
  EXPECT_EQ(PixDrvLoad(nullptr, 0, &pipe, 1), kRefused);
  EXPECT_EQ(pipe.loaded, 0u);
  EXPECT_EQ(PixDrvInitialize(nullptr, 0, 0), kRefused);
  EXPECT_EQ(PixDrvUnload(nullptr), kRefused);
}

} // namespace
} // namespace isis_test
