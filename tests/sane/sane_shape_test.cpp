// Frame parameters a backend may give, the absurd ones included: each is
// taken with the rows it makes, or refused with a status, before any byte
// is read.
#include <gtest/gtest.h>

#include <cstring>

#include "isis_toolkit.h"
#include "sane_page.h"
#include "sane_status.h"

namespace {

using sane_bridge::FrameShape;
using sane_bridge::kRefused;

// The parameters follow SANE's own field order. ShapeOf must answer with status, and rowBytes
// counts only where that is 0.
struct ShapeCase {
  const char *name;
  SANE_Parameters parameters; // format, last_frame, bytes_per_line, pixels_per_line, lines, depth
  int32_t status;
  int64_t rowBytes; // when taken
};
// Googletest finds this by argument-dependent lookup, so it must stay in ShapeCase's namespace;
// without it a failing case prints as raw bytes.
void PrintTo(const ShapeCase &c, std::ostream *out) { *out << c.name; }

constexpr SANE_Frame kGrey = SANE_FRAME_GRAY;
constexpr SANE_Frame kRgb = SANE_FRAME_RGB;

// Rows need whole bytes: 9 one-bit pixels take 2, and 10 RGB pixels take 30. Padding is allowed
// but not counted, so a 104-byte line still gives 100. A line count of -1 is taken, -2 is not.
// PageTooLarge passes the separate width and height limits and fails on the product, 300000 x
// 100000 bytes.
const ShapeCase kShapes[] = {
    {"Grey8", {kGrey, SANE_TRUE, 100, 100, 10, 8}, 0, 100},
    {"Grey8Padded", {kGrey, SANE_TRUE, 104, 100, 10, 8}, 0, 100},
    {"Grey1", {kGrey, SANE_TRUE, 2, 9, 10, 1}, 0, 2},
    {"Rgb8", {kRgb, SANE_TRUE, 30, 10, 10, 8}, 0, 30},
    {"RedPlane", {SANE_FRAME_RED, SANE_FALSE, 10, 10, 10, 8}, 0, 10},
    {"HandScanner", {kGrey, SANE_TRUE, 10, 10, -1, 8}, 0, 10},
    {"LineShorterThanPixels", {kGrey, SANE_TRUE, 99, 100, 10, 8}, kRefused, 0},
    {"RgbLineOfGrey", {kRgb, SANE_TRUE, 10, 10, 10, 8}, kRefused, 0},
    {"NegativeLine", {kGrey, SANE_TRUE, -100, 100, 10, 8}, kRefused, 0},
    {"HugeLine", {kGrey, SANE_TRUE, 100 + (2 << 20), 100, 10, 8}, kRefused, 0},
    {"NoPixels", {kGrey, SANE_TRUE, 0, 0, 10, 8}, kRefused, 0},
    {"NegativePixels", {kGrey, SANE_TRUE, 10, -10, 10, 8}, kRefused, 0},
    {"TooWide", {kGrey, SANE_TRUE, 200000, 200000, 10, 8}, kRefused, 0},
    {"NoLines", {kGrey, SANE_TRUE, 10, 10, 0, 8}, kRefused, 0},
    {"NegativeLines", {kGrey, SANE_TRUE, 10, 10, -2, 8}, kRefused, 0},
    {"TooTall", {kGrey, SANE_TRUE, 10, 10, 200000, 8}, kRefused, 0},
    {"PageTooLarge", {kRgb, SANE_TRUE, 300000, 100000, 100000, 8}, DRV_NO_MEMORY, 0},
    {"Depth16", {kGrey, SANE_TRUE, 200, 100, 10, 16}, DRV_BAD_DEPTH, 0},
    {"Rgb1", {kRgb, SANE_TRUE, 4, 10, 10, 1}, DRV_BAD_DEPTH, 0},
    {"Depth4", {kGrey, SANE_TRUE, 50, 100, 10, 4}, kRefused, 0},
    {"Depth0", {kGrey, SANE_TRUE, 100, 100, 10, 0}, kRefused, 0},
};

// A frame format beyond SANE's enumeration (SANE_FRAME_JPEG, 0x0B), as a
// backend writes it: a number in the enumeration's place.
TEST(SaneShapeOtherFormatTest, JpegFrameIsRefused) {
  // These are the values of Grey8, which is taken, so the format alone causes the refusal.
  SANE_Parameters parameters{SANE_FRAME_GRAY, SANE_TRUE, 100, 100, 10, 8};
  const int jpeg = 0x0B;
  // Copied as bytes because casting 11 to an enumeration that ends at 4 is undefined in C++.
  std::memcpy(&parameters.format, &jpeg, sizeof(jpeg));
  FrameShape shape;
  EXPECT_EQ(sane_bridge::ShapeOf(parameters, &shape), kRefused);
}

class SaneShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(SaneShapeTest, TakenOrRefused) {
  FrameShape shape;
  // A wrong status ends the test here, before the shape is looked at.
  ASSERT_EQ(sane_bridge::ShapeOf(GetParam().parameters, &shape), GetParam().status);
  if (GetParam().status == 0) {
    EXPECT_EQ(shape.rowBytes, GetParam().rowBytes);
    // The backend's full line length is kept, padding included, since the next line starts after
    // it.
    EXPECT_EQ(shape.lineBytes, GetParam().parameters.bytes_per_line);
    // SANE's 8-bit grey has 0 as black and our rows have 0 as white. One-bit, RGB and
    // single-colour frames stay as they are.
    EXPECT_EQ(shape.invert,
              GetParam().parameters.format == kGrey && GetParam().parameters.depth == 8);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SaneShapeTest, testing::ValuesIn(kShapes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
