// Page start: geometry read from the driver, the three ways of handling a
// page, and pages whose geometry cannot be held.
#include <filesystem>
#include <utility>

#include "element_harness.h"

namespace element_test {
namespace {

using ElementPageStart = ElementTest;

// The expected list is the exact order of the TIFF tag requests, with planar configuration (284)
// asked before samples (277) and bits (258). A change in the order of the reads fails here even
// when the values come out the same.
TEST_F(ElementPageStart, ReadsTheTagsInOrderAndKeepsWhatTheDriverDoesNotAnswer) {
  PageTags page;
  page.width = 4;
  page.height = 2;
  page.xResolution[0] = 200;
  page.yResolution[0] = 150;
  page.photometric = 1;
  driver.Set(page);
  // Must follow Set, which fills in the tags. With 262 unanswered, the 77 placed in the context
  // has to survive the page start.
  driver.tags.erase(262);
  context->page.pagePhotometric = 77;
  ASSERT_EQ(Send(MSG_START_PAGE), 0);
  EXPECT_EQ(driver.asked, (std::vector<uint32_t>{256, 257, 284, 277, 258, 259, 262, 282, 283}));
  EXPECT_EQ(context->page.pageWidth, 4);
  EXPECT_EQ(context->page.pageHeight, 2);
  EXPECT_EQ(context->page.bitsPerPixel, 8);
  EXPECT_EQ(context->page.pagePhotometric, 77);
  EXPECT_EQ(context->page.pageXResolution, 200);
  EXPECT_EQ(context->page.pageYResolution, 150);
  EXPECT_EQ(context->page.currentPlane, 1);
}

// The page's compression and resolution are the page's own: the tag cache
// keeps what the settings read, and gives a tag the driver does not answer.
TEST_F(ElementPageStart, KeepsThePageStateApartFromTheTagCache) {
  // The page says compression 5 while the cache says 1, so a start that wrote through to the
  // cache, or read the page's value from it, would be caught.
  PageTags page = MakeTags(4, 2, 1, 8, 1, 5);
  driver.Set(page);
  driver.rationals.erase(283);
  context->tags.compression = 1;
  context->tags.yResolution[0] = 240;
  ASSERT_EQ(Send(MSG_START_PAGE), 0);
  EXPECT_EQ(context->page.pageCompression, 5);
  EXPECT_EQ(context->tags.compression, 1);
  EXPECT_EQ(context->page.pageYResolution, 240) << "not answered: the cache's value";
}

struct RowCase {
  int32_t samples, bits, width, planar;
  // Covers all samples of a row, also for planar pages: 10 pixels in three 8-bit planes count as
  // 30, not 10.
  int32_t bytesPerRow;
};

class ElementRowBytes : public ElementTest, public testing::WithParamInterface<RowCase> {};

TEST_P(ElementRowBytes, BytesPerRowFollowTheDepth) {
  const RowCase &c = GetParam();
  PageTags page;
  page.samples = c.samples;
  page.bits = c.bits;
  page.width = c.width;
  page.planar = c.planar;
  page.height = 3;
  ASSERT_EQ(Start(page), 0);
  EXPECT_EQ(context->page.bytesPerRow, c.bytesPerRow);
  // The expected size is height times row bytes, so the 30-byte colour rows give 90 for 3 rows.
  EXPECT_EQ(context->page.bytesExpected, 3 * c.bytesPerRow);
}

// Rows round up to whole bytes. A 3-bit pixel occupies 4 bits, so 3 pixels need 12 bits or 2
// bytes, and 5 pixels need 20 bits or 3 bytes. Thirteen 1-bit pixels need 2 bytes and seven 4-bit
// pixels need 4.
INSTANTIATE_TEST_SUITE_P(Depths, ElementRowBytes,
                         testing::Values(RowCase{3, 1, 1, 1, 1}, RowCase{3, 1, 2, 1, 1},
                                         RowCase{3, 1, 3, 1, 2}, RowCase{3, 1, 5, 1, 3},
                                         RowCase{1, 1, 13, 1, 2}, RowCase{1, 4, 7, 1, 4},
                                         RowCase{1, 8, 6, 1, 6}, RowCase{3, 8, 10, 1, 30},
                                         RowCase{3, 8, 10, 2, 30}, RowCase{3, 8, 10, 5000, 30}));

// In multi-page mode a page taken as compressed would be streamed without a bitmap. Compression 0
// is therefore turned into 1 before that choice, and the page gets a buffer and no raw output. The
// page's format is kept in pageFormat, so that outputFormat is left for the next page.
TEST_F(ElementPageStart, CompressionZeroIsReadAsUncompressedAndGetsBitmapStorage) {
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  context->page.outputFormat = 29;
  PageTags page;
  page.width = 8;
  page.height = 8;
  page.bits = 1;
  page.compression = 0;
  ASSERT_EQ(Start(page), 0);
  EXPECT_EQ(context->page.pageCompression, 1);
  EXPECT_EQ(context->page.pageFormat, FILE_FORMAT_TIFF);
  EXPECT_EQ(context->page.outputFormat, 29) << "the batch's format is the next page's";
  EXPECT_NE(context->page.pageBuffer, nullptr);
  EXPECT_EQ(context->page.rawOutput, 0u);
}

// Compression 4 would stream the page in multi-page mode. Here it is still recorded in
// pageCompression but does not decide how the page is handled.
TEST_F(ElementPageStart, SinglePageModeBuildsABitmapWhateverTheCompression) {
  PageTags page;
  page.width = 8;
  page.height = 8;
  page.bits = 1;
  page.compression = 4;
  ASSERT_EQ(Start(page), 0);
  EXPECT_NE(context->page.pageBuffer, nullptr);
  EXPECT_EQ(context->page.pageCompression, 4);
}

// The page takes the raw path, but there is no file to begin. Nothing is allocated and bytesPerRow
// stays 0, because no rows are assembled.
TEST_F(ElementPageStart, CompressedMultiPageWithoutAFileNameBeginsNothing) {
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  const int64_t before = KernelMemOutstanding();
  PageTags page;
  page.width = 8;
  page.height = 8;
  page.bits = 1;
  page.compression = 4;
  ASSERT_EQ(Start(page), 0);
  EXPECT_EQ(context->page.pageBuffer, nullptr);
  EXPECT_EQ(context->page.bytesPerRow, 0);
  EXPECT_EQ(context->page.rawOutput, 0u);
  EXPECT_EQ(KernelMemOutstanding(), before);
}

// Planar value 5000 is handled with three separate planes, as 2 is. Each plane is an 8-bit bitmap
// with its own storage and a row buffer beside it, and the chunky pageBuffer stays null.
TEST_F(ElementPageStart, PlanarPagesGetThreePlanesCarryingTheResolution) {
  PageTags page;
  page.width = 10;
  page.height = 4;
  page.samples = 3;
  page.planar = 5000;
  page.xResolution[0] = 400;
  page.yResolution[0] = 250;
  ASSERT_EQ(Start(page), 0);
  for (int p = 0; p < 3; ++p) {
    const ToolkitBitmap &plane = context->page.planeBitmap[p];
    EXPECT_NE(plane.flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u);
    EXPECT_EQ(plane.width, 10);
    EXPECT_EQ(plane.height, 4);
    EXPECT_EQ(plane.bitsPerPixel, 8);
    EXPECT_EQ(plane.xResolution, 400);
    EXPECT_EQ(plane.yResolution, 250);
    EXPECT_NE(context->page.planeRowBuffer[p], nullptr);
  }
  EXPECT_EQ(context->page.pageBuffer, nullptr);
}

// A page start while an earlier page still holds storage (it never ended)
// frees that storage: the element is its only owner.
TEST_F(ElementPageStart, StartingAgainFreesTheEarlierPagesStorage) {
  const int64_t before = KernelMemOutstanding();
  PageTags chunky;
  chunky.width = 16;
  chunky.height = 4;
  PageTags planar = chunky;
  planar.samples = 3;
  planar.planar = 2;
  ASSERT_EQ(Start(chunky), 0);
  ASSERT_EQ(Start(chunky), 0);
  // One block for a chunky page, and still one after two starts, so the second start released the
  // first page's buffer.
  EXPECT_EQ(KernelMemOutstanding(), before + 1);
  ASSERT_EQ(Start(planar), 0);
  // A planar page holds six blocks, in line with its three plane bitmaps and three row buffers.
  // The steps cover both changes of layout as well as a repeat of each, since a start must free
  // whichever kind the earlier page left.
  EXPECT_EQ(KernelMemOutstanding(), before + 6);
  ASSERT_EQ(Start(planar), 0);
  EXPECT_EQ(KernelMemOutstanding(), before + 6);
  ASSERT_EQ(Start(chunky), 0);
  EXPECT_EQ(KernelMemOutstanding(), before + 1);
}

struct GeometryCase {
  const char *name;
  int32_t width, height, samples, bits, planar;
};

class ElementUnusableGeometry : public ElementTest,
                                public testing::WithParamInterface<GeometryCase> {};

// A page without rows or columns, negative sizes, or byte counts beyond 32
// bits (which would make a buffer of the wrong size): the page is refused
// as such and its data dropped.
TEST_P(ElementUnusableGeometry, PageIsRefusedAndItsDataDropped) {
  const GeometryCase &c = GetParam();
  const int64_t before = KernelMemOutstanding();
  PageTags page;
  page.width = c.width;
  page.height = c.height;
  page.samples = c.samples;
  page.bits = c.bits;
  page.planar = c.planar;
  // The start returns the driver's code, while pageStatus keeps the matching RC_ code. The two are
  // different sets of values and are checked separately.
  EXPECT_EQ(Start(page), DRV_BAD_GEOMETRY);
  EXPECT_EQ(context->page.pageStatus, RC_BAD_GEOMETRY);
  EXPECT_EQ(KernelMemOutstanding(), before) << "nothing allocated";
  EXPECT_EQ(context->page.pageBuffer, nullptr);
  EXPECT_EQ(Feed(Pattern(9000), 4096), 0);
  // 9000 bytes in blocks of 4096 make 4096 + 4096 + 808, so three blocks arrive.
  EXPECT_EQ(sink.received.size(), 3u) << "the blocks still travel downstream";
  // Ending a refused page succeeds as a message, but must not clear the failure kept in
  // pageStatus.
  EXPECT_EQ(End(), 0);
  EXPECT_EQ(context->page.pageStatus, RC_BAD_GEOMETRY);
  EXPECT_EQ(target.flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u) << "no bitmap for a refused page";
}

// The large cases fail at different steps. 65536 x 65536 is 2^32, which is 0 in 32 bits.
// 0x40000000 colour pixels pass the signed limit in a single row. A plane of 30000 x 30000 bytes
// fits, but three make 2,700,000,000. Rounding the 3-bit width up by adding 1 to 0x7FFFFFFF
// overflows before anything is multiplied.
INSTANTIATE_TEST_SUITE_P(
    Geometries, ElementUnusableGeometry,
    testing::Values(GeometryCase{"HeightMinusOne", 2480, -1, 1, 8, 1},
                    GeometryCase{"HeightZero", 64, 0, 1, 8, 1},
                    GeometryCase{"WidthZero", 0, 64, 3, 8, 2},
                    GeometryCase{"NegativeWidth", -8, 100, 1, 1, 1},
                    GeometryCase{"NegativeWidthPlanar", -8, 100, 3, 8, 2},
                    GeometryCase{"ProductPastThirtyTwoBits", 65536, 65536, 1, 8, 1},
                    GeometryCase{"ChunkyColourProductWraps", 0x40000000, 2, 3, 8, 1},
                    GeometryCase{"PlanarProductWraps", 30000, 30000, 3, 8, 5000},
                    GeometryCase{"ThreeBitWidthWraps", 0x7FFFFFFF, 3, 3, 1, 1}),
    [](const testing::TestParamInfo<GeometryCase> &info) { return info.param.name; });

// A page the element cannot represent would be read as another depth (2 x 2
// bits as 4-bit grey) or become a blank page: it is refused at its start,
// before anything is made.
struct LayoutCase {
  const char *name;
  int32_t samples, bits, planar, compression;
};

class ElementUnrepresentablePage : public ElementTest,
                                   public testing::WithParamInterface<LayoutCase> {};

TEST_P(ElementUnrepresentablePage, IsRefusedAtItsStart) {
  const LayoutCase &c = GetParam();
  fileName = TempFile("refused.tif");
  // Single-page mode sends even the compressed case down the bitmap path, where the layout
  // matters; a raw page of the same layout would pass through.
  context->acquisition.acquisitionMode = ACQUISITION_SINGLE;
  context->page.outputFileName = fileName.data();
  const int64_t before = KernelMemOutstanding();
  PageTags page;
  page.width = 16;
  page.height = 4;
  page.samples = c.samples;
  page.bits = c.bits;
  page.planar = c.planar;
  page.compression = c.compression;
  EXPECT_EQ(Start(page), DRV_BAD_DEPTH);
  EXPECT_EQ(context->page.pageStatus, RC_BAD_BITS_PER_PIXEL);
  EXPECT_EQ(KernelMemOutstanding(), before) << "nothing made or begun";
  // The result is left unchecked: what matters is that data after a refusal creates no bitmap,
  // file or allocation.
  Feed(Pattern(64));
  EXPECT_EQ(End(), 0);
  EXPECT_EQ(target.flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u);
  EXPECT_FALSE(std::filesystem::exists(fileName));
  EXPECT_EQ(KernelMemOutstanding(), before);
}

// Samples and bits must be checked one by one, not just by their product. 2 x 2 and 4 x 1 both
// give 4, 2 x 4 gives 8, and -3 x -8 gives 24, all depths that are accepted in other layouts.
// 0x10000 x 0x10000 is 2^32 and wraps to 0. Planar value 3 is neither chunky nor one of the planar
// kinds 2 and 5000.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ElementUnrepresentablePage,
    testing::Values(LayoutCase{"TwoByTwo", 2, 2, 1, 1}, LayoutCase{"OneByFour", 4, 1, 1, 1},
                    LayoutCase{"FourByTwo", 2, 4, 1, 1}, LayoutCase{"Sixteen", 1, 16, 1, 1},
                    LayoutCase{"ZeroBits", 1, 0, 1, 1}, LayoutCase{"ZeroSamples", 0, 8, 1, 1},
                    LayoutCase{"NegativeSamplesAndBits", -3, -8, 1, 1},
                    LayoutCase{"ProductOverflows", 0x10000, 0x10000, 1, 1},
                    LayoutCase{"ColourPlanarThree", 3, 8, 3, 1},
                    LayoutCase{"CompressedInSinglePageMode", 2, 2, 1, 4}),
    [](const testing::TestParamInfo<LayoutCase> &info) { return info.param.name; });

// A raw page is not assembled: its bytes go to the file as they come, in
// any layout, and without a file they only pass downstream.
TEST_F(ElementTest, RawPageOfAnyLayoutPassesThrough) {
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  context->page.outputFileName = nullptr;
  // One sample of 16 bits is refused when a bitmap has to be built. With compression 5 in
  // multi-page mode it is accepted and counted as a completed page.
  PageTags page = MakeTags(16, 4, 1, 16, 1, 5);
  const std::vector<uint8_t> data = Pattern(40);
  EXPECT_EQ(Start(page), 0);
  EXPECT_EQ(Feed(data), 0);
  EXPECT_EQ(End(), 0);
  EXPECT_EQ(context->page.pageStatus, 1);
  EXPECT_EQ(context->page.pagesCompleted, 1);
  ASSERT_FALSE(sink.received.empty());
  EXPECT_EQ(sink.received[0].bytes, data);
}

// The 3-bit page, reported as 3 samples of 1 bit or 1 sample of 3 bits.
TEST_F(ElementPageStart, ThreeBitPagesComeEitherWayRound) {
  for (const auto &[samples, bits] : {std::pair{3, 1}, std::pair{1, 3}}) {
    PageTags page;
    page.width = 5;
    page.height = 2;
    page.samples = samples;
    page.bits = bits;
    // Each pixel is a 4-bit half of a byte, high half first. Row 0 is 01 23 40, giving pixels 0 1
    // 2 3 4 and an unused half; row 1 is 56 70 10, giving 5 6 7 0 1. Hence 3 at x 3 of row 0 and 7
    // at x 2 of row 1.
    const std::vector<uint8_t> data = {0x01, 0x23, 0x40, 0x56, 0x70, 0x10};
    ASSERT_EQ(Page(page, data), 0) << samples << " x " << bits;
    EXPECT_EQ(target.paletteCount, PALETTE_3BIT_ENTRIES);
    EXPECT_EQ(PixelAt(target, 3, 0), 3u);
    EXPECT_EQ(PixelAt(target, 2, 1), 7u);
    // Releases the finished bitmap before the next round of the loop fills target again.
    FreeTarget();
  }
}

} // namespace
} // namespace element_test
