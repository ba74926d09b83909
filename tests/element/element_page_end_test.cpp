// Page end: the finished bitmap (palette, resolution), and output in
// multi-page mode: saved bitmaps, or compressed data streamed raw.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "element_harness.h"
#include "encoded_strip.h"

namespace element_test {
namespace {

// A name that cannot be opened gives an empty vector rather than an error, so a missing output
// file shows up later as a failed Contains.
std::vector<uint8_t> ReadFile(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Looks for needle as one unbroken run of bytes. An empty needle is found in any haystack that has
// bytes, so the result means something only when real data is passed.
bool Contains(const std::vector<uint8_t> &haystack, const std::vector<uint8_t> &needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// Here bits is the depth of a whole pixel. A depth of 3 becomes 3 samples of 1 bit; other depths
// keep the samples value PageTags starts with.
PageTags Grey(int32_t width, int32_t height, int32_t bits) {
  PageTags tags;
  tags.width = width;
  tags.height = height;
  tags.bits = bits;
  if (bits == 3) {
    tags.samples = 3;
    tags.bits = 1;
  }
  return tags;
}

using ElementPageEnd = ElementTest;

struct PaletteCase {
  int32_t bits;
  const uint8_t *palette;
  int32_t entries;
};

class ElementPalettePages : public ElementTest, public testing::WithParamInterface<PaletteCase> {};

TEST_P(ElementPalettePages, ThreeAndFourBitPagesGetTheirPalettes) {
  const PaletteCase &c = GetParam();
  const PageTags tags = Grey(6, 2, c.bits);
  ASSERT_EQ(Page(tags, Pattern(size_t(RowBytes(tags)) * 2)), 0);
  EXPECT_EQ(target.bitsPerPixel, c.bits);
  // Asserted before the comparison below, which reads 4 bytes per entry from both palettes and
  // relies on the count being right.
  ASSERT_EQ(target.paletteCount, c.entries);
  EXPECT_TRUE(std::equal(c.palette, c.palette + 4 * c.entries, target.palette));
}

INSTANTIATE_TEST_SUITE_P(Depths, ElementPalettePages,
                         testing::Values(PaletteCase{3, PALETTE_3BIT, PALETTE_3BIT_ENTRIES},
                                         PaletteCase{4, PALETTE_4BIT, PALETTE_4BIT_ENTRIES}));

// The resolutions are the fractions 300/7 and 150/2, and the bitmap takes the numerators
// undivided: 150, not 75. The null pointers at the end show that the element no longer holds the
// page's storage once the page has ended.
TEST_F(ElementPageEnd, BitmapGetsTheResolutionNumeratorsAndTheEightBitDepth) {
  PageTags tags = Grey(8, 3, 8);
  tags.xResolution[0] = 300;
  tags.xResolution[1] = 7;
  tags.yResolution[0] = 150;
  tags.yResolution[1] = 2;
  ASSERT_EQ(Page(tags, Pattern(24)), 0);
  EXPECT_EQ(target.xResolution, 300);
  EXPECT_EQ(target.yResolution, 150);
  EXPECT_EQ(target.bitsPerPixel, 8);
  EXPECT_EQ(context->page.pageBuffer, nullptr);
  EXPECT_EQ(context->page.writePtr, nullptr);
}

TEST_F(ElementPageEnd, PlanarBitmapCarriesTheResolutionToo) {
  PageTags tags = Grey(10, 2, 8);
  tags.samples = 3;
  tags.planar = 2;
  tags.xResolution[0] = 600;
  tags.yResolution[0] = 200;
  // Three planes of 10 x 2 bytes make up the 60 bytes, and the page end joins them into one 24-bit
  // bitmap.
  ASSERT_EQ(Page(tags, Pattern(60)), 0);
  EXPECT_EQ(target.bitsPerPixel, 24);
  EXPECT_EQ(target.xResolution, 600);
  EXPECT_EQ(target.yResolution, 200);
}

// A file name alone must not cause a save. The acquisition mode stays as the fixture left it,
// unlike in the tests below that set ACQUISITION_MULTI.
TEST_F(ElementPageEnd, SinglePageModeWritesNoFile) {
  const std::string name = TempFile("single.tif");
  fileName = name;
  // The context holds a bare pointer into fileName, so it is taken after the assignment, and the
  // string must not change while pages run.
  context->page.outputFileName = fileName.data();
  ASSERT_EQ(Page(Grey(8, 2, 8), Pattern(16)), 0);
  EXPECT_FALSE(std::filesystem::exists(name));
}

// Both pages hold 64 x 32 = 2048 pixel bytes but differ in seed. With singleFile 0 the second save
// replaces the first, so the size stays the same; with 1 the file grows by more than another 2048
// bytes.
TEST_F(ElementPageEnd, MultiPageSavesEachPageOrAddsItToOneFile) {
  SKIP_WITHOUT_FILES();
  for (int32_t single : {0, 1}) {
    SCOPED_TRACE(single);
    const std::string name = TempFile(single ? "one.tif" : "each.tif");
    fileName = name;
    context->acquisition.acquisitionMode = ACQUISITION_MULTI;
    context->page.outputFileName = fileName.data();
    context->page.singleFile = single;
    ASSERT_EQ(Page(Grey(64, 32, 8), Pattern(2048, 1)), 0);
    const auto first = std::filesystem::file_size(name);
    EXPECT_GT(first, 2048u);
    FreeTarget();
    ASSERT_EQ(Page(Grey(64, 32, 8), Pattern(2048, 2)), 0);
    const auto second = std::filesystem::file_size(name);
    if (single) {
      EXPECT_GT(second, first + 2048) << "the page is added to the file";
    } else {
      EXPECT_EQ(second, first) << "the file holds just the last page";
    }
    FreeTarget();
  }
}

TEST_F(ElementPageEnd, EmptyFileNameWritesNothing) {
  char empty[1] = {'\0'};
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  context->page.outputFileName = empty;
  // The fault is armed for the first call, so a save attempt would use it up. A fired count of 0
  // therefore proves that no call was made, which a check for a missing file could not do without
  // a name.
  ImagingFailCall("FileSaveBitmap", 1, IMG_ERR_INJECTED);
  ASSERT_EQ(Page(Grey(8, 2, 8), Pattern(16)), 0);
  EXPECT_EQ(ImagingFaultsFired(), 0) << "FileSaveBitmap was not called";
}

class ElementRawPages : public ElementTest {
protected:
  PageTags Compressed() {
    PageTags tags = Grey(64, 16, 1);
    tags.compression = 4;
    return tags;
  }
  // The page of Compressed() as a scanner sends it: Group 4 bytes.
  std::vector<uint8_t> Group4(uint32_t seed) {
    // 64 pixels of 1 bit fill 8 bytes, so the 16 rows are 128 bytes before encoding.
    return EncodedStrip(4, 64, 16, 1, 1, Pattern(8 * 16, seed));
  }
};

TEST_F(ElementRawPages, CompressedBlocksGoUnchangedIntoTheFile) {
  SKIP_WITHOUT_FILES();
  const std::string name = TempFile("raw.tif");
  fileName = name;
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  context->page.outputFileName = fileName.data();
  const int64_t before = KernelMemOutstanding();
  const std::vector<uint8_t> data = Group4(11);
  // More than 64 bytes means at least two blocks, so the test also covers joining blocks in the
  // file.
  ASSERT_GT(data.size(), 64u);
  ASSERT_EQ(Start(Compressed()), 0);
  EXPECT_NE(context->page.rawOutput, 0u);
  EXPECT_EQ(context->page.pageBuffer, nullptr);
  ASSERT_EQ(Feed(data, 64), 0);
  // Rounds up to count a short last block: 130 bytes would give 193 / 64 = 3 blocks.
  EXPECT_EQ(sink.received.size(), (data.size() + 63) / 64);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(context->page.rawOutput, 0u) << "ended";
  EXPECT_EQ(target.flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u) << "no bitmap for a raw page";
  EXPECT_EQ(KernelMemOutstanding(), before);
  EXPECT_TRUE(Contains(ReadFile(name), data));
}

TEST_F(ElementRawPages, WithoutAFileNameBlocksAreForwardedUnwritten) {
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  // Both calls are armed to fail, so beginning or writing a raw output would raise the fired
  // count. The data need not be valid Group 4, since the blocks are only passed on.
  ImagingFailCall("FileRawWrite", 1, IMG_ERR_INJECTED);
  ImagingFailCall("FileRawBegin", 1, IMG_ERR_INJECTED);
  const std::vector<uint8_t> data = Pattern(100, 12);
  ASSERT_EQ(Start(Compressed()), 0);
  ASSERT_EQ(Feed(data, 50), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(ImagingFaultsFired(), 0) << "no raw output was begun or written";
  ASSERT_EQ(sink.received.size(), 2u);
  EXPECT_EQ(sink.received[1].bytes, std::vector<uint8_t>(data.begin() + 50, data.end()));
  EXPECT_EQ(target.flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u);
}

TEST_F(ElementRawPages, SingleFileModeAddsEveryPageToOneFile) {
  SKIP_WITHOUT_FILES();
  const std::string name = TempFile("raw_one.tif");
  fileName = name;
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  context->page.outputFileName = fileName.data();
  context->page.singleFile = 1;
  const std::vector<uint8_t> first = Group4(13), second = Group4(14);
  ASSERT_EQ(Page(Compressed(), first), 0);
  ASSERT_EQ(Page(Compressed(), second), 0);
  const std::vector<uint8_t> file = ReadFile(name);
  // The first page is searched for after the second was added, which shows that adding a page
  // keeps the earlier bytes.
  EXPECT_TRUE(Contains(file, first));
  EXPECT_TRUE(Contains(file, second));
}

} // namespace
} // namespace element_test
