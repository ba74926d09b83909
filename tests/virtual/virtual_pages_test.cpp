// Every format, planar configuration and block split delivers exactly the
// bytes of the page, laid out as documented.
#include <gtest/gtest.h>

#include "virtual_harness.h"

namespace virtual_test {
namespace {

using virtual_scanner::GeneratedPage;
using virtual_scanner::PageFormat;
using virtual_scanner::Rgb;
using virtual_scanner::SheetPixel;

// Reads a sample of bits width at bit offset, most significant bit first.
uint32_t Bits(const uint8_t *row, int64_t offset, int32_t bits) {
  uint32_t value = 0;
  for (int32_t i = 0; i < bits; ++i, ++offset) {
    // The byte is offset / 8 and the shift counts down from 7, so offset 10 reads byte 1 shifted
    // right by 5. Samples may straddle bytes, and up to 32 bits fit in value.
    value = (value << 1) | ((row[offset >> 3] >> (7 - (offset & 7))) & 1u);
  }
  return value;
}

uint8_t Grey(const PageFormat &f, int32_t page, int32_t x, int32_t y) {
  // Page coordinates become sheet coordinates by adding the format's position, so column 0 of a
  // page at xPosition 3 is sheet column 3.
  return virtual_scanner::Luminance(
      SheetPixel(page, x + f.xPosition, y + f.yPosition, f.xResolution));
}

// Checks every pixel of delivered bytes against the sheet of page, from the
// layout rules alone.
void ExpectSheetPixels(const PageFormat &f, const std::vector<uint8_t> &bytes, int32_t page = 1) {
  // RowBytes counts all the samples of a row, also when they lie in separate planes: 13 RGB pixels
  // of 8 bits give 39 in either layout.
  const int64_t rowBytes = virtual_scanner::RowBytes(f);
  // A wrong size must stop here, because the indexing below relies on it. An ASSERT leaves only
  // this helper, so the calling test runs on after a failure.
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), rowBytes * f.height);
  const int32_t bpp = f.bitsPerSample * f.samplesPerPixel;
  for (int32_t y = 0; y < f.height; ++y) {
    const uint8_t *row = bytes.data() + y * rowBytes;
    for (int32_t x = 0; x < f.width; ++x) {
      const Rgb c = SheetPixel(page, x + f.xPosition, y + f.yPosition, f.xResolution);
      const uint8_t grey = Grey(f, page, x, y);
      if (bpp == 24) {
        const int64_t w = f.width, h = f.height;
        uint8_t r, g, b;
        if (f.planarConfig == 2) {
          // Planar 2 holds three whole planes one after the other. On a 13 by 7 page the first
          // green byte is at 91 and the first blue byte at 182.
          r = bytes[size_t(y * w + x)];
          g = bytes[size_t((h + y) * w + x)];
          b = bytes[size_t((2 * h + y) * w + x)];
        } else if (f.planarConfig == 5000) {
          // Planar 5000 splits each row into a red, a green and a blue line of w bytes. With w =
          // 13, row 1 has its red at 39, its green at 52 and its blue at 65.
          r = bytes[size_t((3 * y) * w + x)];
          g = bytes[size_t((3 * y + 1) * w + x)];
          b = bytes[size_t((3 * y + 2) * w + x)];
        } else {
          // Any other planar value is read as interleaved pixels, which the rgbOtherPlanar case
          // checks with the value 3.
          r = row[3 * x];
          g = row[3 * x + 1];
          b = row[3 * x + 2];
        }
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // commas inside the braces.
        ASSERT_EQ((std::array<uint8_t, 3>{r, g, b}),
                  (std::array<uint8_t, 3>{c.red, c.green, c.blue}))
            << "pixel " << x << "," << y;
      } else if (bpp == 3) {
        // A 3-bit pixel takes four bits, so two pixels share a byte and 13 of them need 7 bytes.
        const uint32_t index = Bits(row, 4 * x, 4);
        // A set bit means that the channel is dark: white gives 0, black 7, and pure red 6, since
        // its green and blue are dark.
        const uint32_t expected =
            (c.red < 128 ? 1u : 0u) | (c.green < 128 ? 2u : 0u) | (c.blue < 128 ? 4u : 0u);
        ASSERT_EQ(index, expected) << "pixel " << x << "," << y;
      } else if (f.bitsPerSample == 16) {
        // Samples are inverted, so black is the highest value. Multiplying by 257 repeats the byte
        // in both halves: 0x12 becomes 0x1212, and 255 becomes 65535.
        ASSERT_EQ(Bits(row, 16 * x, 16), (255u - grey) * 257u) << "pixel " << x << "," << y;
      } else {
        // One bit is a threshold, with grey 127 giving 1 and 128 giving 0. Deeper samples keep the
        // top bits of the inverted grey: at 4 bits, grey 100 gives 155 >> 4 = 9.
        const uint32_t expected = f.bitsPerSample == 1
                                      ? (grey < 128 ? 1u : 0u)
                                      : uint32_t(255 - grey) >> (8 - f.bitsPerSample);
        ASSERT_EQ(Bits(row, int64_t(x) * f.bitsPerSample, f.bitsPerSample), expected)
            << "pixel " << x << "," << y;
      }
    }
  }
}

// The 13-pixel row does not fill whole bytes at low depths, so rowBytes also checks the rounding
// up: 13 bits take 2 bytes and 52 bits take 7.
struct FormatCase {
  const char *label;
  int32_t samples, bits, planar;
  int64_t rowBytes; // of a 13-pixel row
};

class Formats : public VirtualTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Formats, DeliverTheSheetInTheDocumentedLayout) {
  const FormatCase &c = GetParam();
  WriteProfile("f.json", R"({"name": "Formats", "feeder": false, "tags": {
      "ImageWidth": 13, "ImageLength": 7, "XResolution": 16, "XPosition": 3, "YPosition": 5,
      "SamplesPerPixel": )" + std::to_string(c.samples) +
                             R"(, "BitsPerSample": )" + std::to_string(c.bits) +
                             R"(, "PlanarConfiguration": )" + std::to_string(c.planar) + "}}");
  ASSERT_EQ(Load("Formats"), 0) << LastLoadError();
  ASSERT_EQ(Zone(), 0);
  PageFormat format;
  // The format repeats the profile's tags by hand and must be changed together with them, as the
  // expected page is computed from it.
  format.width = 13;
  format.height = 7;
  format.samplesPerPixel = c.samples;
  format.bitsPerSample = c.bits;
  format.planarConfig = c.planar;
  format.xResolution = 16;
  format.xPosition = 3;
  format.yPosition = 5;
  EXPECT_EQ(virtual_scanner::RowBytes(format), c.rowBytes);
  const Collected &page = LastPage();
  EXPECT_EQ(page.tags.at(256), 13);
  EXPECT_EQ(page.tags.at(257), 7);
  EXPECT_EQ(page.tags.at(277), c.samples);
  EXPECT_EQ(page.tags.at(258), c.bits);
  EXPECT_EQ(page.tags.at(284), c.planar);
  EXPECT_EQ(page.tags.at(282), 16);
  // This shows that the driver passes the generator's bytes on unchanged. The next check works out
  // the layout without the generator, so a packing error made there is caught too.
  EXPECT_EQ(page.bytes, GeneratedPage(format, 1));
  ExpectSheetPixels(format, page.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Virtual, Formats,
    ::testing::Values(FormatCase{"bits1", 1, 1, 1, 2}, FormatCase{"bits3", 3, 1, 1, 7},
                      FormatCase{"bits4", 1, 4, 1, 7}, FormatCase{"bits8", 1, 8, 1, 13},
                      FormatCase{"bits16", 1, 16, 1, 26}, FormatCase{"rgbChunky", 3, 8, 1, 39},
                      FormatCase{"rgbPlanes", 3, 8, 2, 39},
                      FormatCase{"rgbRowPlanes", 3, 8, 5000, 39},
                      FormatCase{"rgbOtherPlanar", 3, 8, 3, 39}),
    [](const auto &info) { return std::string(info.param.label); });

// 1-bit pages are packed a byte at a time: every width, whole bytes or not,
// in the page-number band, the grid and the gradient, gives the sheet's
// pixels bit for bit.
TEST(OneBitPages, MatchTheSheetAtEveryWidth) {
  // The widths sit on and beside the byte boundary at 8 and the 64-pixel boundary, so both full
  // and partly filled last bytes occur.
  for (int32_t width : {1, 7, 8, 9, 63, 64, 65, 127, 200, 1701}) {
    // The helper's failure message names only the pixel, so the trace adds the width that was
    // being tested.
    SCOPED_TRACE(width);
    PageFormat format;
    format.width = width;
    format.height = 60;
    format.bitsPerSample = 1;
    format.xPosition = 5;
    ExpectSheetPixels(format, GeneratedPage(format, 1));
  }
}

// Gradient rows are copied from ramps made once a page: the phase moves
// with the page (red) and the row (blue), and rows wider than a period
// wrap. Every page, offset and width gives the sheet's own pixels.
TEST(GradientRows, MatchTheSheetOnEveryPageOffsetAndWidth) {
  for (int32_t page : {1, 2, 17, 300}) {
    // With a period of 256, offset 511 starts on the last step of a period, and the ramp wraps
    // after the first pixel.
    for (int32_t xPosition : {0, 5, 511}) {
      // 255, 256 and 257 surround one period; 1100 spans four periods and 76 pixels more.
      for (int32_t width : {1, 255, 256, 257, 1100}) {
        SCOPED_TRACE(testing::Message()
                     << "page " << page << " x " << xPosition << " width " << width);
        PageFormat format;
        format.width = width;
        format.height = 40;
        format.samplesPerPixel = 3;
        format.bitsPerSample = 8;
        format.xResolution = 16;
        format.xPosition = xPosition;
        format.yPosition = 300;
        // The page number goes to both the generator and the check, because the red ramp depends
        // on it.
        ExpectSheetPixels(format, GeneratedPage(format, page), page);
      }
    }
  }
}

// The sheet itself: grid, bars, page mark and gradient where documented.
TEST(SheetPixel, DrawsMarkGridBarsAndGradient) {
  const int dpi = 200; // cell 25, grid 100
  auto equal = [](Rgb a, Rgb b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
  };
  const Rgb black{0, 0, 0}, white{255, 255, 255};
  // Page 5 = bits 0 and 2: cells 0 and 2 black, cell 1 white.
  EXPECT_TRUE(equal(SheetPixel(5, 30, 30, dpi), black));
  EXPECT_TRUE(equal(SheetPixel(5, 80, 30, dpi), white));
  EXPECT_TRUE(equal(SheetPixel(5, 130, 30, dpi), black));
  // Page 2 has bit 0 clear, so the cell that is black for page 5 is white here.
  EXPECT_TRUE(equal(SheetPixel(2, 30, 30, dpi), white));
  // Column 300 is a multiple of the grid's 100 while row 37 is not, so only a vertical line can
  // make this pixel black. The next check swaps the roles.
  EXPECT_TRUE(equal(SheetPixel(1, 300, 37, dpi), black)) << "grid column";
  EXPECT_TRUE(equal(SheetPixel(1, 37, 400, dpi), black)) << "grid row";
  EXPECT_TRUE(equal(SheetPixel(1, 650, 150, dpi), (Rgb{255, 0, 0}))) << "bar 6 is red";
  EXPECT_TRUE(equal(SheetPixel(1, 150, 150, dpi), (Rgb{0, 255, 255}))) << "bar 1 is cyan";
  // The sums wrap at 256: red is 298 - 256 = 42, green 310 - 256 = 54 and blue 280 - 256 = 24.
  EXPECT_TRUE(equal(SheetPixel(3, 250, 310, dpi), (Rgb{(250 + 48) & 255, 310 & 255, 280 & 255})));
}

struct SplitCase {
  const char *label;
  const char *blocks; // JSON of "blocks"
  int32_t bufferSize;
};

class Splits : public VirtualTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(Splits, CutThePageAsPlannedAndLoseNothing) {
  const SplitCase &c = GetParam();
  // The blocks text goes in without quotes because it is JSON already, either an object or a bare
  // number.
  WriteProfile("s.json", std::string(R"({"name": "Splits", "blocks": )") + c.blocks +
                             R"(, "tags": {"ImageWidth": 101, "ImageLength": 31,
                                "SamplesPerPixel": 3, "PlanarConfiguration": 5000}})");
  ASSERT_EQ(Load("Splits"), 0) << LastLoadError();
  ASSERT_EQ(Zone(c.bufferSize), 0);
  PageFormat format;
  format.width = 101;
  format.height = 31;
  format.samplesPerPixel = 3;
  format.planarConfig = 5000;
  const std::vector<uint8_t> expected = GeneratedPage(format, 1);
  const Collected &page = LastPage();
  EXPECT_EQ(page.bytes, expected);
  virtual_scanner::Profile profile;
  std::string error;
  // The profile is read again from disk so that the expected sizes come from the same parsed plan,
  // not from a second copy of it in the test.
  ASSERT_TRUE(
      virtual_scanner::LoadProfile((folder_ / "profiles" / "s.json").string(), &profile, &error))
      << error;
  EXPECT_EQ(page.blocks,
            virtual_scanner::BlockSizes(profile.blocks, int64_t(expected.size()), c.bufferSize));
  for (int32_t block : page.blocks) {
    EXPECT_GE(block, 1);
    EXPECT_LE(block, c.bufferSize);
  }
  // The plan starts again with the next page.
  const std::vector<int32_t> first = page.blocks;
  ASSERT_EQ(Zone(c.bufferSize), 0);
  EXPECT_EQ(LastPage().blocks, first);
}

// The cases include blocks larger than the buffer (100000 against 8192, 8192 against 100), which
// have to be cut down to it. The labels become test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Virtual, Splits,
    ::testing::Values(
        SplitCase{"whole", R"({"fixed": 100000})", 8192}, SplitCase{"smallBuffer", "8192", 100},
        SplitCase{"oneByte", R"({"fixed": 1})", 8192}, SplitCase{"oddFixed", "7", 8192},
        SplitCase{"list", R"({"list": [1, 3, 8192, 303]})", 8192},
        SplitCase{"random", R"({"random": {"seed": 42, "min": 1, "max": 999}})", 512}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(BlockSizes, RandomPlansAreSeededAndBounded) {
  virtual_scanner::BlockPlan plan;
  plan.mode = virtual_scanner::BlockPlan::kRandom;
  plan.seed = 9;
  plan.min = 5;
  // The maximum lies above the 30-byte buffer passed below, so the buffer is the limit that
  // counts.
  plan.max = 50;
  const std::vector<int32_t> a = virtual_scanner::BlockSizes(plan, 10000, 30);
  EXPECT_EQ(a, virtual_scanner::BlockSizes(plan, 10000, 30));
  int64_t total = 0;
  bool someBelowBuffer = false;
  for (int32_t size : a) {
    // The bound is 1 and not plan.min, because a remainder under 5 bytes must still be delivered
    // for the total to reach 10000.
    EXPECT_GE(size, 1);
    EXPECT_LE(size, 30);
    someBelowBuffer = someBelowBuffer || size < 30;
    total += size;
  }
  EXPECT_EQ(total, 10000);
  EXPECT_TRUE(someBelowBuffer);
  plan.seed = 10;
  EXPECT_NE(a, virtual_scanner::BlockSizes(plan, 10000, 30));
}

} // namespace
} // namespace virtual_test
