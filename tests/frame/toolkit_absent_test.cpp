// The shipped library in a folder whose PIXDFLTN.DLL is missing or lacks an
// entry point: it loads, reports the toolkit unavailable, and every export
// fails with RC_ISIS_UNAVAILABLE whatever its arguments.
#include <gtest/gtest.h>

#include "imaging_toolkit.h"
#include "isisacq.h"

namespace {

int32_t ISISACQ_CALL CountPages(ToolkitBitmap *, int32_t, const char *, intptr_t userData) {
  ++*reinterpret_cast<int *>(userData);
  return 1;
}

TEST(ToolkitUnavailable, IsReportedOnce) { EXPECT_EQ(D_IsISISAvailable(), 0); }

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
  EXPECT_EQ(D_ISISAcquire(nullptr, nullptr, 0), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISAcquire(nullptr, &bitmap, ACQ_SHOW_SETTINGS), RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISAcquireMulti(nullptr, nullptr, 0, 3, 0, &pages, CountPages,
                               reinterpret_cast<intptr_t>(&calls)),
            RC_ISIS_UNAVAILABLE);
  EXPECT_EQ(D_ISISAcquireMulti(nullptr, "scan.tif", ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 1,
                               nullptr, nullptr, 0),
            RC_ISIS_UNAVAILABLE);
  EXPECT_STREQ(name, "unchanged");
  EXPECT_EQ(value, 7);
  EXPECT_EQ(pages, 5);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(bitmap.flags, 0u);
}

} // namespace
