// Loading, initialising, attaching, zones and unloading through the toolkit,
// checked against the message trace.
#include <gtest/gtest.h>

#include <numeric>

#include "toolkit_fixture.h"

namespace isis_test {
namespace {

constexpr int32_t kRefused = -1;

IsisParam Name(const char *name) { return reinterpret_cast<IsisParam>(name); }
IsisParam Proc(PipeMessageProc proc) { return reinterpret_cast<IsisParam>(proc); }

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
    driver_.page = Bytes(25);
    driver_.blockSize = 10;
    ASSERT_EQ(PixDrvLoad(nullptr, Name(kTestScanner), &driverPipe_, 0), 0);
    ASSERT_EQ(PixDrvInitialize(&driverPipe_, 0, 0), 0);
    ASSERT_EQ(PixDrvLoad(nullptr, Proc(RecordingElementProc), &elementPipe_, 1), 0);
    ASSERT_EQ(Send(MSG_ATTACH_ELEMENT, reinterpret_cast<IsisParam>(&elementPipe_), 0), 0);
    IsisTraceClear();
    driver_.messages.clear();
  }
  void TearDown() override {
    PixDrvUnload(&elementPipe_);
    PixDrvUnload(&driverPipe_);
    ToolkitTest::TearDown();
  }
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
  ASSERT_EQ(entries.size(), expected.size());
  EXPECT_EQ(entries[15].wparam, reinterpret_cast<IsisParam>(buffer));
  EXPECT_EQ(entries[15].lparam, sizeof(buffer));
  EXPECT_EQ(entries[16].wparam, 10u);
  EXPECT_EQ(entries[16].lparam, reinterpret_cast<IsisParam>(buffer));
  EXPECT_EQ(entries[13].wparam, 256u);
  EXPECT_EQ(entries[10].lparam, (4u << 16) | 256u);
  EXPECT_EQ(entries[7].wparam, reinterpret_cast<IsisParam>(&elementPipe));
  EXPECT_EQ(entries[24].wparam, 0u);
  for (const IsisTraceEntry &entry : entries) {
    EXPECT_EQ(entry.thread, entries[0].thread);
  }
}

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
  pipe.loaded = 77;
  EXPECT_EQ(PixDrvLoad(nullptr, Name(kTestScanner), &pipe, 0), c.openStatus);
  EXPECT_EQ(pipe.loaded != 0, c.openStatus == 0);
  if (c.openStatus != 0) {
    EXPECT_EQ(PixDrvInitialize(&pipe, 0, 0), kRefused);
    EXPECT_EQ(PixRunZone(&pipe, nullptr, 0), kRefused);
  }
  EXPECT_EQ(PixDrvUnload(&pipe), c.unloadResult);
  EXPECT_EQ(pipe.loaded, 0u);
  const bool closed = std::find(driver_.messages.begin(), driver_.messages.end(),
                                uint32_t(ISIS_DRIVER_CLOSE)) != driver_.messages.end();
  EXPECT_EQ(closed, c.closeSent);
}

INSTANTIATE_TEST_SUITE_P(Toolkit, LoadStatus,
                         ::testing::Values(LoadCase{"loaded", 0, 0, true},
                                           LoadCase{"refused", 3, 0, false},
                                           LoadCase{"nothing", -2, kRefused, false}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(ToolkitTest, UnknownOrBadNamesLoadNothing) {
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
  EXPECT_EQ(PixDrvLoad(nullptr, Name(kTestScanner), nullptr, 0), kRefused);
}

TEST_F(PipeTest, DataArrivesWholeAndTagsAreAskedOncePerAttach) {
  ASSERT_EQ(Zone(), 0);
  ASSERT_EQ(Zone(), 0);
  const RecordingElement &element = RecordingElement::Current();
  EXPECT_EQ(element.bytes, driver_.page);
  EXPECT_EQ(std::count(element.messages.begin(), element.messages.end(), MSG_QUERY_TAGS), 1);
  // Attaching again makes the toolkit ask again.
  ASSERT_EQ(Send(MSG_ATTACH_ELEMENT, reinterpret_cast<IsisParam>(&elementPipe_), 0), 0);
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(std::count(element.messages.begin(), element.messages.end(), MSG_QUERY_TAGS), 2);
}

TEST_F(PipeTest, TheElementRunsOnTheCallingThread) {
  std::thread::id zoneThread;
  std::vector<std::thread::id> seen;
  std::thread runner([&] {
    zoneThread = std::this_thread::get_id();
    EXPECT_EQ(Zone(), 0);
    seen = RecordingElement::Current().threads;
  });
  runner.join();
  ASSERT_FALSE(seen.empty());
  for (const std::thread::id &id : seen) {
    EXPECT_EQ(id, zoneThread);
  }
}

struct ZoneCase {
  const char *label;
  uint32_t elementFails;  // message the element fails, 0 none
  int32_t beginStatus;    // driver's answer to ZONE_BEGIN
  int32_t readFailAfter;  // driver fails reads after this many bytes
  int32_t expectedStatus; // of PixRunZone
  std::vector<uint32_t> elementMessages;
  size_t expectedBytes;
  int expectedReads;
};

class ZoneFailure : public PipeTest, public ::testing::WithParamInterface<ZoneCase> {};

// After the first failure no more data, but the page is still ended.
TEST_P(ZoneFailure, StopsTheDataAndStillEndsThePage) {
  const ZoneCase &c = GetParam();
  RecordingElement &element = RecordingElement::Current();
  element.failMessage = c.elementFails;
  element.failStatus = c.expectedStatus;
  driver_.beginStatus = c.beginStatus;
  driver_.readFailAfter = c.readFailAfter;
  driver_.readStatus = c.expectedStatus;
  EXPECT_EQ(Zone(), c.expectedStatus);
  EXPECT_EQ(element.messages, c.elementMessages);
  EXPECT_EQ(element.bytes.size(), c.expectedBytes);
  EXPECT_EQ(
      std::count(driver_.messages.begin(), driver_.messages.end(), uint32_t(ISIS_DRIVER_ZONE_READ)),
      c.expectedReads);
  // The driver hears the end of every zone it began.
  EXPECT_EQ(
      std::count(driver_.messages.begin(), driver_.messages.end(), uint32_t(ISIS_DRIVER_ZONE_END)),
      c.beginStatus == 0 ? 1 : 0);
}

constexpr uint32_t Q = MSG_QUERY_TAGS, S = MSG_START_PAGE, D = MSG_PAGE_DATA, E = MSG_END_PAGE;

INSTANTIATE_TEST_SUITE_P(
    Toolkit, ZoneFailure,
    ::testing::Values(ZoneCase{"none", 0, 0, -1, 0, {Q, S, D, D, D, E}, 25, 4},
                      ZoneCase{"elementStart", S, 0, -1, DRV_NO_MEMORY, {Q, S, E}, 0, 0},
                      ZoneCase{"elementData", D, 0, -1, DRV_OUTPUT_FAILED, {Q, S, D, E}, 0, 1},
                      ZoneCase{
                          "elementEnd", E, 0, -1, DRV_OUTPUT_FAILED, {Q, S, D, D, D, E}, 25, 4},
                      ZoneCase{"driverBegin", 0, DRV_FEEDER_EMPTY, -1, DRV_FEEDER_EMPTY, {Q}, 0, 0},
                      ZoneCase{"driverRead", 0, 0, 10, DRV_DRIVER_4437, {Q, S, D, E}, 10, 2}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(PipeTest, ZonesNeedAnAttachedElementAndABuffer) {
  EXPECT_EQ(PixRunZone(&driverPipe_, nullptr, 16), kRefused);
  EXPECT_EQ(PixRunZone(&driverPipe_, buffer_, 0), kRefused);
  ASSERT_EQ(Send(MSG_ATTACH_ELEMENT, 0, 0), 0);
  EXPECT_EQ(Zone(), kRefused);
  // A pipe record that is no element is not attached.
  PipeRecord bogus{};
  EXPECT_EQ(Send(MSG_ATTACH_ELEMENT, reinterpret_cast<IsisParam>(&bogus), 0), kRefused);
  EXPECT_EQ(Zone(), kRefused);
  EXPECT_TRUE(RecordingElement::Current().messages.empty());
  EXPECT_EQ(std::count(driver_.messages.begin(), driver_.messages.end(),
                       uint32_t(ISIS_DRIVER_ZONE_BEGIN)),
            0);
}

TEST_F(PipeTest, UnloadingTheElementDetachesIt) {
  ASSERT_EQ(PixDrvUnload(&elementPipe_), 0);
  EXPECT_EQ(RecordingElement::Current().messages, std::vector<uint32_t>{MSG_CLOSE_ELEMENT});
  EXPECT_EQ(Zone(), kRefused);
}

TEST_F(PipeTest, StaleRecordsAreRefusedNotFollowed) {
  PipeRecord driverCopy = driverPipe_;
  PipeRecord elementCopy = elementPipe_;
  ASSERT_EQ(PixDrvUnload(&elementPipe_), 0);
  ASSERT_EQ(PixDrvUnload(&driverPipe_), 0);
  EXPECT_EQ(PixDrvUnload(&driverCopy), kRefused);
  EXPECT_EQ(PixDrvUnload(&elementCopy), kRefused);
  EXPECT_EQ(driverCopy.messageProc(driverCopy.handle, MSG_STORE_SETTINGS, 0, 0), kRefused);
  EXPECT_EQ(elementCopy.messageProc(elementCopy.handle, MSG_START_PAGE, 0, 0), kRefused);
  EXPECT_EQ(PixDrvInitialize(&driverCopy, 0, 0), kRefused);
  EXPECT_EQ(PixRunZone(&driverCopy, buffer_, sizeof(buffer_)), kRefused);
}

// Default handling accepts what an element passes on and sends nothing
// anywhere: neither to the next element nor to the driver.
TEST_F(PipeTest, DefaultHandlingAcceptsAndForwardsNothing) {
  auto *record = static_cast<IsisElementRecord *>(elementPipe_.handle);
  PipeRecord nextPipe{};
  ASSERT_EQ(PixDrvLoad(nullptr, Proc(RecordingElementProc), &nextPipe, 1), 0);
  IsisElementRecord copy = *record;
  copy.downstream = nextPipe;
  for (uint32_t message : {uint32_t(MSG_END_PAGE), uint32_t(MSG_CLOSE_ELEMENT),
                           uint32_t(MSG_NEXT_PAGE), 0x12340000u | MSG_GET_TAG, 0x1234u}) {
    EXPECT_EQ(PixDrvDefault(&copy, message, 1, 0), 0) << message;
  }
  EXPECT_TRUE(RecordingElement::Current().messages.empty());
  EXPECT_TRUE(driver_.messages.empty());
  EXPECT_EQ(PixDrvDefault(nullptr, MSG_END_PAGE, 0, 0), kRefused);
  PixDrvUnload(&nextPipe);
}

TEST_F(ToolkitTest, ElementsNeedAMessageFunction) {
  PipeRecord pipe{};
  EXPECT_EQ(PixDrvLoad(nullptr, 0, &pipe, 1), kRefused);
  EXPECT_EQ(pipe.loaded, 0u);
  EXPECT_EQ(PixDrvInitialize(nullptr, 0, 0), kRefused);
  EXPECT_EQ(PixDrvUnload(nullptr), kRefused);
}

} // namespace
} // namespace isis_test
