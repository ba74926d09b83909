// Page data: any split of a page into blocks gives the same bitmap as one
// block; planar rows go to the right plane and row; blocks travel on.
#include "element_harness.h"

namespace element_test {
namespace {

struct Layout {
  const char *name;
  PageTags tags;
};

// The widths are chosen to leave rows that do not fill their last byte: 13 one-bit pixels use 13
// of 16 bits, and 5 three-bit or 7 four-bit pixels leave half a byte over.
const Layout kLayouts[] = {
    {"OneBit", MakeTags(13, 5, 1, 1, 1)},           {"ThreeBit", MakeTags(5, 4, 3, 1, 1)},
    {"FourBit", MakeTags(7, 3, 1, 4, 1)},           {"EightBit", MakeTags(6, 4, 1, 8, 1)},
    {"ColourChunky", MakeTags(5, 3, 3, 8, 1)},      {"PlanesInTurn", MakeTags(10, 2, 3, 8, 2)},
    {"PlanesInTurnOdd", MakeTags(7, 3, 3, 8, 2)},   {"PlanesByRow", MakeTags(10, 4, 3, 8, 5000)},
    {"PlanesByRowOdd", MakeTags(7, 5, 3, 8, 5000)},
};

bool IsPlanarLayout(const PageTags &tags) {
  // The planar tag counts only at 24 bits; a three-bit page is read as chunky whatever the tag
  // says.
  return tags.samples * tags.bits == 24 && tags.planar != 1;
}

// The row length the splits are measured in: a plane row for planar pages.
size_t RowLength(const PageTags &tags) {
  // RowBytes covers the three planes together, so a planar page 10 pixels wide gives 30 / 3 = 10.
  const int32_t row = RowBytes(tags);
  return IsPlanarLayout(tags) ? size_t(row / 3) : size_t(row);
}

uint32_t SwapRedBlue(uint32_t pixel) {
  // Green stays in place and the outer bytes change ends: 0x112233 becomes 0x332211.
  return (pixel & 0x00FF00u) | (pixel & 0xFFu) << 16 | (pixel >> 16 & 0xFFu);
}

// The pixel the finished bitmap must hold at (x, y) for the driver's data.
uint32_t ExpectedPixel(const std::vector<uint8_t> &data, const PageTags &tags, int32_t x,
                       int32_t y) {
  // Works out the result from the driver's bytes alone, without the element's buffers, so it can
  // serve as an independent reference.
  const int32_t depth = tags.samples * tags.bits;
  if (IsPlanarLayout(tags)) {
    const size_t r = RowLength(tags);
    uint32_t plane[3];
    for (int p = 0; p < 3; ++p) {
      // With height 2 and rows of 10 bytes, row 0 of the second plane (p = 1) starts at byte 20
      // when the planes come in turn, but at byte 10 when they alternate by row.
      const size_t at = tags.planar == 2 ? (size_t(p) * size_t(tags.height) + size_t(y)) * r
                                         : (size_t(y) * 3 + size_t(p)) * r;
      plane[p] = data[at + size_t(x)];
    }
    // Planes are red, green, blue; the finished bitmap holds blue, green, red.
    return plane[2] | plane[1] << 8 | plane[0] << 16;
  }
  const uint32_t v = DataPixelAt(data, tags, x, y);
  // One- and eight-bit pages are inverted and colour has red and blue exchanged. Three- and
  // four-bit values stay as delivered, as their palettes already start with white at entry 0.
  switch (depth) {
  case 1:
    return 1 - v;
  case 8:
    return 255 - v;
  case 24:
    return SwapRedBlue(v);
  default:
    return v;
  }
}

// Reads pixels only, so padding at the end of rows cannot make two equal bitmaps differ.
std::vector<uint32_t> Pixels(const ToolkitBitmap &bitmap) {
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < bitmap.height; ++y) {
    for (int32_t x = 0; x < bitmap.width; ++x) {
      pixels.push_back(PixelAt(bitmap, x, y));
    }
  }
  return pixels;
}

struct SplitCase {
  const char *name;
  // A function and not a number, because most sizes depend on the layout's row length. The lambdas
  // below capture nothing, so they convert to this plain pointer.
  size_t (*blockSize)(const PageTags &);
};

// The sizes aim at row boundaries: with rows of 10 bytes, blocks of 9 or 11 move the boundary by
// one byte per block, so rows are cut at changing places. RowLessOne is held at 1 or more because
// Feed takes 0 to mean one whole block.
const SplitCase kSplits[] = {
    {"SingleBytes", [](const PageTags &) { return size_t(1); }},
    {"OneRow", [](const PageTags &t) { return RowLength(t); }},
    {"RowLessOne", [](const PageTags &t) { return std::max<size_t>(1, RowLength(t) - 1); }},
    {"RowAndOne", [](const PageTags &t) { return RowLength(t) + 1; }},
    {"ThreeRows", [](const PageTags &t) { return 3 * RowLength(t); }},
    {"Blocks25", [](const PageTags &) { return size_t(25); }},
    {"Blocks7", [](const PageTags &) { return size_t(7); }},
};

// Nine layouts times seven splits give 63 tests.
class ElementSplits : public ElementTest,
                      public testing::WithParamInterface<std::tuple<Layout, SplitCase>> {};

// The page is played twice. The first pass, in one block, is checked against ExpectedPixel; the
// second, split, is compared with the first, so a mismatch there points to the splitting and not
// to the conversion.
TEST_P(ElementSplits, AnySplitGivesTheBitmapOfOneWholeBlock) {
  const Layout &layout = std::get<0>(GetParam());
  const SplitCase &split = std::get<1>(GetParam());
  const PageTags &tags = layout.tags;
  const std::vector<uint8_t> data = Pattern(size_t(RowBytes(tags)) * size_t(tags.height), 7);

  ASSERT_EQ(Page(tags, data), 0);
  ASSERT_NE(target.flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u);
  ASSERT_EQ(target.width, tags.width);
  ASSERT_EQ(target.height, tags.height);
  const std::vector<uint32_t> whole = Pixels(target);
  for (int32_t y = 0; y < tags.height; ++y) {
    for (int32_t x = 0; x < tags.width; ++x) {
      ASSERT_EQ(PixelAt(target, x, y), ExpectedPixel(data, tags, x, y))
          << "pixel " << x << "," << y;
    }
  }
  // The pixels are already copied into whole, so the first bitmap can go before the second page
  // builds its own in the same target.
  FreeTarget();

  ASSERT_EQ(Page(tags, data, split.blockSize(tags)), 0);
  EXPECT_EQ(Pixels(target), whole);
  size_t forwarded = 0;
  for (const Forwarded &block : sink.received) {
    forwarded += block.bytes.size();
  }
  // The sink is not emptied between the two passes, hence twice the page's size.
  EXPECT_EQ(forwarded, 2 * data.size()) << "every block travels on";
}

INSTANTIATE_TEST_SUITE_P(LayoutsAndSplits, ElementSplits,
                         testing::Combine(testing::ValuesIn(kLayouts), testing::ValuesIn(kSplits)),
                         [](const testing::TestParamInfo<std::tuple<Layout, SplitCase>> &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

using ElementPlanarData = ElementTest;

std::vector<uint8_t> Block(const std::vector<uint8_t> &data, size_t from, size_t count) {
  return std::vector<uint8_t>(data.begin() + ptrdiff_t(from),
                              data.begin() + ptrdiff_t(from + count));
}

const uint8_t *PlaneRow(const ScanContext *context, int p, int32_t row) {
  // p and row count from 0, while carryPlane and currentPlane in the context count planes from 1.
  // The pointer is good only until the end message frees the planes.
  const ToolkitBitmap &plane = context->page.planeBitmap[p];
  return plane.data + size_t(row) * size_t(plane.stride);
}

// Planes alternating by row, R = 10, blocks of 25 bytes.
TEST_F(ElementPlanarData, RowByRowBlocksOf25HoldAndCompleteRowsAsTheyArrive) {
  const PageTags tags = MakeTags(10, 4, 3, 8, 5000);
  const std::vector<uint8_t> data = Pattern(120, 3);
  ASSERT_EQ(Start(tags), 0);
  // n counts rows in order of arrival, so row(3) is plane 1's second row and row(5) plane 3's.
  auto row = [&](size_t n) { return Block(data, 10 * n, 10); };

  // Bytes 0 to 19 complete row 0 of planes 1 and 2. Bytes 20 to 24 are half a row for plane 3 and
  // are held until the rest arrives.
  ASSERT_EQ(Feed(Block(data, 0, 25)), 0);
  EXPECT_EQ(std::vector<uint8_t>(PlaneRow(context, 0, 0), PlaneRow(context, 0, 0) + 10), row(0));
  EXPECT_EQ(std::vector<uint8_t>(PlaneRow(context, 1, 0), PlaneRow(context, 1, 0) + 10), row(1));
  EXPECT_EQ(context->page.pendingBytes, 5);
  EXPECT_EQ(context->page.carryPlane, 3);

  // The first five bytes finish the held row; the other 20 are two whole rows. Nothing is held
  // now, so carryPlane is 0, and currentPlane names plane 3 as the next to fill.
  ASSERT_EQ(Feed(Block(data, 25, 25)), 0);
  EXPECT_EQ(std::vector<uint8_t>(PlaneRow(context, 2, 0), PlaneRow(context, 2, 0) + 10), row(2));
  EXPECT_EQ(std::vector<uint8_t>(PlaneRow(context, 0, 1), PlaneRow(context, 0, 1) + 10), row(3));
  EXPECT_EQ(std::vector<uint8_t>(PlaneRow(context, 1, 1), PlaneRow(context, 1, 1) + 10), row(4));
  EXPECT_EQ(context->page.pendingBytes, 0);
  EXPECT_EQ(context->page.carryPlane, 0);
  EXPECT_EQ(context->page.currentPlane, 3);

  // Bytes 50 to 69 are two whole rows, plane 3 row 1 and plane 1 row 2. The last five begin plane
  // 2's row 2, which is why rowIndex is 2.
  ASSERT_EQ(Feed(Block(data, 50, 25)), 0);
  EXPECT_EQ(std::vector<uint8_t>(PlaneRow(context, 2, 1), PlaneRow(context, 2, 1) + 10), row(5));
  EXPECT_EQ(std::vector<uint8_t>(PlaneRow(context, 0, 2), PlaneRow(context, 0, 2) + 10), row(6));
  EXPECT_EQ(context->page.pendingBytes, 5);
  EXPECT_EQ(context->page.carryPlane, 2);
  EXPECT_EQ(context->page.rowIndex, 2);
}

TEST_F(ElementPlanarData, PlanesInTurnFillPlaneOneThenTwoThenThree) {
  const PageTags tags = MakeTags(10, 2, 3, 8, 2);
  const std::vector<uint8_t> data = Pattern(60, 4);
  ASSERT_EQ(Start(tags), 0);
  // 20 bytes are two rows of 10, so each block fills exactly one plane. The planes are read before
  // any end message, which would free them.
  ASSERT_EQ(Feed(data, 20), 0);
  for (int p = 0; p < 3; ++p) {
    for (int32_t r = 0; r < 2; ++r) {
      EXPECT_EQ(std::vector<uint8_t>(PlaneRow(context, p, r), PlaneRow(context, p, r) + 10),
                Block(data, size_t(20 * p + 10 * r), 10))
          << "plane " << p + 1 << " row " << r;
    }
    EXPECT_EQ(context->page.planeRowCount[p], 2);
  }
  EXPECT_EQ(context->page.bytesPlaced, 60);
}

TEST_F(ElementPlanarData, ABlockSupplyingExactlyTheMissingBytesStoresTheRow) {
  const PageTags tags = MakeTags(10, 4, 3, 8, 5000);
  const std::vector<uint8_t> data = Pattern(40, 5);
  ASSERT_EQ(Start(tags), 0);
  ASSERT_EQ(Feed(Block(data, 0, 4)), 0);
  // 4 held bytes plus 6 make exactly one row, which must be stored at once and not when the next
  // block comes.
  ASSERT_EQ(Feed(Block(data, 4, 6)), 0);
  EXPECT_EQ(context->page.pendingBytes, 0);
  EXPECT_EQ(std::vector<uint8_t>(PlaneRow(context, 0, 0), PlaneRow(context, 0, 0) + 10),
            Block(data, 0, 10));
  ASSERT_EQ(Feed(Block(data, 10, 3)), 0);
  EXPECT_EQ(context->page.carryPlane, 2) << "the next block starts plane 2's row at its first byte";
  EXPECT_EQ(context->page.pendingBytes, 3);
}

// A page the driver ends short of its rows (shorter than the length it
// announced) keeps the rows that came; the others, the held part of a row
// among them, are white.
TEST_F(ElementPlanarData, PageEndingShortKeepsItsRowsAndBlanksTheRest) {
  for (const int32_t planar : {2, 5000}) {
    const PageTags tags = MakeTags(10, 4, 3, 8, planar);
    const std::vector<uint8_t> data = Pattern(120, 6);
    // Both layouts run in one test without a new initialising message, and a status other than 1
    // would keep the second page from being built.
    context->page.pageStatus = 1;
    ASSERT_EQ(Start(tags), 0);
    // Planar 2: plane 1 whole, plane 2 one row and a half. Planar 5000: row
    // 0 whole, row 1 of plane 1 whole and of plane 2 half.
    const int32_t sent = planar == 2 ? 55 : 45;
    ASSERT_EQ(Feed(Block(data, 0, sent)), 0);
    EXPECT_EQ(context->page.pendingBytes, 5);
    ASSERT_EQ(End(), 0) << planar;
    EXPECT_EQ(context->page.pageStatus, 1);
    EXPECT_EQ(context->page.planeRowBuffer[2], nullptr);
    // The five held bytes are cut off, since an unfinished row is not stored in its plane. The gap
    // is filled with 0xFF, which is white because planar colour is not inverted.
    std::vector<uint8_t> whole(data.begin(), data.begin() + sent - 5);
    whole.resize(data.size(), 0xFF);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 10; ++x) {
        EXPECT_EQ(PixelAt(target, x, y), ExpectedPixel(whole, tags, x, y))
            << planar << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(ElementPlanarData, RowsPastThePageHeightStayOutOfThePlanes) {
  const PageTags tags = MakeTags(10, 2, 3, 8, 5000);
  // The page needs 2 x 3 x 10 = 60 bytes, so one block brings ten times as much and the row limit
  // has to hold within that block.
  const std::vector<uint8_t> data = Pattern(600, 8);
  ASSERT_EQ(Start(tags), 0);
  EXPECT_EQ(Feed(data, 8192), 0);
  ASSERT_EQ(End(), 0);
  // The last pixel of the last row is where a surplus row wrongly stored over the final one would
  // show.
  EXPECT_EQ(PixelAt(target, 9, 1), ExpectedPixel(data, tags, 9, 1));
}

using ElementChunkyData = ElementTest;

// The page buffer holds the page's declared size; what comes after it is
// dropped rather than written past the buffer.
TEST_F(ElementChunkyData, DataBeyondTheDeclaredSizeIsDropped) {
  const PageTags tags = MakeTags(4, 2, 1, 8, 1);
  const std::vector<uint8_t> data = Pattern(40, 9);
  ASSERT_EQ(Start(tags), 0);
  // Eight bytes are declared. The first block places 6, the second only 2 of its 6, and the rest
  // nothing; still, 40 bytes in blocks of 6 make seven blocks, and all seven are forwarded.
  EXPECT_EQ(Feed(data, 6), 0);
  EXPECT_EQ(context->page.bytesPlaced, 8);
  EXPECT_EQ(context->page.writePtr, context->page.pageBuffer + 8);
  EXPECT_EQ(sink.received.size(), 7u);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(PixelAt(target, 3, 1), 255u - data[7]);
}

// A chunky page ended short: its rows stay, the rest is white, whatever
// the page buffer held before (the buffer of a longer page is reused).
TEST_F(ElementChunkyData, AShortPageKeepsItsRowsAndBlanksTheRest) {
  for (const int32_t depth : {8, 24}) {
    const int32_t samples = depth == 24 ? 3 : 1;
    const PageTags tags = MakeTags(4, 3, samples, 8, 1);
    const int32_t rowBytes = 4 * samples;
    // A full page first, so that a reused buffer would hold old bytes where the short page has
    // none.
    ASSERT_EQ(Page(tags, Pattern(3 * rowBytes, 7)), 0);
    KernelFreeBitmap(&target);
    const int64_t before = KernelMemOutstanding();
    // One row and two bytes more. Unlike a planar page, a chunky page keeps the bytes of an
    // unfinished row, so they stay in the expected data.
    const std::vector<uint8_t> data = Pattern(rowBytes + 2, 10);
    ASSERT_EQ(Page(tags, data), 0) << depth;
    EXPECT_EQ(context->page.pageStatus, 1);
    std::vector<uint8_t> whole = data;
    // The filler is in the driver's terms: 8-bit data is inverted at the end, so 0x00 comes out
    // white, while 24-bit data is not inverted and needs 0xFF.
    whole.resize(size_t(3 * rowBytes), depth == 24 ? 0xFF : 0x00);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(PixelAt(target, x, y), ExpectedPixel(whole, tags, x, y))
            << depth << " at " << x << "," << y;
      }
    }
    KernelFreeBitmap(&target);
    // With the bitmap freed, an equal count shows that the page buffer did not outlive the page.
    EXPECT_EQ(KernelMemOutstanding(), before);
  }
}

TEST_F(ElementChunkyData, UnsupportedDepthFailsAtTheFirstBlockWithoutForwarding) {
  const PageTags tags = MakeTags(4, 2, 1, 16, 1);
  // Start already reports the depth, and the block is then refused with the same code and not
  // forwarded; other failed starts let their blocks through.
  ASSERT_EQ(Start(tags), DRV_BAD_DEPTH);
  EXPECT_EQ(Feed(Pattern(16)), DRV_BAD_DEPTH);
  EXPECT_EQ(context->page.pageStatus, RC_BAD_BITS_PER_PIXEL);
  EXPECT_TRUE(sink.received.empty());
}

TEST_F(ElementChunkyData, WithoutADownstreamElementNothingIsForwarded) {
  // A null handle alone stands for a missing neighbour: the procedure and the loaded flag set by
  // SetUp stay in place.
  record.downstream.handle = nullptr;
  const PageTags tags = MakeTags(4, 2, 1, 8, 1);
  ASSERT_EQ(Start(tags), 0);
  // The page is deliberately left open; TearDown's close frees its buffer.
  EXPECT_EQ(Feed(Pattern(8)), 0);
  EXPECT_TRUE(sink.received.empty());
}

} // namespace
} // namespace element_test
