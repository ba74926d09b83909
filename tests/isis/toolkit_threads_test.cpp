// Many threads, each with its own driver and element, at once; another
// thread reads the shared state meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "toolkit_fixture.h"

namespace isis_test {
namespace {

constexpr int kThreads = 8;
constexpr int kZones = 20;

TEST_F(ToolkitTest, ThreadsRunTheirOwnDriversAtOnce) {
  ScriptDriver drivers[kThreads];
  std::string names[kThreads];
  uint32_t threadNumbers[kThreads] = {};
  for (int t = 0; t < kThreads; ++t) {
    names[t] = "Thread Scanner " + std::to_string(t);
    // Each thread gets its own page length, fill byte and block size, so data from another driver
    // shows up in the comparison. Thread 0 has 100 bytes of 1 in blocks of 7, thread 7 has 359
    // bytes of 8 in blocks of 14.
    drivers[t].page.assign(size_t(100 + t * 37), uint8_t(t + 1));
    drivers[t].blockSize = 7 + t;
    ASSERT_EQ(IsisRegisterDriver(names[t].c_str(), ScriptDriverProc, &drivers[t]), 1);
  }
  std::atomic<bool> done{false};
  std::thread reader([&] {
    char name[256];
    while (!done) {
      IsisTraceCount();
      IsisScannerName(1, name);
      PixDrvGetScanName(nullptr, name);
    }
  });
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the worker runs. The
    // arrays captured by reference outlive the workers, which are joined below.
    workers.emplace_back([&, t] {
      PipeRecord driver{}, element{};
      uint8_t buffer[64];
      if (PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(names[t].c_str()), &driver, 0) != 0 ||
          PixDrvInitialize(&driver, 0, 0) != 0 ||
          PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(RecordingElementProc), &element, 1) !=
              0 ||
          driver.messageProc(driver.handle, MSG_ATTACH_ELEMENT,
                             reinterpret_cast<IsisParam>(&element), 0) != 0) {
        // Workers count failures in an atomic and the main thread checks the total after the
        // joins, since an ASSERT here would leave only the lambda and not the test.
        ++failures;
        return;
      }
      for (int zone = 0; zone < kZones; ++zone) {
        if (PixRunZone(&driver, buffer, sizeof(buffer)) != 0 ||
            RecordingElement::Current().bytes != drivers[t].page) {
          ++failures;
        }
      }
      // Teardown runs in the reverse order of the setup: the element is taken off the driver, then
      // unloaded, and the driver goes last.
      driver.messageProc(driver.handle, MSG_ATTACH_ELEMENT, 0, 0);
      PixDrvUnload(&element);
      PixDrvUnload(&driver);
      // This thread's number in the trace: its first entry is its PixDrvLoad.
      threadNumbers[t] = 0;
      for (const IsisTraceEntry &entry : ReadEntries()) {
        if (entry.kind == ISIS_TRACE_DRIVER && entry.target == names[t]) {
          threadNumbers[t] = entry.thread;
          break;
        }
      }
    });
  }
  for (std::thread &worker : workers) {
    worker.join();
  }
  // Set only after the workers have finished, so the reader overlaps their whole run, and before
  // its join, which would otherwise never return.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  // Every driver message of a thread went to that thread's own driver.
  for (int t = 0; t < kThreads; ++t) {
    // Zero is the starting value and remains if the worker gave up early or found no entry for its
    // driver.
    ASSERT_NE(threadNumbers[t], 0u);
    int zones = 0;
    for (const IsisTraceEntry &entry : ReadEntries()) {
      if (entry.thread == threadNumbers[t] && entry.kind == ISIS_TRACE_DRIVER) {
        EXPECT_EQ(entry.target, names[t]);
        // The comparison adds 1 for each zone begin and 0 for other messages, so the sum should
        // reach kZones.
        zones += entry.message == ISIS_DRIVER_ZONE_BEGIN;
      }
    }
    EXPECT_EQ(zones, kZones);
    IsisUnregisterDriver(names[t].c_str());
  }
}

// A driver unloaded by another thread while a zone runs through it leaves at
// once but is closed only when the zone lets go of it; the zone answers -1.
TEST_F(ToolkitTest, AnotherThreadsUnloadWaitsForTheRunningZone) {
  driver_.page.assign(25, 7);
  driver_.blockSize = 10;
  PipeRecord driverPipe{}, elementPipe{};
  ASSERT_EQ(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(kTestScanner), &driverPipe, 0), 0);
  ASSERT_EQ(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(RecordingElementProc), &elementPipe, 1),
            0);
  ASSERT_EQ(driverPipe.messageProc(driverPipe.handle, MSG_ATTACH_ELEMENT,
                                   reinterpret_cast<IsisParam>(&elementPipe), 0),
            0);
  std::promise<void> reading, unloaded;
  std::future<void> mayGoOn = unloaded.get_future();
  // Only the first read is held up. A second set_value on the same promise would throw.
  bool first = true;
  driver_.during = [&](uint32_t message) {
    if (message == ISIS_DRIVER_ZONE_READ && first) {
      first = false;
      reading.set_value();
      mayGoOn.wait();
    }
  };
  // The zone thread works on its own copy, because PixDrvUnload changes driverPipe while the zone
  // is running.
  PipeRecord zoneRecord = driverPipe;
  int32_t status = 0;
  std::vector<uint32_t> elementMessages;
  std::thread zone([&] {
    uint8_t buffer[16];
    status = PixRunZone(&zoneRecord, buffer, sizeof(buffer));
    // Copied on the thread that ran the zone, before it ends, because Current() is looked up from
    // there.
    elementMessages = RecordingElement::Current().messages;
  });
  reading.get_future().wait();
  // The zone is parked inside its first read and resumes only after unloaded is set below. An
  // unload that blocked until the zone ended would therefore hang the test here.
  EXPECT_EQ(PixDrvUnload(&driverPipe), 0);
  EXPECT_EQ(driverPipe.loaded, 0u);
  EXPECT_EQ(
      std::count(driver_.messages.begin(), driver_.messages.end(), uint32_t(ISIS_DRIVER_CLOSE)), 0);
  unloaded.set_value();
  zone.join();
  EXPECT_EQ(status, -1);
  // The page was started, but the element received no data and no end of page.
  EXPECT_EQ(elementMessages, (std::vector<uint32_t>{MSG_QUERY_TAGS, MSG_START_PAGE}));
  // The close directly follows the interrupted read, with no further read or zone end sent to the
  // driver in between.
  const std::vector<uint32_t> last(driver_.messages.end() - 2, driver_.messages.end());
  EXPECT_EQ(last, (std::vector<uint32_t>{ISIS_DRIVER_ZONE_READ, ISIS_DRIVER_CLOSE}));
  // The copy still carries the old handle, and running a zone with it must fail now that the
  // driver is closed.
  EXPECT_EQ(PixRunZone(&zoneRecord, nullptr, 0), -1);
  EXPECT_EQ(PixDrvUnload(&elementPipe), 0);
}

} // namespace
} // namespace isis_test
