// Every failure of a page, injected through the imaging toolkit: what the
// element returns at each message, what pageStatus keeps, and that closing
// the element afterwards frees nothing twice and leaves nothing behind.
#include <filesystem>

#include "element_harness.h"
#include "imaging_promise.h"
#include "result_codes.h"

namespace element_test {
namespace {

// Selects the tags a case starts its page with. SAVED_PAGE has the same tags as GREY_PAGE; what
// sets it apart is the output file the test body gives it.
enum Kind {
  GREY_PAGE,
  SIXTEEN_LEVEL_PAGE,
  TALL_GREY_PAGE, // more rows than the data delivers
  COLOUR_PAGE,
  PLANES_IN_TURN,
  PLANES_BY_ROW,
  RAW_PAGE,
  SAVED_PAGE,
  DEEP_PAGE
};

// One row of the table: which toolkit call fails, and what must be seen at each message and
// afterwards. A failure is normally returned once, by the message during which it happened, while
// pageStatus keeps the cause to the end.
struct FailureCase {
  const char *name;
  Kind kind;
  const char *operation; // armed fault, or null
  // Counts calls of the named operation from 1, so 3 lets two calls succeed and fails the third.
  int32_t nth;
  int32_t code;
  // dataResult is the first nonzero result among the blocks, because Feed goes on sending after a
  // failure.
  int32_t startResult, dataResult, endResult;
  // 1 means the page succeeded. The test body also derives the expected pagesCompleted from it.
  int32_t pageStatus;
  // A block whose own handling fails is not forwarded. In PlanarRow the rows are 8 bytes, so the
  // second row lies in the first 32-byte block; that block is lost and the other three pass,
  // giving 3.
  size_t forwarded; // of the four blocks
  // Whether target owns storage after the end. It stays true for SaveBitmap, where the bitmap is
  // complete before the write fails.
  bool bitmapBuilt;
  bool needsFiles = false; // reaches a file that was really begun
};

const int32_t kInjected = IMG_ERR_INJECTED;

// Read RawWrite as an example: the second FileRawWrite fails, so start gives 0, the data gives
// DRV_OUTPUT_FAILED, the end gives 0 because the failure was already returned, and pageStatus
// keeps IMG_ERR_WRITE_FAILED. The KernelMemAlloc rows arm code 0 and expect RC_NO_MEMORY instead
// of a toolkit code.
const FailureCase kFailures[] = {
    {"PageBuffer", GREY_PAGE, "KernelMemAlloc", 1, 0, DRV_NO_MEMORY, 0, 0, RC_NO_MEMORY, 4, false},
    {"ColourPageBuffer", COLOUR_PAGE, "KernelMemAlloc", 1, 0, DRV_NO_MEMORY, 0, 0, RC_NO_MEMORY, 4,
     false},
    {"PlaneBitmap1", PLANES_IN_TURN, "KernelCreateBitmap", 1, kInjected, DRV_NO_MEMORY, 0, 0,
     kInjected, 4, false},
    {"PlaneBitmap2", PLANES_BY_ROW, "KernelCreateBitmap", 2, IMG_ERR_NO_MEMORY, DRV_NO_MEMORY, 0, 0,
     IMG_ERR_NO_MEMORY, 4, false},
    {"PlaneBitmap3", PLANES_IN_TURN, "KernelCreateBitmap", 3, kInjected, DRV_NO_MEMORY, 0, 0,
     kInjected, 4, false},
    {"RowBuffer1", PLANES_BY_ROW, "KernelMemAlloc", 1, 0, DRV_NO_MEMORY, 0, 0, RC_NO_MEMORY, 4,
     false},
    {"RowBuffer2", PLANES_IN_TURN, "KernelMemAlloc", 2, 0, DRV_NO_MEMORY, 0, 0, RC_NO_MEMORY, 4,
     false},
    {"RowBuffer3", PLANES_BY_ROW, "KernelMemAlloc", 3, 0, DRV_NO_MEMORY, 0, 0, RC_NO_MEMORY, 4,
     false},
    {"RawBegin", RAW_PAGE, "FileRawBegin", 1, IMG_ERR_OPEN_FAILED, DRV_OUTPUT_FAILED, 0, 0,
     IMG_ERR_OPEN_FAILED, 4, false},
    {"RawWrite", RAW_PAGE, "FileRawWrite", 2, IMG_ERR_WRITE_FAILED, 0, DRV_OUTPUT_FAILED, 0,
     IMG_ERR_WRITE_FAILED, 3, false, true},
    {"RawEnd", RAW_PAGE, "FileRawEnd", 1, IMG_ERR_WRITE_FAILED, 0, 0, DRV_OUTPUT_FAILED,
     IMG_ERR_WRITE_FAILED, 4, false, true},
    {"UnsupportedDepth", DEEP_PAGE, nullptr, 0, 0, DRV_BAD_DEPTH, DRV_BAD_DEPTH, 0,
     RC_BAD_BITS_PER_PIXEL, 0, false},
    {"CreateBitmap", GREY_PAGE, "KernelCreateBitmap", 1, kInjected, 0, 0, DRV_NO_MEMORY, kInjected,
     4, false},
    {"CombinePlanes", PLANES_BY_ROW, "ImageCombinePlanes", 1, IMG_ERR_NO_MEMORY, 0, 0,
     RC_DRIVER_ERROR, IMG_ERR_NO_MEMORY, 4, false},
    {"SaveBitmap", SAVED_PAGE, "FileSaveBitmap", 1, IMG_ERR_WRITE_FAILED, 0, 0, DRV_OUTPUT_FAILED,
     IMG_ERR_WRITE_FAILED, 4, true},
    // A row, an inversion, a palette or a colour order that did not happen
    // would leave a page that looks whole and is not: the page fails.
    {"ChunkyRow", GREY_PAGE, "KernelPutBitmapRow", 3, kInjected, 0, 0, DRV_OUTPUT_FAILED, kInjected,
     4, false},
    // The blocks after the failed one belong to no page: they pass on.
    {"PlanarRow", PLANES_BY_ROW, "KernelPutBitmapRow", 2, kInjected, 0, DRV_OUTPUT_FAILED, 0,
     kInjected, 3, false},
    {"Invert", GREY_PAGE, "ImageInvert", 1, kInjected, 0, 0, DRV_OUTPUT_FAILED, kInjected, 4,
     false},
    {"Palette", SIXTEEN_LEVEL_PAGE, "KernelSetBitmapPalette", 1, kInjected, 0, 0, DRV_OUTPUT_FAILED,
     kInjected, 4, false},
    {"ColourOrder", COLOUR_PAGE, "KernelConvertColorRes", 1, kInjected, 0, 0, DRV_OUTPUT_FAILED,
     kInjected, 4, false},
    // Failures that cannot change the pixels leave the page as it is.
    {"PlaneAccess", PLANES_IN_TURN, "KernelAccessBitmap", 1, kInjected, 0, 0, 0, 1, 4, true},
    {"PlaneRelease", PLANES_BY_ROW, "KernelReleaseBitmap", 2, kInjected, 0, 0, 0, 1, 4, true},
    // A page the driver ends short is shorter, not failed: it is built.
    {"ShortPage", TALL_GREY_PAGE, nullptr, 0, 0, 0, 0, 0, 1, 4, true},
};

class ElementFailures : public ElementTest, public testing::WithParamInterface<FailureCase> {
protected:
  // Starts from 16 x 4 in 8-bit grey, 64 bytes, and changes only what a kind needs. The test sends
  // 128 bytes whatever the kind, so the shorter uncompressed pages also receive surplus data.
  PageTags Tags(Kind kind) {
    PageTags tags;
    tags.width = 16;
    tags.height = 4;
    switch (kind) {
    case SIXTEEN_LEVEL_PAGE:
      // 64 pixels of 4 bits make 32 bytes a row, so the four rows use exactly the 128 bytes sent.
      tags.bits = 4;
      tags.width = 64;
      break;
    case TALL_GREY_PAGE:
      // 40 rows of 16 bytes would need 640 bytes; the 128 sent fill only 8 rows, which makes the
      // page a short one.
      tags.height = 40;
      break;
    case COLOUR_PAGE:
      tags.samples = 3;
      tags.width = 8;
      tags.height = 4;
      break;
    case PLANES_IN_TURN:
    case PLANES_BY_ROW:
      tags.samples = 3;
      tags.width = 8;
      tags.height = 4;
      // 2 delivers one whole plane after another; 5000 delivers a row of each plane in turn.
      // Either way a plane row is 8 bytes and the page 96.
      tags.planar = kind == PLANES_IN_TURN ? 2 : 5000;
      break;
    case RAW_PAGE:
      tags.bits = 1;
      tags.width = 128;
      tags.compression = 4;
      break;
    case DEEP_PAGE:
      tags.bits = 16;
      tags.width = 8;
      break;
    default:
      break;
    }
    return tags;
  }
};

TEST_P(ElementFailures, FailureIsReportedKeptAndCleanedUpOnce) {
  const FailureCase &c = GetParam();
  if (c.needsFiles) {
    SKIP_WITHOUT_FILES();
  }
  // Cases that expect pageStatus 1 run regardless, because their fault must leave the page's
  // outcome unchanged.
  if (c.operation != nullptr && c.pageStatus != 1) {
    SKIP_UNLESS_FAILURE_SEEN(c.operation);
  }
  if (c.kind == RAW_PAGE || c.kind == SAVED_PAGE) {
    // outputFileName is a bare pointer into this string, so the name is kept in the fixture, which
    // outlives the page, and not in a local.
    fileName = TempFile("failure.tif");
    context->acquisition.acquisitionMode = ACQUISITION_MULTI;
    context->page.outputFileName = fileName.data();
  }
  const int64_t before = KernelMemOutstanding();
  if (c.operation != nullptr) {
    // Armed before the start message, since several cases fail in calls made while the page is
    // being started.
    ImagingFailCall(c.operation, c.nth, c.code);
  }
  // Sent below in blocks of 32 bytes, which gives the four blocks that the forwarded column
  // counts.
  const std::vector<uint8_t> data = Pattern(128, 21);
  EXPECT_EQ(Start(Tags(c.kind)), c.startResult);
  EXPECT_EQ(Feed(data, 32), c.dataResult);
  EXPECT_EQ(End(), c.endResult);
  if (c.operation != nullptr) {
    // Without this check a case whose nth call never takes place could pass without having tested
    // its failure.
    EXPECT_EQ(ImagingFaultsFired(), 1) << "the fault was reached";
  }
  EXPECT_EQ(context->page.pagesCompleted, c.pageStatus == 1 ? 1 : 0);
  EXPECT_EQ(context->page.pageStatus, c.pageStatus);
  EXPECT_EQ(sink.received.size(), c.forwarded);
  EXPECT_EQ(context->page.pageBuffer, nullptr);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(context->page.planeRowBuffer[p], nullptr);
    EXPECT_EQ(context->page.planeBitmap[p].flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u);
  }
  EXPECT_EQ(context->page.rawOutput, 0u);
  // Must be read before FreeTarget, which gives the storage up.
  EXPECT_EQ((target.flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0, c.bitmapBuilt);
  // A finished bitmap belongs to the test, so it is released first; whatever the count still shows
  // above before was left by the element.
  FreeTarget();
  EXPECT_EQ(KernelMemOutstanding(), before) << "the page left storage behind";
  // The first count finds storage that was left behind; the same count after closing would fall
  // below before if something were freed twice.
  EXPECT_EQ(Send(MSG_CLOSE_ELEMENT), 0);
  EXPECT_EQ(KernelMemOutstanding(), before) << "close freed something a second time";
}

// The case name becomes part of the test name, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Failures, ElementFailures, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase> &info) {
                           return info.param.name;
                         });

using ElementFailedPage = ElementTest;

TEST_F(ElementFailedPage, SavedBitmapThatCannotBeWrittenStaysBuiltAndFinished) {
  fileName = TempFile("unwritable.tif");
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  context->page.outputFileName = fileName.data();
  ImagingFailCall("FileSaveBitmap", 1, IMG_ERR_WRITE_FAILED);
  PageTags tags;
  tags.width = 4;
  tags.height = 1;
  const std::vector<uint8_t> data = {0, 10, 200, 255};
  // Page returns the result of the end message, which is where the save fails; start and data must
  // still give 0.
  EXPECT_EQ(Page(tags, data), DRV_OUTPUT_FAILED);
  // 0, 10, 200 and 255 must read back as 255, 245, 55 and 0, which shows the inversion was done
  // before the failed save and not undone after it.
  for (int32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(PixelAt(target, x, 0), 255u - data[size_t(x)]) << "inverted";
  }
}

// A planar page that ends while pageStatus already records a failure (from
// an earlier page of the run): its planes are not combined and are freed,
// nothing is finished or written, and the end passes on as for any failed
// page without a failure of its own.
TEST_F(ElementFailedPage, PlanarPageAfterAnEarlierFailureIsNotCombined) {
  fileName = TempFile("after_failure.tif");
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  context->page.outputFileName = fileName.data();
  // Set after SetUp, whose initialising message would have put the status back to 1. Starting a
  // page does not reset it.
  context->page.pageStatus = IMG_ERR_WRITE_FAILED;
  PageTags tags;
  tags.width = 8;
  tags.height = 2;
  tags.samples = 3;
  tags.planar = 5000;
  // A tripwire, not a failure to be handled: if the planes were combined the fault would fire and
  // the count below would be 1. TearDown disarms it.
  ImagingFailCall("ImageCombinePlanes", 1, IMG_ERR_INJECTED);
  EXPECT_EQ(Page(tags, Pattern(48)), 0);
  EXPECT_EQ(ImagingFaultsFired(), 0) << "not combined";
  EXPECT_EQ(context->page.pageStatus, IMG_ERR_WRITE_FAILED);
  EXPECT_EQ(target.flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u);
  // TempFile removed any leftover of this name, so a file found here could only come from this
  // page.
  EXPECT_FALSE(std::filesystem::exists(fileName));
}

TEST_F(ElementFailedPage, ChunkyPageAfterAnEarlierFailureIsNeitherBuiltNorWritten) {
  fileName = TempFile("chunky_after_failure.tif");
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  context->page.outputFileName = fileName.data();
  context->page.pageStatus = RC_NO_MEMORY;
  PageTags tags;
  tags.width = 4;
  tags.height = 1;
  const std::vector<uint8_t> data = {0, 10, 200, 255};
  // Start, data and end all give 0: the old failure is not returned again, and only the checks
  // below show that the page was dropped.
  EXPECT_EQ(Page(tags, data), 0);
  EXPECT_EQ(target.flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u) << "nothing that looks like the page";
  EXPECT_FALSE(std::filesystem::exists(fileName));
}

TEST_F(ElementFailedPage, RawPageWhoseWriteFailedReleasesItsOutput) {
  SKIP_WITHOUT_FILES();
  fileName = TempFile("raw_failed.tif");
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  context->page.outputFileName = fileName.data();
  PageTags tags;
  tags.width = 64;
  tags.height = 8;
  tags.bits = 1;
  tags.compression = 3;
  const int64_t before = KernelMemOutstanding();
  ImagingFailCall("FileRawWrite", 1, IMG_ERR_WRITE_FAILED);
  ASSERT_EQ(Start(tags), 0);
  EXPECT_EQ(Feed(Pattern(10)), DRV_OUTPUT_FAILED);
  // The write failure was returned with the data, so the end has no failure of its own to report.
  EXPECT_EQ(End(), 0);
  // Zero means no raw output is held. The count is compared here, before TearDown's close could
  // release something and hide a leak.
  EXPECT_EQ(context->page.rawOutput, 0u);
  EXPECT_EQ(KernelMemOutstanding(), before);
}

} // namespace
} // namespace element_test
