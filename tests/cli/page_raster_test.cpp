// The rows the page writers get from a bitmap: what each depth and palette
// becomes, and that a row is converted only when its bytes are not already
// the raster's (a bitmap's own row is handed over as it is).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "page_raster.h"

using isisscan::Raster;

namespace {

struct Entry {
  uint8_t red, green, blue;
};

struct RasterCase {
  const char *name;
  int32_t bitsPerPixel;
  int32_t width;
  std::vector<Entry> palette;
  std::vector<uint8_t> row; // the bitmap's row, padded to its stride
  Raster::Kind kind;
  bool bgr;
  bool own;                      // Row gives the bitmap's own row
  std::vector<uint8_t> expected; // Row's bytes
};

std::vector<Entry> GreyRamp(bool inverted) {
  std::vector<Entry> palette;
  for (int v = 0; v < 256; ++v) {
    const auto grey = static_cast<uint8_t>(inverted ? 255 - v : v);
    palette.push_back({grey, grey, grey});
  }
  return palette;
}

const Entry kBlack{0, 0, 0};
const Entry kWhite{255, 255, 255};

const RasterCase kCases[] = {
    // Without a palette 0 is black, so the bits turn; the spare bits of the
    // last byte are cleared.
    {"BilevelNoPalette",
     1,
     12,
     {},
     {0x0F, 0x0F},
     Raster::Kind::Bilevel,
     false,
     false,
     {0xF0, 0xF0}},
    {"BilevelOneIsBlack",
     1,
     16,
     {kWhite, kBlack},
     {0x0F, 0x81},
     Raster::Kind::Bilevel,
     false,
     true,
     {0x0F, 0x81}},
    {"BilevelOneIsBlackSpareBitsSet",
     1,
     12,
     {kWhite, kBlack},
     {0x0F, 0x0F},
     Raster::Kind::Bilevel,
     false,
     false,
     {0x0F, 0x00}},
    {"Grey8NoPalette",
     8,
     4,
     {},
     {0, 7, 128, 255},
     Raster::Kind::Grey,
     false,
     true,
     {0, 7, 128, 255}},
    {"Grey8Ramp",
     8,
     4,
     GreyRamp(false),
     {0, 7, 128, 255},
     Raster::Kind::Grey,
     false,
     true,
     {0, 7, 128, 255}},
    {"Grey8Inverted",
     8,
     4,
     GreyRamp(true),
     {0, 7, 128, 255},
     Raster::Kind::Grey,
     false,
     false,
     {255, 248, 127, 0}},
    // Values past the palette read as the grey of the value.
    {"Colour8Palette",
     8,
     3,
     {{10, 20, 30}, {40, 50, 60}},
     {1, 0, 255},
     Raster::Kind::Rgb,
     false,
     false,
     {40, 50, 60, 10, 20, 30, 255, 255, 255}},
    {"Grey4NoPalette", 4, 3, {}, {0x1F, 0x80}, Raster::Kind::Grey, false, false, {17, 255, 136}},
    // A 3-bit nibble of 8 to 15 has the colour of the value modulo 8.
    {"Grey3NoPalette", 3, 4, {}, {0x79, 0x0F}, Raster::Kind::Grey, false, false, {255, 36, 0, 255}},
    {"Colour24", 24, 2, {}, {1, 2, 3, 4, 5, 6}, Raster::Kind::Rgb, true, true, {1, 2, 3, 4, 5, 6}},
};

class RasterTest : public ::testing::TestWithParam<RasterCase> {};

TEST_P(RasterTest, RowsAreTheRastersFormConvertedOnlyWhenNeeded) {
  const RasterCase &c = GetParam();
  // Two rows, the second a copy of the first beside a row of other bytes,
  // with spare bytes after each row.
  const auto stride = static_cast<int32_t>(c.row.size() + 3);
  std::vector<uint8_t> data(static_cast<size_t>(stride) * 2, 0xAA);
  std::memcpy(data.data() + stride, c.row.data(), c.row.size());
  ToolkitBitmap bitmap{};
  bitmap.flags = TOOLKIT_BITMAP_OWNS_STORAGE;
  bitmap.width = c.width;
  bitmap.height = 2;
  bitmap.bitsPerPixel = c.bitsPerPixel;
  bitmap.stride = stride;
  bitmap.xResolution = 300;
  bitmap.yResolution = 200;
  bitmap.paletteCount = static_cast<int32_t>(c.palette.size());
  for (size_t i = 0; i < c.palette.size(); ++i) {
    bitmap.palette[i * 4] = c.palette[i].blue;
    bitmap.palette[i * 4 + 1] = c.palette[i].green;
    bitmap.palette[i * 4 + 2] = c.palette[i].red;
  }
  bitmap.data = data.data();

  Raster raster;
  ASSERT_EQ(RasterOf(bitmap, raster), "");
  EXPECT_EQ(raster.kind, c.kind);
  EXPECT_EQ(raster.bgr(), c.bgr);
  EXPECT_EQ(raster.width, c.width);
  EXPECT_EQ(raster.xResolution, 300);
  EXPECT_EQ(raster.yResolution, 200);
  ASSERT_EQ(raster.stride, c.expected.size());
  raster.Row(0);
  const uint8_t *row = raster.Row(1);
  EXPECT_EQ(row == data.data() + stride, c.own);
  EXPECT_EQ(std::vector<uint8_t>(row, row + raster.stride), c.expected);

  // RgbRow gives red first whatever the bitmap's order.
  std::vector<uint8_t> rgb = c.expected;
  if (c.bgr) {
    for (size_t i = 0; i < rgb.size(); i += 3) {
      std::swap(rgb[i], rgb[i + 2]);
    }
  }
  const uint8_t *red = raster.RgbRow(1);
  EXPECT_EQ(std::vector<uint8_t>(red, red + raster.stride), rgb);
}

INSTANTIATE_TEST_SUITE_P(Cases, RasterTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Raster, PagesWithoutPixelsOrOfOtherDepthsAreRefused) {
  uint8_t pixel[4] = {};
  ToolkitBitmap bitmap{};
  bitmap.width = 1;
  bitmap.height = 1;
  bitmap.bitsPerPixel = 8;
  bitmap.stride = 4;
  bitmap.data = pixel;
  Raster raster;
  EXPECT_NE(RasterOf(bitmap, raster).find("without pixels"), std::string::npos);
  bitmap.flags = TOOLKIT_BITMAP_OWNS_STORAGE;
  bitmap.bitsPerPixel = 16;
  EXPECT_EQ(RasterOf(bitmap, raster), "the page has 16 bits a pixel");
}

} // namespace
