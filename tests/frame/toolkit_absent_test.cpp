// The shipped library in a folder whose PIXDFLTN.DLL is missing or lacks an
// entry point: it loads, reports the toolkit unavailable, and every export
// fails with RC_ISIS_UNAVAILABLE whatever its arguments.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "imaging_test_control.h"
#include "imaging_toolkit.h"
#include "isisacq.h"

namespace {

int32_t ISISACQ_CALL CountPages(ToolkitBitmap *, int32_t, const char *, intptr_t userData) {
  ++*reinterpret_cast<int *>(userData);
  return 1;
}

void ISISACQ_CALL CountBlocks(int32_t, int64_t, int64_t, intptr_t userData) {
  ++*reinterpret_cast<int *>(userData);
}

TEST(ToolkitUnavailable, IsReportedOnce) { EXPECT_EQ(D_IsISISAvailable(), 0); }

// The version call has no result code: it answers without the toolkit too.
TEST(ToolkitUnavailable, VersionStillAnswers) {
  int32_t number = -1;
  EXPECT_STREQ(D_ISISVersion(&number), ISISACQ_VERSION_STRING);
  EXPECT_EQ(number, ISISACQ_VERSION_NUMBER);
  EXPECT_STREQ(D_ISISVersion(nullptr), ISISACQ_VERSION_STRING);
}

TEST(ToolkitUnavailable, EveryExportFailsFirstWithUnavailable) {
  char name[256] = "unchanged";
  int32_t value = 7;
  int32_t pages = 5;
  int calls = 0;
  ToolkitBitmap bitmap = {};
  EXPECT_EQ(D_ISISSelect(nullptr, name), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISSelect(nullptr, nullptr), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISLoadDriver(nullptr), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISLoadDriver("Virtual Scanner"), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISUnloadDriver(), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISSetScanOptions(nullptr), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISSetTagLong(256, 100), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISGetTagLong(256, &value), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISSetTagShort(259, 1), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISGetTagShort(259, &value), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISGetTagChoiceCount(258, &value), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISGetTagChoice(258, 0, &value), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISGetTagStep(256, &value), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISGetTagRange(256, &value, &value), RC_ISIS_UNAVAILABLE);
  char text[8] = "";
  EXPECT_EQ(D_ISISGetTagText(0x8001, text, sizeof(text)), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISSetTagText(0x8001, "1"), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISAcquire(nullptr, nullptr, 0), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISAcquire(nullptr, &bitmap, ACQ_SHOW_SETTINGS), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISAcquireMulti(nullptr, nullptr, 0, 3, 0, &pages, CountPages,
                               reinterpret_cast<intptr_t>(&calls)),
            RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISAcquireMulti(nullptr, "scan.tif", ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 1,
                               nullptr, nullptr, 0),
            RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISSetProgressCallback(CountBlocks, reinterpret_cast<intptr_t>(&calls)),
            RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISSetProgressCallback(nullptr, 0), RC_ISIS_UNAVAILABLE);
  EXPECT_STREQ(name, "unchanged");
  EXPECT_EQ(value, 7);
  EXPECT_EQ(pages, 5);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(bitmap.flags, 0u);
}

// A thread whose record cannot be made still hears first that the toolkit
// is missing: no other failure comes before RC_ISIS_UNAVAILABLE.
TEST(ToolkitUnavailable, WinsOverARecordThatCannotBeMade) {
  int32_t value = 7;
  ToolkitBitmap bitmap = {};
  const std::vector<std::function<int32_t()>> exports = {
      [] { return D_ISISSelect(nullptr, nullptr); },
      [] { return D_ISISLoadDriver(nullptr); },
      [] { return D_ISISUnloadDriver(); },
      [] { return D_ISISSetScanOptions(nullptr); },
      [] { return D_ISISSetTagLong(256, 100); },
      [&] { return D_ISISGetTagLong(256, &value); },
      [] { return D_ISISSetTagShort(259, 1); },
      [&] { return D_ISISGetTagShort(259, &value); },
      [&] { return D_ISISGetTagChoiceCount(258, &value); },
      [&] { return D_ISISGetTagChoice(258, 0, &value); },
      [&] { return D_ISISGetTagStep(256, &value); },
      [&] { return D_ISISGetTagRange(256, &value, &value); },
      [] {
        char text[8] = "";
        return D_ISISGetTagText(0x8001, text, sizeof(text));
      },
      [] { return D_ISISSetTagText(0x8001, "1"); },
      [&] { return D_ISISAcquire(nullptr, &bitmap, 0); },
      [] {
        return D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0,
                                  nullptr, nullptr, 0);
      },
      [] { return D_ISISSetProgressCallback(nullptr, 0); },
  };
  std::vector<int32_t> results;
  int32_t fired = 0;
  std::thread([&] {
    // A thread the library has not met yet: each call tries to make its
    // record, and the allocation fails every time.
    for (const auto &call : exports) {
      ImagingFailCall("KernelMemCalloc", 1, 0);
      results.push_back(call());
      fired += ImagingFaultsFired();
      ImagingClearFaults();
    }
  }).join();
  EXPECT_EQ(results, std::vector<int32_t>(exports.size(), RC_ISIS_UNAVAILABLE));
#if !defined(_WIN32)
  // Without thread attach the record is made on first use, so every call met
  // the failing allocation (under Windows the attach made it beforehand).
  EXPECT_EQ(fired, static_cast<int32_t>(exports.size()));
#endif
  EXPECT_EQ(value, 7);
}

} // namespace
