// A fixture that loads an in-process page driver in the calling thread
// through the shipped library, with the toolkit's trace cleared.
#ifndef ISISACQ_TESTS_ACQUIRE_ACQUIRE_FIXTURE_H
#define ISISACQ_TESTS_ACQUIRE_ACQUIRE_FIXTURE_H

#include <gtest/gtest.h>

#include "imaging_test_control.h"
#include "isisacq.h"
#include "page_driver.h"

namespace acquire_test {

inline constexpr const char *kScanner = "Acquire Scanner";

class AcquireTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(D_IsISISAvailable(), 1);
    ImagingClearFaults();
    baseline = KernelMemOutstandingOnThread(); // platform threads come and go
  }
  // Registers the driver as it is now and loads it; clears the trace.
  void Load() {
    ASSERT_EQ(IsisRegisterDriver(kScanner, PageDriverProc, &driver), 1);
    ASSERT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
    IsisTraceClear();
  }
  void TearDown() override {
    D_ISISUnloadDriver();
    IsisUnregisterDriver(kScanner);
    ImagingClearFaults();
    EXPECT_EQ(KernelMemOutstandingOnThread(), baseline) << "imaging storage left behind";
  }
  std::vector<Event> Events() const { return TracedEvents(kScanner); }

  PageDriver driver;
  int64_t baseline = 0;
};

} // namespace acquire_test

#endif
