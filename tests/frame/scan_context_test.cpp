// Per-thread records: initial values, independence, and release at thread
// exit, with the library code linked in and attached by the test.
#include <gtest/gtest.h>

#include <thread>

#include "imaging_test_control.h"
#include "library_attach.h"
#include "scan_context.h"

namespace {

// Runs body on a new thread that uses the library and then exits.
template <typename Body> void OnNewThread(Body body) {
  // The library is linked into the test program, so under Windows its DllMain is called by hand,
  // on the new thread itself because the record belongs to the thread that runs it.
  std::thread thread([&] {
#if defined(_WIN32)
    DllMain(nullptr, DLL_THREAD_ATTACH, nullptr);
#endif
    body();
#if defined(_WIN32)
    DllMain(nullptr, DLL_THREAD_DETACH, nullptr);
#endif
  });
  // After the join the thread's record is released, so callers can compare allocation counts, and
  // what body captured by reference outlives its use.
  thread.join();
}

TEST(ScanContext, ProcessAttachBindsTheToolkitBesideTheProgram) {
  EXPECT_NE(contextSlot, TLS_OUT_OF_INDEXES);
  ASSERT_NE(toolkitModule, nullptr);
  EXPECT_NE(isisToolkit.PixDrvLoad, nullptr);
  EXPECT_NE(isisToolkit.PixDrvDefault, nullptr);
  EXPECT_NE(FetchScanContext(), nullptr);
}

TEST(ScanContext, FreshThreadHoldsTheInitialValues) {
  OnNewThread([] {
    ScanContext *context = FetchScanContext();
    ASSERT_NE(context, nullptr);
    const TagSnapshot &tags = context->tags;
    for (int32_t value :
         {tags.samplesPerPixel, tags.bitsPerSample, tags.tag275, tags.tag1283, tags.tag1293,
          tags.tag1404, tags.tag1284, tags.compression, tags.tag1281, tags.tag1282, tags.tag1295,
          tags.photometric, tags.xResolution[0], tags.yResolution[0], tags.xPosition,
          tags.yPosition, tags.imageWidth, tags.imageLength, tags.tag1300}) {
      EXPECT_EQ(value, -99);
    }
    // The second number of each resolution starts at 1, unlike the first, which starts at -99.
    EXPECT_EQ(tags.xResolution[1], 1);
    EXPECT_EQ(tags.yResolution[1], 1);
    EXPECT_EQ(context->acquisition.acquisitionMode, 1);
    EXPECT_EQ(context->page.pageStatus, 1);
    EXPECT_EQ(context->page.pagePhotometric, 0);
    EXPECT_EQ(context->driverPipe.loaded, 0u);
    EXPECT_EQ(context->driverPipe.messageProc, nullptr);
    EXPECT_EQ(context->scannerName[0], '\0');
    EXPECT_EQ(context->page.pageBuffer, nullptr);
    EXPECT_EQ(context->page.targetBitmap, nullptr);
  });
}

TEST(ScanContext, TwoThreadsHaveIndependentRecords) {
  ScanContext *mine = FetchScanContext();
  // Differs from the initial 1, so that the other thread reading 1 shows a fresh record and not a
  // copy of this one.
  mine->acquisition.acquisitionMode = 2;
  ScanContext *theirs = nullptr;
  int32_t theirMode = 0;
  OnNewThread([&] {
    theirs = FetchScanContext();
    theirMode = theirs->acquisition.acquisitionMode;
  });
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(theirMode, 1);
  EXPECT_EQ(FetchScanContext(), mine);
  EXPECT_EQ(mine->acquisition.acquisitionMode, 2);
  // This thread's record outlives the test, so the initial mode is put back for the tests that
  // follow.
  mine->acquisition.acquisitionMode = 1;
}

TEST(ScanContext, ThreadExitFreesItsRecordAndLeavesTheSlotUsable) {
  // Makes this thread's own record before counting, so that only the new threads' records change
  // the count.
  FetchScanContext();
  const int64_t before = KernelMemOutstanding();
  for (int round = 0; round < 3; ++round) {
    int64_t during = 0;
    OnNewThread([&] {
      ASSERT_NE(FetchScanContext(), nullptr);
      during = KernelMemOutstanding();
    });
    // A record is a single allocation: one more while the thread runs, none left once it has
    // exited. Repeating this shows that the slot still works after a release.
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(KernelMemOutstanding(), before);
  }
  EXPECT_NE(FetchScanContext(), nullptr);
}

TEST(ScanContext, RecordThatCannotBeAllocatedIsReportedNotUsed) {
  OnNewThread([] {
    ReleaseScanContext(0); // start without a record, as a thread whose attach failed
    // Fails the next allocation, so the creation must return 0 and leave the slot null, with no
    // half-made record for a later fetch to find.
    ImagingFailCall("KernelMemCalloc", 1, 0);
    EXPECT_EQ(CreateScanContext(0, nullptr), 0);
    EXPECT_EQ(TlsGetValue(contextSlot), nullptr);
    ImagingClearFaults();
    EXPECT_NE(FetchScanContext(), nullptr); // made on the next use
  });
}

} // namespace
