// A fixture that loads an in-process page driver in the calling thread
// through the shipped library, with the toolkit's trace cleared.
#ifndef ISISACQ_TESTS_ACQUIRE_ACQUIRE_FIXTURE_H
#define ISISACQ_TESTS_ACQUIRE_ACQUIRE_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "imaging_access.h"
#include "imaging_test_control.h"
#include "isisacq.h"
#include "page_driver.h"
#include "toolkit_trace.h"

namespace acquire_test {

inline constexpr const char *kScanner = "Acquire Scanner";

// From inside an acquisition (a page or progress callback): the results of
// unload, load, acquire, a nested batch, and reading and setting a tag.
// Unload, acquire and the nested batch must be refused with RC_BUSY; load
// finds the driver loaded and succeeds without touching it; the tag calls
// must work.
inline std::vector<int32_t> CallBackIntoTheLibrary() {
  ToolkitBitmap other{};
  int32_t compression = 0;
  std::vector<int32_t> results = {
      D_ISISUnloadDriver(),
      D_ISISLoadDriver(kScanner),
      D_ISISAcquire(nullptr, &other, 0),
      D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, nullptr,
                         nullptr, 0),
      D_ISISGetTagShort(259, &compression),
      D_ISISSetTagShort(1293, 0),
  };
  EXPECT_EQ(KernelBitmapHasStorage(&other), 0);
  return results;
}
inline const std::vector<int32_t> kCalledBackIn = {RC_BUSY, RC_SUCCESS, RC_BUSY,
                                                   RC_BUSY, RC_SUCCESS, RC_SUCCESS};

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
    StartTrace();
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
