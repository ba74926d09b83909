// The shipped library with PIXDFLTN.DLL beside the program.
#include <gtest/gtest.h>

#include <thread>

#include "imaging_test_control.h"
#include "isisacq.h"

namespace {

TEST(ToolkitPresent, IsAvailableWithoutAnyDriver) { EXPECT_EQ(D_IsISISAvailable(), 1); }

TEST(ToolkitPresent, DriverUsingCallsWantADriver) {
  int32_t value = 0;
  EXPECT_EQ(D_ISISUnloadDriver(), RC_DRIVER_NOT_LOADED);
  EXPECT_EQ(D_ISISGetTagLong(256, &value), RC_DRIVER_NOT_LOADED);
}

// Thread attach and detach come from the platform: a thread that uses the
// library gets a record, and loses it when it exits.
TEST(ToolkitPresent, ThreadsGetAndReleaseTheirRecords) {
  D_IsISISAvailable();
  const int64_t before = KernelMemOutstanding();
  for (int round = 0; round < 3; ++round) {
    int32_t seen = 0;
    std::thread thread([&] { seen = D_IsISISAvailable(); });
    thread.join();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(KernelMemOutstanding(), before);
  }
}

} // namespace
