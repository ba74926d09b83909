// Kernel bitmaps and image operations: geometry, bounds, palettes, colour
// order, inversion, plane combination and storage accounting.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "imaging_access.h"
#include "imaging_test_control.h"

namespace {

// Shared fixture that checks each test for leaks. It notes the number of outstanding allocations
// before the test, frees whatever its four records still own afterwards, and expects the same
// number again. A bitmap or block held in a local variable is not covered, so the test that makes
// one has to free it.
class Bitmaps : public ::testing::Test {
protected:
  void SetUp() override {
    // A fault left set by an earlier test would make allocations fail here, so faults are cleared
    // before anything else.
    ImagingClearFaults();
    before = KernelMemOutstanding();
  }
  void TearDown() override {
    for (ToolkitBitmap *b : {&bitmap, &planeStore[0], &planeStore[1], &planeStore[2]}) {
      if (b->flags & TOOLKIT_BITMAP_OWNS_STORAGE) {
        KernelFreeBitmap(b);
      }
    }
    EXPECT_EQ(KernelMemOutstanding(), before) << "storage leaked";
    ImagingClearFaults();
  }
  // Fixes the creation arguments that these tests do not vary, leaving size and depth.
  int32_t Create(ToolkitBitmap *b, int32_t width, int32_t height, int32_t depth) {
    return KernelCreateBitmap(b, 1, width, height, depth, 0, 0, 0, 0, 0);
  }
  // Reads one whole row back, stride bytes long, padding bits included. A failed read is recorded
  // as a test failure but still returns the buffer, so it may look like a row of zeros.
  std::vector<uint8_t> Row(const ToolkitBitmap &b, int32_t y) {
    std::vector<uint8_t> row(static_cast<size_t>(b.stride));
    EXPECT_EQ(KernelGetBitmapRow(&b, y, row.data(), b.stride), IMG_OK);
    return row;
  }

  ToolkitBitmap bitmap{};
  ToolkitBitmap planeStore[3]{};
  int64_t before = 0;
};

// The depth asked for and the depth stored are separate because they can differ: a request for 0
// is stored as 8.
struct DepthCase {
  int32_t requested;
  int32_t width;
  int32_t stored;
  int32_t stride;
};

TEST_F(Bitmaps, CreateGivesZeroedStorageWithUnpaddedRows) {
  // Rows end at the next whole byte, with no rounding to four. Nine pixels of 1 bit take 2 bytes,
  // and five pixels of 24 bits take 15. Depth 3 uses four bits a pixel, so five pixels make 20
  // bits and take 3 bytes. Width 0 is allowed and gives a stride of 0.
  const DepthCase cases[] = {
      {1, 1, 1, 1}, {1, 8, 1, 1},   {1, 9, 1, 2}, {3, 1, 3, 1}, {3, 5, 3, 3},
      {4, 2, 4, 1}, {4, 3, 4, 2},   {8, 7, 8, 7}, {0, 7, 8, 7}, {24, 5, 24, 15},
      {1, 0, 1, 0}, {24, 0, 24, 0}, {3, 2, 3, 1},
  };
  for (const DepthCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.requested << " width " << c.width);
    ASSERT_EQ(Create(&bitmap, c.width, 3, c.requested), IMG_OK);
    int32_t width, height, depth, stride;
    ASSERT_EQ(KernelGetBitmapGeometry(&bitmap, &width, &height, &depth, &stride), IMG_OK);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(depth, c.stored);
    EXPECT_EQ(stride, c.stride);
    EXPECT_TRUE(bitmap.flags & TOOLKIT_BITMAP_OWNS_STORAGE);
    // With width 0 the row is empty, and reading it must still succeed.
    for (int32_t y = 0; y < 3; ++y) {
      EXPECT_EQ(Row(bitmap, y), std::vector<uint8_t>(static_cast<size_t>(c.stride), 0));
    }
    EXPECT_EQ(KernelFreeBitmap(&bitmap), IMG_OK);
  }
}

TEST_F(Bitmaps, CreateRefusesBadGeometryAndDepth) {
  // 100000 pixels of 24 bits make a stride of 300000 bytes, which fits 32 bits, but 100000 such
  // rows do not. INT32_MAX pixels of 24 bits already overflow the stride with a single row.
  struct {
    int32_t width, height, depth, expected;
  } const cases[] = {
      {-1, 10, 8, IMG_ERR_BAD_GEOMETRY},
      {10, -1, 8, IMG_ERR_BAD_GEOMETRY},
      {INT32_MAX, INT32_MAX, 24, IMG_ERR_BAD_GEOMETRY},
      {100000, 100000, 24, IMG_ERR_BAD_GEOMETRY}, // 30 GB
      {INT32_MAX, 1, 24, IMG_ERR_BAD_GEOMETRY},   // stride beyond 32 bits
      {10, 10, 16, IMG_ERR_BAD_DEPTH},
      {10, 10, 2, IMG_ERR_BAD_DEPTH},
      {10, 10, -8, IMG_ERR_BAD_DEPTH},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
    // A fresh record for each case shows that a refused creation leaves no flag set and no data
    // pointer behind.
    ToolkitBitmap b{};
    EXPECT_EQ(Create(&b, c.width, c.height, c.depth), c.expected);
    EXPECT_EQ(b.flags, 0u);
    EXPECT_EQ(b.data, nullptr);
  }
  EXPECT_EQ(Create(nullptr, 1, 1, 8), IMG_ERR_BAD_ARGUMENT);
}

TEST_F(Bitmaps, EmptyBitmapsAreValid) {
  ASSERT_EQ(Create(&bitmap, 5, 0, 8), IMG_OK);
  uint8_t byte = 0;
  // With height 0 there is no valid row, so even index 0 is out of range, while inverting succeeds
  // with nothing to do.
  EXPECT_EQ(KernelPutBitmapRow(&bitmap, &byte, 0, 1), IMG_ERR_BAD_GEOMETRY);
  EXPECT_EQ(ImageInvert(&bitmap), IMG_OK);
}

TEST_F(Bitmaps, RecreatingFreesThePreviousStorage) {
  ASSERT_EQ(Create(&bitmap, 10, 10, 8), IMG_OK);
  int64_t oneBitmap = KernelMemOutstanding();
  ASSERT_EQ(Create(&bitmap, 20, 20, 24), IMG_OK);
  // The second bitmap is larger, 1200 bytes against 100, yet the figure is unchanged: it counts
  // blocks, not bytes. One more block here would mean the first was never freed.
  EXPECT_EQ(KernelMemOutstanding(), oneBitmap);
  // A failed creation keeps the storage the record has.
  uint8_t *kept = bitmap.data;
  EXPECT_EQ(Create(&bitmap, -1, 20, 24), IMG_ERR_BAD_GEOMETRY);
  EXPECT_EQ(bitmap.data, kept);
  EXPECT_EQ(bitmap.width, 20);
}

// Page-sized blocks are kept for reuse after they are freed: what comes back
// from a zeroing request must be zero, however the last owner left it.
TEST_F(Bitmaps, ReusedPageSizedStorageComesBackZeroed) {
  const int32_t width = 1200, height = 1000; // over a megabyte
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(Create(&bitmap, width, height, 8), IMG_OK);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t *row = bitmap.data + size_t(y) * size_t(bitmap.stride);
      // The storage is read directly, and the first bad row ends the test instead of reporting up
      // to a thousand of them.
      ASSERT_EQ(std::count(row, row + width, 0), width) << "round " << round << " row " << y;
    }
    // Inverting zeros fills the block with 255, so a block reused in the next round is dirty
    // unless creation clears it.
    ASSERT_EQ(ImageInvert(&bitmap), IMG_OK); // every byte 255
    KernelFreeBitmap(&bitmap);
  }
  const uint32_t size = 2u << 20;
  // The same rule one level down, without a bitmap: a block is dirtied and freed, and then a
  // zeroing request of the same size has to come back clean, whether or not it gets that block
  // again.
  auto *dirty = static_cast<uint8_t *>(KernelMemAlloc(size));
  ASSERT_NE(dirty, nullptr);
  memset(dirty, 0xA5, size);
  KernelMemFree(dirty);
  auto *clean = static_cast<uint8_t *>(KernelMemCalloc(size, 1));
  ASSERT_NE(clean, nullptr);
  EXPECT_EQ(std::count(clean, clean + size, 0), std::ptrdiff_t(size));
  KernelMemFree(clean);
}

// Fresh page-sized blocks come from the system on their own boundaries:
// whatever the size, around those boundaries or not, every block is zero,
// every byte of it can be written, and blocks alive together do not
// overlap. Three rounds, so that kept blocks are handed out as well.
TEST_F(Bitmaps, LargeBlocksOfEverySizeAreZeroWholeAndApart) {
  // Sizes on 2 MiB, one byte to either side of it, and others that are not whole multiples of it.
  const uint32_t sizes[] = {1u << 20,       (2u << 20) - 1, 2u << 20,
                            (2u << 20) + 1, (5u << 20) + 3, (1u << 20) + 4096};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<uint8_t *> blocks;
    for (size_t i = 0; i < std::size(sizes); ++i) {
      auto *block = static_cast<uint8_t *>(KernelMemCalloc(sizes[i], 1));
      ASSERT_NE(block, nullptr) << sizes[i];
      EXPECT_EQ(std::count(block, block + sizes[i], 0), std::ptrdiff_t(sizes[i])) << sizes[i];
      // Each block is filled with its own number, 1 to 6. An overlap would overwrite another
      // block's number, and no number is 0, so a reused block that was not cleared shows up in the
      // next round.
      memset(block, int(i + 1), sizes[i]);
      blocks.push_back(block);
    }
    // The check waits until all the blocks are written, because a block filled later could damage
    // one filled earlier.
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(std::count(blocks[i], blocks[i] + sizes[i], uint8_t(i + 1)),
                std::ptrdiff_t(sizes[i]))
          << sizes[i];
      KernelMemFree(blocks[i]);
    }
  }
}

// The blocks kept are the last freed: after a change of page size (grey
// pages, then colour pages of three times the bytes) the blocks of the new
// size come back page after page, as they were left, not fresh ones that
// blocks of the old size, fitting nothing any more, would leave to be made
// each time.
TEST_F(Bitmaps, KeptBlocksFollowAChangeOfPageSize) {
  const uint32_t grey = 3u << 20, colour = 9u << 20;
  // Two rounds with two grey blocks alive at once leave blocks of the old size kept before the
  // first colour block is asked for.
  for (int page = 0; page < 2; ++page) {
    void *a = KernelMemAlloc(grey);
    void *b = KernelMemAlloc(grey);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    KernelMemFree(a);
    KernelMemFree(b);
  }
  uint8_t *first[2];
  for (uint8_t *&block : first) {
    block = static_cast<uint8_t *>(KernelMemAlloc(colour));
    ASSERT_NE(block, nullptr);
    // The mark tells a kept block from a fresh one. It can survive because KernelMemAlloc, unlike
    // KernelMemCalloc, does not have to clear what it hands out.
    memset(block, 0x5A, colour);
  }
  KernelMemFree(first[0]);
  KernelMemFree(first[1]);
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    uint8_t *again[2];
    for (uint8_t *&block : again) {
      block = static_cast<uint8_t *>(KernelMemAlloc(colour));
      ASSERT_NE(block, nullptr);
      // Either block may come first, as the order of reuse is not part of the rule. The mark at
      // both ends shows that the block came back as it was left.
      EXPECT_TRUE(block == first[0] || block == first[1]);
      EXPECT_EQ(block[0], 0x5A);
      EXPECT_EQ(block[colour - 1], 0x5A);
    }
    KernelMemFree(again[0]);
    KernelMemFree(again[1]);
  }
}

// A guarded storage region lets the test see any write past a row.
TEST_F(Bitmaps, PutRowStaysInsideItsRow) {
  ASSERT_EQ(Create(&bitmap, 10, 4, 8), IMG_OK);
  std::vector<uint8_t> longRow(64, 0xAB);
  // A row that is too long is reported as an error, yet its first 10 bytes are still stored. The
  // rows above and below must stay zero.
  EXPECT_EQ(KernelPutBitmapRow(&bitmap, longRow.data(), 1, 64), IMG_ERR_BAD_GEOMETRY);
  EXPECT_EQ(Row(bitmap, 1), std::vector<uint8_t>(10, 0xAB));
  EXPECT_EQ(Row(bitmap, 0), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(Row(bitmap, 2), std::vector<uint8_t>(10, 0));

  // Valid indexes are 0 to 3. The extreme values would overflow a 32-bit offset if they were
  // multiplied by the stride before the range check.
  for (int32_t index : {-1, 4, 5, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(KernelPutBitmapRow(&bitmap, longRow.data(), index, 10), IMG_ERR_BAD_GEOMETRY);
  }
  EXPECT_EQ(Row(bitmap, 3), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(Row(bitmap, 0), std::vector<uint8_t>(10, 0));

  // A short row changes only its first bytes.
  const uint8_t three[] = {1, 2, 3};
  EXPECT_EQ(KernelPutBitmapRow(&bitmap, three, 1, 3), IMG_OK);
  std::vector<uint8_t> expected(10, 0xAB);
  expected[0] = 1, expected[1] = 2, expected[2] = 3;
  EXPECT_EQ(Row(bitmap, 1), expected);

  // A negative length, a null source and a record without storage are argument errors, distinct
  // from the geometry error for a bad index or an overlong row.
  EXPECT_EQ(KernelPutBitmapRow(&bitmap, three, 0, -1), IMG_ERR_BAD_ARGUMENT);
  EXPECT_EQ(KernelPutBitmapRow(&bitmap, nullptr, 0, 3), IMG_ERR_BAD_ARGUMENT);
  ToolkitBitmap empty{};
  EXPECT_EQ(KernelPutBitmapRow(&empty, three, 0, 3), IMG_ERR_BAD_ARGUMENT);
}

// Rows stored in vector steps with aligned stores: every length around the
// step sizes, from sources at every offset within 16 bytes and into rows
// that start at every offset (odd widths), arrive byte for byte and leave
// the rows beside them alone.
TEST_F(Bitmaps, PutRowCopiesEveryLengthAndAlignmentExactly) {
  // At 8 bits the stride equals the width, so with an odd width rows 1, 2 and 3 start at different
  // alignments.
  for (int32_t width :
       {1, 15, 16, 17, 31, 33, 63, 64, 65, 79, 80, 127, 128, 129, 161, 191, 255, 2480, 7441}) {
    ASSERT_EQ(Create(&bitmap, width, 5, 8), IMG_OK);
    // The 16 spare bytes keep the read inside the source even at offset 15.
    std::vector<uint8_t> source(size_t(width) + 16);
    for (size_t i = 0; i < source.size(); ++i) {
      // The step of 7 is odd, so the pattern repeats only after 256 bytes, and a copy shifted by a
      // few bytes cannot pass for the right one.
      source[i] = uint8_t(i * 7 + 3);
    }
    for (int32_t offset = 0; offset < 16; ++offset) {
      SCOPED_TRACE("width " + std::to_string(width) + ", offset " + std::to_string(offset));
      for (int32_t y = 1; y <= 3; ++y) {
        ASSERT_EQ(KernelPutBitmapRow(&bitmap, source.data() + offset, y, width), IMG_OK);
        EXPECT_EQ(Row(bitmap, y),
                  std::vector<uint8_t>(source.begin() + offset, source.begin() + offset + width));
      }
      // Rows 0 and 4 are never written, so a store that runs past either end of the block of rows
      // shows up in them.
      EXPECT_EQ(Row(bitmap, 0), std::vector<uint8_t>(size_t(width), 0));
      EXPECT_EQ(Row(bitmap, 4), std::vector<uint8_t>(size_t(width), 0));
    }
  }
}

TEST_F(Bitmaps, PixelsFollowTheDocumentedPacking) {
  ASSERT_EQ(Create(&bitmap, 10, 1, 1), IMG_OK);
  // The leftmost pixel sits in the highest bit: pixel 0 is 0x80 of the first byte, and pixel 9 is
  // the second pixel of the second byte, 0x40.
  const uint8_t bits[] = {0x80, 0x40}; // pixel 0 and pixel 9
  KernelPutBitmapRow(&bitmap, bits, 0, 2);
  uint32_t value = 7;
  for (int32_t x = 0; x < 10; ++x) {
    ASSERT_EQ(KernelGetBitmapPixel(&bitmap, x, 0, &value), IMG_OK);
    EXPECT_EQ(value, (x == 0 || x == 9) ? 1u : 0u) << x;
  }
  EXPECT_EQ(KernelGetBitmapPixel(&bitmap, 10, 0, &value), IMG_ERR_BAD_GEOMETRY);
  EXPECT_EQ(KernelGetBitmapPixel(&bitmap, 0, 1, &value), IMG_ERR_BAD_GEOMETRY);
  EXPECT_EQ(KernelGetBitmapPixel(&bitmap, -1, 0, &value), IMG_ERR_BAD_GEOMETRY);

  ASSERT_EQ(Create(&bitmap, 3, 1, 3), IMG_OK);
  // Depth 3 keeps one pixel in each half byte, high half first: 0x57 holds 5 and 7, and 0x20 holds
  // 2 followed by four unused bits.
  const uint8_t nibbles[] = {0x57, 0x20};
  KernelPutBitmapRow(&bitmap, nibbles, 0, 2);
  for (auto [x, expected] : {std::pair{0, 5u}, {1, 7u}, {2, 2u}}) {
    KernelGetBitmapPixel(&bitmap, x, 0, &value);
    EXPECT_EQ(value, expected);
  }

  ASSERT_EQ(Create(&bitmap, 2, 1, 24), IMG_OK);
  // Pixels are stored blue first. Pixel 1 is 44 55 66, read as one number with red on top:
  // 0x665544. KernelGetBitmapColour returns red first instead, so pixel 0 gives 0x33 and ends with
  // 0x11.
  const uint8_t bgr[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  KernelPutBitmapRow(&bitmap, bgr, 0, 6);
  KernelGetBitmapPixel(&bitmap, 1, 0, &value);
  EXPECT_EQ(value, 0x665544u);
  uint8_t rgb[3];
  KernelGetBitmapColour(&bitmap, 0, 0, rgb);
  EXPECT_EQ(rgb[0], 0x33);
  EXPECT_EQ(rgb[2], 0x11);
}

TEST_F(Bitmaps, PaletteIsBoundedByTheDepth) {
  ASSERT_EQ(Create(&bitmap, 4, 1, 3), IMG_OK);
  // There is room for 16 entries although depth 3 allows 8, so the request for 9 below stays
  // inside this array and only the library's own limit is tested.
  uint8_t entries[16 * 4];
  for (int i = 0; i < 16 * 4; ++i) {
    entries[i] = static_cast<uint8_t>(i);
  }
  EXPECT_EQ(KernelSetBitmapPalette(&bitmap, 0, 9, entries), IMG_ERR_BAD_ARGUMENT);
  // The limit applies to first plus count: 7 + 2 = 9 is over 8. A refused call stores nothing, so
  // the palette count stays 0.
  EXPECT_EQ(KernelSetBitmapPalette(&bitmap, 7, 2, entries), IMG_ERR_BAD_ARGUMENT);
  EXPECT_EQ(KernelSetBitmapPalette(&bitmap, -1, 2, entries), IMG_ERR_BAD_ARGUMENT);
  EXPECT_EQ(bitmap.paletteCount, 0);
  EXPECT_EQ(KernelSetBitmapPalette(&bitmap, 0, 8, entries), IMG_OK);
  int32_t count = 0;
  uint8_t back[8 * 4] = {};
  ASSERT_EQ(KernelGetBitmapPalette(&bitmap, 0, 8, back, &count), IMG_OK);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(memcmp(back, entries, sizeof back), 0);
  // Reading has the same limit as writing: 4 + 5 = 9 is refused.
  EXPECT_EQ(KernelGetBitmapPalette(&bitmap, 4, 5, back, &count), IMG_ERR_BAD_ARGUMENT);

  // Pixel 1 shows entry 1: blue 4, green 5, red 6.
  const uint8_t row[] = {0x01, 0x00};
  KernelPutBitmapRow(&bitmap, row, 0, 2);
  uint8_t rgb[3];
  KernelGetBitmapColour(&bitmap, 1, 0, rgb);
  EXPECT_EQ(rgb[0], 6);
  EXPECT_EQ(rgb[1], 5);
  EXPECT_EQ(rgb[2], 4);

  ASSERT_EQ(Create(&bitmap, 4, 1, 24), IMG_OK);
  EXPECT_EQ(bitmap.paletteCount, 0) << "a new bitmap has no palette";
  // Pixels of 24 bits hold their colour themselves, so setting a palette is refused because of the
  // depth.
  EXPECT_EQ(KernelSetBitmapPalette(&bitmap, 0, 2, entries), IMG_ERR_BAD_DEPTH);
}

TEST_F(Bitmaps, ConvertWithFlag4TurnsScannerOrderIntoStoredOrder) {
  ASSERT_EQ(Create(&bitmap, 2, 2, 24), IMG_OK);
  const uint8_t rgbRow[] = {10, 20, 30, 40, 50, 60};
  for (int32_t y = 0; y < 2; ++y) {
    KernelPutBitmapRow(&bitmap, rgbRow, y, 6);
  }
  // Source and destination are the same record, so the first and third byte of each pixel change
  // places within the row: 10 20 30 becomes 30 20 10.
  ASSERT_EQ(KernelConvertColorRes(&bitmap, &bitmap, 24, 4, 0, 0, 0, 0, 0), IMG_OK);
  const std::vector<uint8_t> bgrRow = {30, 20, 10, 60, 50, 40};
  EXPECT_EQ(Row(bitmap, 0), bgrRow);
  EXPECT_EQ(Row(bitmap, 1), bgrRow);
  uint8_t rgb[3];
  KernelGetBitmapColour(&bitmap, 1, 1, rgb);
  EXPECT_EQ(rgb[0], 40);
  EXPECT_EQ(rgb[1], 50);
  EXPECT_EQ(rgb[2], 60);

  // Without the flag there is nothing to reorder, and the call succeeds. The three refused calls
  // that follow, for another depth, an unknown flag value and a separate destination, must leave
  // the pixels as they are.
  EXPECT_EQ(KernelConvertColorRes(&bitmap, &bitmap, 24, 0, 0, 0, 0, 0, 0), IMG_OK);
  EXPECT_EQ(Row(bitmap, 0), bgrRow);
  EXPECT_EQ(KernelConvertColorRes(&bitmap, &bitmap, 8, 4, 0, 0, 0, 0, 0), IMG_ERR_BAD_DEPTH);
  EXPECT_EQ(KernelConvertColorRes(&bitmap, &bitmap, 24, 5, 0, 0, 0, 0, 0), IMG_ERR_BAD_ARGUMENT);
  ToolkitBitmap other{};
  EXPECT_EQ(KernelConvertColorRes(&other, &bitmap, 24, 4, 0, 0, 0, 0, 0), IMG_ERR_BAD_ARGUMENT);
  EXPECT_EQ(Row(bitmap, 0), bgrRow);

  ASSERT_EQ(Create(&bitmap, 2, 2, 8), IMG_OK);
  // The bitmap's own depth is checked as well: an 8-bit bitmap has no colour order to change.
  EXPECT_EQ(KernelConvertColorRes(&bitmap, &bitmap, 0, 4, 0, 0, 0, 0, 0), IMG_ERR_BAD_DEPTH);
}

TEST_F(Bitmaps, FreeClearsTheFlagAndLeavesEmptyRecordsAlone) {
  ASSERT_EQ(Create(&bitmap, 3, 3, 8), IMG_OK);
  bitmap.flags |= 0x100; // other flags survive
  // The copy still has the flag and the old pointer after the original is freed. The flag alone
  // therefore cannot decide whether to free: the library has to recognise the pointer as a live
  // block.
  ToolkitBitmap copy = bitmap;
  EXPECT_EQ(KernelFreeBitmap(&bitmap), IMG_OK);
  EXPECT_EQ(bitmap.flags, 0x100u);
  EXPECT_EQ(bitmap.data, nullptr);
  // Freeing a record that is already empty succeeds, so cleanup code may free twice.
  EXPECT_EQ(KernelFreeBitmap(&bitmap), IMG_OK);
  // A stale copy of the record frees nothing a second time.
  EXPECT_EQ(KernelFreeBitmap(&copy), IMG_ERR_BAD_ARGUMENT);
  EXPECT_EQ(copy.flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u);
  // Garbage that claims storage is not freed either.
  ToolkitBitmap garbage{};
  // This array is on the stack, so passing it on to the heap would corrupt the program.
  uint8_t notOurs[4];
  garbage.flags = TOOLKIT_BITMAP_OWNS_STORAGE;
  garbage.data = notOurs;
  EXPECT_EQ(KernelFreeBitmap(&garbage), IMG_ERR_BAD_ARGUMENT);
  EXPECT_EQ(KernelFreeBitmap(nullptr), IMG_ERR_BAD_ARGUMENT);
}

TEST_F(Bitmaps, AccessAndReleaseNeedStorage) {
  ToolkitBitmap empty{};
  EXPECT_EQ(KernelAccessBitmap(&empty), IMG_ERR_BAD_ARGUMENT);
  EXPECT_EQ(KernelReleaseBitmap(nullptr), IMG_ERR_BAD_ARGUMENT);
  ASSERT_EQ(Create(&bitmap, 1, 1, 1), IMG_OK);
  EXPECT_EQ(KernelAccessBitmap(&bitmap), IMG_OK);
  EXPECT_EQ(KernelReleaseBitmap(&bitmap), IMG_OK);
}

// One row before and after inversion, given as stored bytes so that unused bits are compared too.
struct InvertCase {
  int32_t depth;
  int32_t width;
  std::vector<uint8_t> row;
  std::vector<uint8_t> inverted;
};

TEST_F(Bitmaps, InvertTurnsEveryPixelAndNoPadding) {
  // Twelve 1-bit pixels leave four unused bits, so 0x30 becomes 0xC0 and not 0xCF. At depth 3 a
  // pixel turns within three bits: 0, 7, 2 become 7, 0, 5, stored as 0x70 0x50, and the top bit of
  // each half byte stays clear.
  const InvertCase cases[] = {
      {1, 12, {0x0F, 0x30}, {0xF0, 0xC0}}, {1, 8, {0x00}, {0xFF}},
      {8, 3, {0, 1, 255}, {255, 254, 0}},  {4, 3, {0x0F, 0x30}, {0xF0, 0xC0}},
      {3, 3, {0x07, 0x20}, {0x70, 0x50}},  {24, 1, {0, 100, 255}, {255, 155, 0}},
  };
  for (const InvertCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth);
    ASSERT_EQ(Create(&bitmap, c.width, 2, c.depth), IMG_OK);
    KernelPutBitmapRow(&bitmap, c.row.data(), 1, static_cast<int32_t>(c.row.size()));
    ASSERT_EQ(ImageInvert(&bitmap), IMG_OK);
    EXPECT_EQ(Row(bitmap, 1), c.inverted);
    ASSERT_EQ(ImageInvert(&bitmap), IMG_OK);
    EXPECT_EQ(Row(bitmap, 1), c.row);
  }
  ToolkitBitmap empty{};
  EXPECT_EQ(ImageInvert(&empty), IMG_ERR_BAD_ARGUMENT);
}

TEST_F(Bitmaps, ScannedBilevelAndGreyPagesShowBlackOnWhiteOnceInverted) {
  // The scanner sends 0 = white: one black pixel at (2, 0) on white.
  for (int32_t depth : {1, 8}) {
    SCOPED_TRACE(depth);
    ASSERT_EQ(Create(&bitmap, 8, 1, depth), IMG_OK);
    // Counting from the highest bit, 0x20 is pixel 2, the same pixel that holds 255 in the grey
    // row.
    const uint8_t bilevel[] = {0x20};
    const uint8_t grey[] = {0, 0, 255, 0, 0, 0, 0, 0};
    KernelPutBitmapRow(&bitmap, depth == 1 ? bilevel : grey, 0, depth == 1 ? 1 : 8);
    ImageInvert(&bitmap);
    uint8_t rgb[3];
    // No palette has been set, so these colours are the ones used without one: 0 shows as black
    // and the highest value as white.
    KernelGetBitmapColour(&bitmap, 2, 0, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
    KernelGetBitmapColour(&bitmap, 3, 0, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3 * 255);
  }
}

// Adds three 8-bit planes of equal size to the fixture. They live in planeStore, which the base
// class frees, and planes holds the pointers that ImageCombinePlanes takes.
class Planes : public Bitmaps {
protected:
  void MakePlanes(int32_t width, int32_t height) {
    for (int p = 0; p < 3; ++p) {
      // Depth 0 is stored as 8 bits. Calling this again with another size frees the earlier
      // planes, so a test can loop over widths.
      ASSERT_EQ(Create(&planeStore[p], width, height, 0), IMG_OK);
      planeStore[p].xResolution = 300;
      planeStore[p].yResolution = 200;
      for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(static_cast<size_t>(width));
        for (int32_t x = 0; x < width; ++x) {
          // The value tells plane, row and column apart on small planes: plane 1, row 1, column 2
          // gives 112. On larger ones it wraps at 256.
          row[static_cast<size_t>(x)] = static_cast<uint8_t>(100 * p + 10 * y + x);
        }
        KernelPutBitmapRow(&planeStore[p], row.data(), y, width);
      }
      planes[p] = &planeStore[p];
    }
  }
  ToolkitBitmap *planes[3] = {};
};

TEST_F(Planes, CombineGivesScannerOrderThatConversionFinishes) {
  MakePlanes(3, 2);
  // The destination starts as an empty record: combining creates it and copies size and resolution
  // from the planes.
  ASSERT_EQ(ImageCombinePlanes(&bitmap, planes, 0), IMG_OK);
  EXPECT_EQ(bitmap.bitsPerPixel, 24);
  EXPECT_EQ(bitmap.width, 3);
  EXPECT_EQ(bitmap.height, 2);
  EXPECT_EQ(bitmap.xResolution, 300);
  EXPECT_EQ(bitmap.yResolution, 200);
  // Row 1 takes one byte from each plane in turn, 10, 110, 210 for the first pixel. That is red
  // first, so the conversion with flag 4 is still needed before the colours read correctly.
  const std::vector<uint8_t> scannerOrder = {10, 110, 210, 11, 111, 211, 12, 112, 212};
  EXPECT_EQ(Row(bitmap, 1), scannerOrder);
  ASSERT_EQ(KernelConvertColorRes(&bitmap, &bitmap, 24, 4, 0, 0, 0, 0, 0), IMG_OK);
  uint8_t rgb[3];
  KernelGetBitmapColour(&bitmap, 2, 1, rgb);
  EXPECT_EQ(rgb[0], 12);  // red from plane 1
  EXPECT_EQ(rgb[1], 112); // green from plane 2
  EXPECT_EQ(rgb[2], 212); // blue from plane 3
}

// Rows of every length, shorter and longer than the 16 and 64 pixels the
// vector code takes at a time and with tails of each size: combined,
// converted and inverted byte for byte as one pixel at a time would.
TEST_F(Planes, RowsOfAnyWidthCombineConvertAndInvertExactly) {
  for (int32_t width : {1, 15, 16, 17, 31, 33, 64, 85, 250}) {
    SCOPED_TRACE("width " + std::to_string(width));
    MakePlanes(width, 3);
    ASSERT_EQ(ImageCombinePlanes(&bitmap, planes, 0), IMG_OK);
    // The expected rows are built one pixel at a time from the planes as read back, then carried
    // through the same steps as the bitmap.
    std::vector<std::vector<uint8_t>> scanner(3);
    for (int32_t y = 0; y < 3; ++y) {
      const std::vector<uint8_t> r = Row(planeStore[0], y), g = Row(planeStore[1], y),
                                 b = Row(planeStore[2], y);
      for (size_t x = 0; x < size_t(width); ++x) {
        scanner[size_t(y)].insert(scanner[size_t(y)].end(), {r[x], g[x], b[x]});
      }
      EXPECT_EQ(Row(bitmap, y), scanner[size_t(y)]) << "row " << y;
    }
    ASSERT_EQ(KernelConvertColorRes(&bitmap, &bitmap, 24, 4, 0, 0, 0, 0, 0), IMG_OK);
    for (int32_t y = 0; y < 3; ++y) {
      std::vector<uint8_t> stored = scanner[size_t(y)];
      for (size_t i = 0; i < stored.size(); i += 3) {
        std::swap(stored[i], stored[i + 2]);
      }
      EXPECT_EQ(Row(bitmap, y), stored) << "row " << y;
      for (uint8_t &v : stored) {
        v = uint8_t(255 - v);
      }
      // The inverted rows are kept for the last loop, because ImageInvert works on the whole
      // bitmap and can run only after all converted rows have been compared.
      scanner[size_t(y)] = stored;
    }
    ASSERT_EQ(ImageInvert(&bitmap), IMG_OK);
    for (int32_t y = 0; y < 3; ++y) {
      EXPECT_EQ(Row(bitmap, y), scanner[size_t(y)]) << "inverted row " << y;
    }
  }
}

// A page of several MB is combined with stores that bypass the cache: every
// pixel arrives, up to the last ones after the last whole vector step (an
// odd width leaves a tail).
TEST_F(Planes, APageOfManyMegabytesCombinesExactly) {
  // This makes 3004001 pixels, about 9 MB once combined, and leaves one pixel over after steps of
  // 16.
  const int32_t width = 1001, height = 3001;
  MakePlanes(width, height);
  ASSERT_EQ(ImageCombinePlanes(&bitmap, planes, 0), IMG_OK);
  // Without padding, pixel i is at byte i of each plane and at byte 3 * i of the result, so the
  // whole page can be compared as one run.
  ASSERT_EQ(bitmap.stride, 3 * width);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(bitmap.data) % 16, 0u) << "streamed only when aligned";
  const size_t pixels = size_t(width) * size_t(height);
  std::vector<uint8_t> expected(3 * pixels);
  for (size_t i = 0; i < pixels; ++i) {
    for (int p = 0; p < 3; ++p) {
      expected[3 * i + size_t(p)] = planeStore[p].data[i];
    }
  }
  const uint8_t *stored = bitmap.data;
  const auto mismatch = std::mismatch(expected.begin(), expected.end(), stored);
  EXPECT_EQ(mismatch.first, expected.end())
      << "first wrong byte at " << (mismatch.first - expected.begin());
}

TEST_F(Planes, CombineRefusesMissingOrMismatchedPlanes) {
  MakePlanes(3, 2);
  ToolkitBitmap *missing[3] = {planes[0], nullptr, planes[2]};
  EXPECT_EQ(ImageCombinePlanes(&bitmap, missing, 0), IMG_ERR_BAD_ARGUMENT);
  EXPECT_EQ(ImageCombinePlanes(&bitmap, nullptr, 0), IMG_ERR_BAD_ARGUMENT);
  EXPECT_EQ(ImageCombinePlanes(nullptr, planes, 0), IMG_ERR_BAD_ARGUMENT);
  ToolkitBitmap *self[3] = {planes[0], planes[1], &bitmap};
  EXPECT_EQ(ImageCombinePlanes(&bitmap, self, 0), IMG_ERR_BAD_ARGUMENT);

  // TearDown does not know this local record, so the test frees it itself.
  ToolkitBitmap other{};
  ASSERT_EQ(Create(&other, 4, 2, 8), IMG_OK);
  // The array points at other, so the later calls see each change to it: too wide at first, then
  // the right size with 4 bits a pixel, and finally without storage. Each state gives a different
  // error.
  ToolkitBitmap *wider[3] = {planes[0], planes[1], &other};
  EXPECT_EQ(ImageCombinePlanes(&bitmap, wider, 0), IMG_ERR_MISMATCH);
  ASSERT_EQ(Create(&other, 3, 2, 4), IMG_OK);
  EXPECT_EQ(ImageCombinePlanes(&bitmap, wider, 0), IMG_ERR_BAD_DEPTH);
  KernelFreeBitmap(&other);
  EXPECT_EQ(ImageCombinePlanes(&bitmap, wider, 0), IMG_ERR_BAD_ARGUMENT);
  EXPECT_EQ(bitmap.flags, 0u) << "nothing made on failure";
}

TEST(ResultTexts, EveryCodeHasNameAndText) {
  EXPECT_STREQ(ImagingResultName(IMG_ERR_NO_MEMORY), "IMG_ERR_NO_MEMORY");
  EXPECT_STREQ(ImagingResultText(IMG_ERR_UNSUPPORTED),
               "file output is not available in this build");
  EXPECT_STREQ(ImagingResultName(IMG_OK), "IMG_OK");
  // Codes outside the table get a fixed name and text, so callers can print the result without
  // checking for null.
  EXPECT_STREQ(ImagingResultName(12345), "IMG_UNKNOWN");
  EXPECT_STREQ(ImagingResultText(-1), "unknown result code");
}

} // namespace
