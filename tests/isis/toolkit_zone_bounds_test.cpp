// PixRunZone bounds a page. An uncompressed page may bring exactly its size
// (as the driver answered the element's tags at page start), a compressed
// one a generous multiple of it; a page that runs past that, or never ends,
// stops with ISIS_ZONE_PAGE_TOO_LONG. A read that brings nothing for the
// stall time is cancelled from the toolkit's watch thread and the zone
// answers ISIS_ZONE_STALLED. Either way the element hears no more of the
// page and the driver's ZONE_END carries the status. A toolkit without
// bounds never ends the endless and the stalled zones: ctest's timeout
// fails them.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "toolkit_calls.h"
#include "toolkit_trace.h"

namespace isis_test {
namespace {

// A driver of one page a zone, of the tags below: it sends `sends` bytes
// (-1: for ever), and the read after stallAfter bytes waits until the
// toolkit cancels it. gate, when set, is called before each read.
struct PageTags {
  int32_t width = 64, height = 10, bits = 8, samples = 1, compression = 1;
};

struct BoundsDriver {
  PageTags tags;
  int64_t sends = 640;
  int64_t stallAfter = -1;
  int32_t block = 100;
  std::function<void()> gate;

  int64_t delivered = 0;
  int32_t zoneEndStatus = 1;
  std::mutex lock;
  std::condition_variable wake;
  bool cancelled = false;
  std::thread::id cancelledFrom;
};

int32_t ISIS_CALL BoundsDriverProc(void *data, uint32_t message, IsisParam wparam,
                                   IsisParam lparam) {
  auto *driver = static_cast<BoundsDriver *>(data);
  switch (message & 0xFFFFu) {
  case ISIS_DRIVER_ZONE_BEGIN:
    driver->delivered = 0;
    return 0;
  case ISIS_DRIVER_ZONE_READ: {
    if (driver->gate) {
      driver->gate();
    }
    if (driver->stallAfter >= 0 && driver->delivered >= driver->stallAfter) {
      std::unique_lock<std::mutex> lock(driver->lock);
      driver->wake.wait(lock, [driver] { return driver->cancelled; });
      return DRV_CANCELLED;
    }
    int64_t left = driver->sends < 0 ? driver->block : driver->sends - driver->delivered;
    if (driver->stallAfter >= 0) {
      left = std::min(left, driver->stallAfter - driver->delivered);
    }
    const auto count = int32_t(std::min<int64_t>({left, driver->block, int64_t(lparam)}));
    std::memset(reinterpret_cast<uint8_t *>(wparam), 0x11, size_t(count));
    driver->delivered += count;
    return count;
  }
  case ISIS_DRIVER_ZONE_CANCEL: {
    std::lock_guard<std::mutex> lock(driver->lock);
    driver->cancelled = true;
    driver->cancelledFrom = std::this_thread::get_id();
    driver->wake.notify_all();
    return 0;
  }
  case ISIS_DRIVER_ZONE_END:
    driver->zoneEndStatus = int32_t(wparam);
    return 0;
  case MSG_GET_TAG: {
    const uint32_t tag = wparam & 0xFFFFu;
    const PageTags &tags = driver->tags;
    const int32_t value = tag == 256   ? tags.width
                          : tag == 257 ? tags.height
                          : tag == 258 ? tags.bits
                          : tag == 277 ? tags.samples
                          : tag == 259 ? tags.compression
                                       : -1;
    if (value < 0 && tag != 257) {
      return -1;
    }
    *reinterpret_cast<int32_t *>(lparam) = value;
    return 0;
  }
  default:
    return 0;
  }
}

// What the calling thread's element saw: it reads the page's tags at page
// start (unless told not to), as the product's element does.
struct Seen {
  bool asksTags = true;
  int64_t bytes = 0;
  bool ended = false;
};
Seen &ThisThread() {
  thread_local Seen seen;
  return seen;
}

int32_t ISIS_CALL CountingElement(PipeHandle pipe, uint32_t message, IsisParam wparam,
                                  IsisParam lparam) {
  Seen &seen = ThisThread();
  PipeRecord &up = static_cast<IsisElementRecord *>(pipe)->upstream;
  switch (message & 0xFFFFu) {
  case MSG_START_PAGE:
    seen.bytes = 0;
    seen.ended = false;
    for (uint32_t tag : {256u, 257u, 258u, 277u, 259u, 284u}) {
      int32_t value = 0;
      if (seen.asksTags) {
        up.messageProc(up.handle, MSG_GET_TAG, tag, reinterpret_cast<IsisParam>(&value));
      }
    }
    return 0;
  case MSG_PAGE_DATA:
    seen.bytes += int64_t(wparam);
    return 0;
  case MSG_END_PAGE:
    seen.ended = true;
    return 0;
  default:
    return PixDrvDefault(pipe, message, wparam, lparam);
  }
}

// The driver registered as name, loaded on the calling thread with the
// counting element attached.
class Pipe {
public:
  Pipe(const std::string &name, BoundsDriver *driver) : name_(name) {
    IsisRegisterDriver(name.c_str(), BoundsDriverProc, driver);
    ready_ = PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(name.c_str()), &driver_, 0) == 0 &&
             PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(CountingElement), &element_, 1) == 0 &&
             driver_.messageProc(driver_.handle, MSG_ATTACH_ELEMENT,
                                 reinterpret_cast<IsisParam>(&element_), 0) == 0;
  }
  ~Pipe() {
    PixDrvUnload(&element_);
    PixDrvUnload(&driver_);
    IsisUnregisterDriver(name_.c_str());
  }
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;
  bool ready() const { return ready_; }
  int32_t Zone() {
    std::vector<uint8_t> buffer(8192);
    return PixRunZone(&driver_, buffer.data(), int32_t(buffer.size()));
  }

private:
  std::string name_;
  PipeRecord driver_{};
  PipeRecord element_{};
  bool ready_ = false;
};

std::string LastZoneError() {
  char text[512] = "";
  IsisLastZoneError(text, int32_t(sizeof(text)));
  return text;
}

class ZoneBounds : public testing::Test {
protected:
  void SetUp() override {
    ThisThread() = Seen{};
    IsisSetZoneStallTime(-1);
  }
  void TearDown() override { IsisSetZoneStallTime(-1); }
};

struct BoundCase {
  const char *name;
  PageTags tags;
  int64_t sends;
  bool asksTags;
  int32_t status;
  int64_t elementBytes; // what reached the element
};

const BoundCase kBoundCases[] = {
    {"ExactlyItsSize", {64, 10, 8, 1, 1}, 640, true, 0, 640},
    {"AByteTooMany", {64, 10, 8, 1, 1}, 641, true, ISIS_ZONE_PAGE_TOO_LONG, 600},
    {"NeverEnds", {64, 10, 8, 1, 1}, -1, true, ISIS_ZONE_PAGE_TOO_LONG, 600},
    {"CompressionZeroIsUncompressed", {64, 10, 8, 1, 0}, 641, true, ISIS_ZONE_PAGE_TOO_LONG, 600},
    {"ThreeBitPixelsInNibbles", {63, 10, 1, 3, 1}, 320, true, 0, 320},
    {"ThreeBitPageAByteTooMany", {63, 10, 1, 3, 1}, 321, true, ISIS_ZONE_PAGE_TOO_LONG, 300},
    {"ColourPlanes", {64, 10, 8, 3, 1}, 1920, true, 0, 1920},
    {"OneBitRowsRoundUp", {65, 10, 1, 1, 1}, 90, true, 0, 90},
    {"CompressedWithinItsBound", {64, 10, 1, 1, 4}, 200000, true, 0, 200000},
    // 80 bytes uncompressed: 16 times that and 1 MiB.
    {"CompressedNeverEnds",
     {64, 10, 1, 1, 4},
     -1,
     true,
     ISIS_ZONE_PAGE_TOO_LONG,
     (16 * 80 + (1 << 20)) / 100 * 100},
    {"HeightNotKnown", {64, -1, 8, 1, 1}, 100000, true, 0, 100000},
    {"ElementAsksNothing", {64, 10, 8, 1, 1}, 100000, false, 0, 100000},
};

class PageSize : public ZoneBounds, public testing::WithParamInterface<BoundCase> {};

TEST_P(PageSize, BoundsThePage) {
  const BoundCase &c = GetParam();
  BoundsDriver driver;
  driver.tags = c.tags;
  driver.sends = c.sends;
  ThisThread().asksTags = c.asksTags;
  Pipe pipe("Bounds Scanner", &driver);
  ASSERT_TRUE(pipe.ready());
  EXPECT_EQ(pipe.Zone(), c.status);
  EXPECT_EQ(ThisThread().bytes, c.elementBytes);
  EXPECT_EQ(ThisThread().ended, c.status == 0) << "only a whole page ends";
  EXPECT_EQ(driver.zoneEndStatus, c.status);
  if (c.status == ISIS_ZONE_PAGE_TOO_LONG) {
    EXPECT_NE(LastZoneError().find("Bounds Scanner"), std::string::npos) << LastZoneError();
    EXPECT_NE(LastZoneError().find("more than the"), std::string::npos) << LastZoneError();
  } else {
    EXPECT_EQ(LastZoneError(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, PageSize, testing::ValuesIn(kBoundCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The read after 300 bytes waits for the cancel, which comes from another
// thread; the zone fails, and the next zone of the driver is whole.
TEST_F(ZoneBounds, AStalledReadIsCancelledAndFailsTheZone) {
  BoundsDriver driver;
  driver.stallAfter = 300;
  Pipe pipe("Stalling Scanner", &driver);
  ASSERT_TRUE(pipe.ready());
  IsisSetZoneStallTime(50);
  EXPECT_EQ(IsisGetZoneStallTime(), 50);
  StartTrace();
  EXPECT_EQ(pipe.Zone(), ISIS_ZONE_STALLED);
  EXPECT_TRUE(driver.cancelled);
  EXPECT_NE(driver.cancelledFrom, std::this_thread::get_id());
  EXPECT_EQ(ThisThread().bytes, 300);
  EXPECT_FALSE(ThisThread().ended);
  EXPECT_EQ(driver.zoneEndStatus, ISIS_ZONE_STALLED);
  EXPECT_NE(LastZoneError().find("nothing for 50 ms"), std::string::npos) << LastZoneError();
  const std::vector<Traced> trace = ReadTrace();
  EXPECT_NE(std::find(trace.begin(), trace.end(),
                      Traced{ISIS_TRACE_DRIVER, "Stalling Scanner", ISIS_DRIVER_ZONE_CANCEL, 0}),
            trace.end())
      << "the cancel is traced";

  IsisSetZoneStallTime(-1);
  driver.stallAfter = -1;
  EXPECT_EQ(pipe.Zone(), 0);
  EXPECT_EQ(ThisThread().bytes, 640);
  EXPECT_EQ(LastZoneError(), "");
}

// Each zone keeps the stall time it started with: a read that waits longer
// than a later zone's short time is left alone, while that zone's stalled
// read on another thread is cancelled.
TEST_F(ZoneBounds, EachZoneKeepsItsStallTime) {
  std::mutex lock;
  std::condition_variable changed;
  bool reading = false, released = false;
  int32_t patientStatus = 1;
  std::thread patient([&] {
    BoundsDriver driver;
    driver.gate = [&] {
      std::unique_lock<std::mutex> hold(lock);
      reading = true;
      changed.notify_all();
      changed.wait(hold, [&] { return released; });
    };
    Pipe pipe("Patient Scanner", &driver);
    patientStatus = pipe.ready() ? pipe.Zone() : -1;
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return reading; });
  }
  IsisSetZoneStallTime(50);
  {
    BoundsDriver driver;
    driver.stallAfter = 0;
    Pipe pipe("Stalling Scanner", &driver);
    ASSERT_TRUE(pipe.ready());
    EXPECT_EQ(pipe.Zone(), ISIS_ZONE_STALLED);
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    released = true;
    changed.notify_all();
  }
  patient.join();
  EXPECT_EQ(patientStatus, 0) << "its read waited longer than 50 ms, but it began at 120 s";
}

void SetStallEnvironment(const char *value) {
#if defined(_WIN32)
  _putenv_s(ISIS_ENV_STALL, value != nullptr ? value : "");
#else
  if (value != nullptr) {
    setenv(ISIS_ENV_STALL, value, 1);
  } else {
    unsetenv(ISIS_ENV_STALL);
  }
#endif
}

// Whole seconds from the environment; anything else leaves the default; a
// time set by the test control wins until it is set below 0.
TEST_F(ZoneBounds, StallTimeComesFromTheEnvironmentOrTheControl) {
  const struct {
    const char *environment;
    int32_t override;
    int32_t expected;
  } cases[] = {
      {nullptr, -1, ISIS_DEFAULT_STALL_SECONDS * 1000},
      {"30", -1, 30000},
      {"0", -1, 0},
      {"soon", -1, ISIS_DEFAULT_STALL_SECONDS * 1000},
      {"-5", -1, ISIS_DEFAULT_STALL_SECONDS * 1000},
      {"30", 250, 250},
      {nullptr, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.environment != nullptr ? c.environment : "(unset)") + ", " +
                 std::to_string(c.override));
    SetStallEnvironment(c.environment);
    IsisSetZoneStallTime(c.override);
    EXPECT_EQ(IsisGetZoneStallTime(), c.expected);
  }
  SetStallEnvironment(nullptr);
}

} // namespace
} // namespace isis_test
