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

// A copy of a page turned clockwise: a 3 x 2 grey and colour page of
// values 1 to 6, and a bilevel page 10 pixels wide (its rows' spare bits in
// play), against the pages worked out by hand.
struct TurnCase {
  int degrees;
  int32_t width, height;
  std::vector<uint8_t> grey;    // the turned grey page's values
  std::vector<uint8_t> bilevel; // the turned bilevel page's rows
};

const TurnCase kTurns[] = {
    {0, 3, 2, {1, 2, 3, 4, 5, 6}, {0x80, 0x40, 0x40, 0x00}},
    {90, 2, 3, {4, 1, 5, 2, 6, 3}, {0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40}},
    {180, 3, 2, {6, 5, 4, 3, 2, 1}, {0x00, 0x80, 0x80, 0x40}},
    {270, 2, 3, {3, 6, 2, 5, 1, 4}, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x80}},
};

class TurnTest : public ::testing::TestWithParam<TurnCase> {};

ToolkitBitmap BitmapOf(std::vector<uint8_t> &data, int32_t width, int32_t height, int32_t bits,
                       int32_t stride) {
  ToolkitBitmap bitmap{};
  bitmap.flags = TOOLKIT_BITMAP_OWNS_STORAGE;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.bitsPerPixel = bits;
  bitmap.stride = stride;
  bitmap.xResolution = 300;
  bitmap.yResolution = 200;
  bitmap.data = data.data();
  return bitmap;
}

TEST_P(TurnTest, CopyTurnsClockwise) {
  const TurnCase &c = GetParam();
  const bool swapped = c.degrees == 90 || c.degrees == 270;
  // Grey and colour, each row padded to 8 bytes.
  std::vector<uint8_t> grey = {1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0};
  std::vector<uint8_t> colour(16 * 2, 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const uint8_t v = grey[static_cast<size_t>(y * 8 + x)];
      uint8_t *pixel = &colour[static_cast<size_t>(y * 16 + x * 3)]; // blue, green, red
      pixel[0] = static_cast<uint8_t>(v + 20);
      pixel[1] = static_cast<uint8_t>(v + 10);
      pixel[2] = v;
    }
  }
  for (const bool rgb : {false, true}) {
    ToolkitBitmap bitmap = rgb ? BitmapOf(colour, 3, 2, 24, 16) : BitmapOf(grey, 3, 2, 8, 8);
    Raster raster;
    ASSERT_EQ(RasterOf(bitmap, raster), "");
    isisscan::PageCopy copy(raster);
    copy.Turn(c.degrees);
    Raster turned = copy.View();
    ASSERT_EQ(turned.width, c.width);
    ASSERT_EQ(turned.height, c.height);
    EXPECT_EQ(turned.xResolution, swapped ? 200 : 300);
    std::vector<uint8_t> values;
    for (int32_t y = 0; y < turned.height; ++y) {
      const uint8_t *row = turned.RgbRow(y);
      for (int32_t x = 0; x < turned.width; ++x) {
        values.push_back(row[rgb ? 3 * x : x]);
        if (rgb) {
          EXPECT_EQ(row[3 * x + 1], row[3 * x] + 10);
          EXPECT_EQ(row[3 * x + 2], row[3 * x] + 20);
        }
      }
    }
    EXPECT_EQ(values, c.grey) << (rgb ? "colour" : "grey");
  }

  // Bilevel, 10 x 2, 1 black: ink at (0, 0), (9, 0) and (1, 1).
  std::vector<uint8_t> bits = {0x80, 0x40, 0xAA, 0xAA, 0x40, 0x00, 0xAA, 0xAA};
  ToolkitBitmap bitmap = BitmapOf(bits, 10, 2, 1, 4);
  bitmap.paletteCount = 2;
  std::memset(bitmap.palette, 255, 3); // 0 white, 1 black
  Raster raster;
  ASSERT_EQ(RasterOf(bitmap, raster), "");
  isisscan::PageCopy copy(raster);
  copy.Turn(c.degrees);
  Raster turned = copy.View();
  ASSERT_EQ(turned.kind, Raster::Kind::Bilevel);
  const int32_t wide = swapped ? 2 : 10;
  ASSERT_EQ(turned.width, wide);
  ASSERT_EQ(turned.stride, swapped ? 1u : 2u);
  std::vector<uint8_t> rows;
  for (int32_t y = 0; y < turned.height; ++y) {
    const uint8_t *row = turned.Row(y);
    rows.insert(rows.end(), row, row + turned.stride);
  }
  EXPECT_EQ(rows, c.bilevel);
  // As grey for recognition: ink black, the rest white.
  const std::vector<uint8_t> greyPage = copy.Grey();
  ASSERT_EQ(greyPage.size(), static_cast<size_t>(wide * turned.height));
  for (int32_t y = 0; y < turned.height; ++y) {
    for (int32_t x = 0; x < wide; ++x) {
      const bool ink =
          (c.bilevel[static_cast<size_t>(y) * turned.stride + x / 8] & (0x80 >> (x % 8))) != 0;
      EXPECT_EQ(greyPage[static_cast<size_t>(y * wide + x)], ink ? 0 : 255) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Turns, TurnTest, ::testing::ValuesIn(kTurns),
                         [](const auto &info) { return std::to_string(info.param.degrees); });

} // namespace
