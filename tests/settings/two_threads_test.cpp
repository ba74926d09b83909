// Two threads drive two scanners at once; neither sees the other's driver.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "isisacq.h"
#include "table_driver.h"
#include "toolkit_trace.h"

namespace settings_test {
namespace {

// Each thread loads its scanner, waits until both are loaded, sets and reads
// a width of its own, and unloads only after both have read.
TEST(TwoThreads, TwoDriversAtOnceStayApart) {
  TableDriver alpha = TableDriver::Typical();
  TableDriver beta = TableDriver::Typical();
  ASSERT_EQ(IsisRegisterDriver("Alpha", TableDriverProc, &alpha), 1);
  ASSERT_EQ(IsisRegisterDriver("Beta", TableDriverProc, &beta), 1);
  StartTrace();

  std::barrier sync(2);
  struct Seen {
    int32_t load = 0, set = 0, get = 0, width = 0, unload = 0;
  };
  auto run = [&sync](const char *scanner, int32_t width, Seen *seen) {
    seen->load = D_ISISLoadDriver(scanner);
    sync.arrive_and_wait();
    seen->set = D_ISISSetTagLong(256, width);
    sync.arrive_and_wait();
    seen->get = D_ISISGetTagLong(256, &seen->width);
    sync.arrive_and_wait();
    seen->unload = D_ISISUnloadDriver();
  };
  Seen seenAlpha, seenBeta;
  std::thread a(run, "Alpha", 97, &seenAlpha);
  std::thread b(run, "Beta", 200, &seenBeta);
  a.join();
  b.join();

  for (const Seen *seen : {&seenAlpha, &seenBeta}) {
    EXPECT_EQ(seen->load, RC_SUCCESS);
    EXPECT_EQ(seen->set, RC_SUCCESS);
    EXPECT_EQ(seen->get, RC_SUCCESS);
    EXPECT_EQ(seen->unload, RC_SUCCESS);
  }
  EXPECT_EQ(seenAlpha.width, 104);
  EXPECT_EQ(seenBeta.width, 200);
  EXPECT_EQ(alpha.values[256], 104);
  EXPECT_EQ(beta.values[256], 200);

  // Every message to one driver came from one thread, and not the other's.
  IsisTraceEntry entry;
  uint32_t threadOf[2] = {0, 0};
  for (int32_t i = 0; IsisTraceRead(i, &entry) == 1; ++i) {
    if (entry.kind != ISIS_TRACE_DRIVER) {
      continue;
    }
    const int which = std::string(entry.target) == "Alpha" ? 0 : 1;
    if (threadOf[which] == 0) {
      threadOf[which] = entry.thread;
    }
    EXPECT_EQ(entry.thread, threadOf[which]) << entry.target;
  }
  EXPECT_NE(threadOf[0], 0u);
  EXPECT_NE(threadOf[1], 0u);
  EXPECT_NE(threadOf[0], threadOf[1]);

  IsisUnregisterDriver("Alpha");
  IsisUnregisterDriver("Beta");
}

// A driver loaded on this thread is not there for another thread, and stays
// loaded here.
TEST(TwoThreads, OtherThreadFindsNoDriver) {
  TableDriver alpha = TableDriver::Typical();
  ASSERT_EQ(IsisRegisterDriver("Alpha", TableDriverProc, &alpha), 1);
  ASSERT_EQ(D_ISISLoadDriver("Alpha"), RC_SUCCESS);
  StartTrace();

  int32_t results[5] = {};
  std::thread other([&results] {
    int32_t value = 0;
    results[0] = D_ISISGetTagLong(256, &value);
    results[1] = D_ISISSetTagShort(259, 1);
    results[2] = D_ISISUnloadDriver();
    results[3] = D_ISISGetTagShort(259, &value);
    results[4] = D_ISISSetTagLong(256, 100);
  });
  other.join();
  for (int32_t result : results) {
    EXPECT_EQ(result, RC_DRIVER_NOT_LOADED);
  }
  EXPECT_EQ(IsisTraceCount(), 0);

  int32_t value = 0;
  EXPECT_EQ(D_ISISGetTagLong(256, &value), RC_SUCCESS);
  EXPECT_EQ(value, 850);
  EXPECT_EQ(D_ISISUnloadDriver(), RC_SUCCESS);
  IsisUnregisterDriver("Alpha");
}

} // namespace
} // namespace settings_test
