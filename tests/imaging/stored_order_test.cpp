// 24-bit rows put into a bitmap are stored in the colour order that the
// conversion of flag 4 makes, so that converting a page of them costs no
// pass over it. Nothing may show that: a bitmap built by row stores must
// read, in every way, as one holding the same pixels written straight into
// its storage, before and after the conversion and an inversion, and once
// KernelAccessBitmap has been called its storage holds the rows as shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_folder.h"
#include "imaging_access.h"
#include "imaging_test_control.h"

namespace imaging_test {
namespace {

// How a row reaches the bitmap: put with a byte count (kWhole: the stride),
// or written straight into the storage.
constexpr int32_t kWhole = -1;
struct Arrival {
  int32_t row;
  int32_t bytes; // kWhole, or 0 to stride
  bool direct = false;
};

struct OrderCase {
  const char *name;
  int32_t width;
  int32_t height;
  std::vector<Arrival> arrivals;
};

std::vector<Arrival> RowsInTurn(int32_t first, int32_t end) {
  std::vector<Arrival> rows;
  for (int32_t y = first; y < end; ++y) {
    rows.push_back({y, kWhole});
  }
  return rows;
}

std::vector<OrderCase> OrderCases() {
  std::vector<OrderCase> cases;
  // The library's page: every row put whole, top first. Over 1 MiB, so that
  // the file has several strips and the storage is a kept block.
  cases.push_back({"EveryRowWhole", 700, 600, RowsInTurn(0, 600)});
  // A page cut short: the rows that never came show zeros.
  cases.push_back({"PageCutShort", 70, 40, RowsInTurn(0, 25)});
  // Parts of rows (a pixel cut after its first or second byte), rows put
  // twice, bottom first, and rows never put.
  cases.push_back({"RowsInPieces",
                   37,
                   14,
                   {{0, 1},
                    {1, 2},
                    {2, 4},
                    {3, 110},
                    {4, kWhole},
                    {4, 5},
                    {5, 5},
                    {5, kWhole},
                    {11, kWhole},
                    {10, kWhole},
                    {9, 0},
                    {8, kWhole},
                    {12, 8}}});
  // Rows written into the storage beside rows put, and a part of a row put
  // over a row written there.
  cases.push_back(
      {"RowsWrittenBesidePutRows",
       33,
       9,
       {{0, 0, true}, {2, 0, true}, {1, kWhole}, {3, kWhole}, {2, 7}, {6, 0, true}, {7, 13}}});
  return cases;
}

void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; }

class StoredOrder : public FileFolderTest, public ::testing::WithParamInterface<OrderCase> {
protected:
  void SetUp() override {
    FileFolderTest::SetUp();
    const OrderCase &c = GetParam();
    ASSERT_EQ(KernelCreateBitmap(&put, 1, c.width, c.height, 24, 0, 0, 0, 0, 0), IMG_OK);
    ASSERT_EQ(KernelCreateBitmap(&written, 1, c.width, c.height, 24, 0, 0, 0, 0, 0), IMG_OK);
    stride = size_t(put.stride);
    shown.assign(stride * size_t(c.height), 0);
    Arrive(c.arrivals, 0);
    // The bitmap written straight: what the other shows, never through a
    // row store.
    std::copy(shown.begin(), shown.end(), written.data);
    put.xResolution = written.xResolution = 300;
    put.yResolution = written.yResolution = 300;
  }
  void TearDown() override {
    KernelFreeBitmap(&put);
    KernelFreeBitmap(&written);
    FileFolderTest::TearDown(); // and no storage left
  }

  // The arrivals, each row's bytes a pattern of the row, the arrival's
  // place in the list and seed.
  void Arrive(const std::vector<Arrival> &arrivals, int seed) {
    for (size_t n = 0; n < arrivals.size(); ++n) {
      const Arrival &a = arrivals[n];
      const size_t count = a.bytes == kWhole ? stride : size_t(a.bytes);
      std::vector<uint8_t> bytes(count);
      for (size_t i = 0; i < count; ++i) {
        bytes[i] = uint8_t(i * 7 + size_t(a.row) * 31 + n * 13 + size_t(seed) * 101 + 1);
      }
      uint8_t *row = shown.data() + size_t(a.row) * stride;
      if (a.direct) {
        for (size_t i = 0; i < stride; ++i) {
          row[i] = uint8_t(i * 5 + size_t(a.row) * 17 + size_t(seed) + 3);
        }
        std::copy(row, row + stride, put.data + size_t(a.row) * stride);
        continue;
      }
      ASSERT_EQ(KernelPutBitmapRow(&put, bytes.data(), a.row, int32_t(count)), IMG_OK);
      std::copy(bytes.begin(), bytes.end(), row);
    }
  }

  std::vector<uint8_t> Saved(ToolkitBitmap *bitmap, int32_t format, const char *name) {
    const std::string file = Path(name);
    EXPECT_EQ(FileSaveBitmap(file.c_str(), bitmap, format, 24, FILE_SAVE_MODE, 0, 0, 0, 0), IMG_OK);
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // Every reader shows the two bitmaps alike: rows (whole and cut short),
  // pixel values, colours and the saved files, uncompressed and LZW.
  void ExpectAlike(const char *step) {
    SCOPED_TRACE(step);
    const OrderCase &c = GetParam();
    for (int32_t y = 0; y < c.height; ++y) {
      for (const int32_t count : {int32_t(stride), int32_t(stride) - 1, 4}) {
        std::vector<uint8_t> a(size_t(count), 0xEE), b(size_t(count), 0xEE);
        ASSERT_EQ(KernelGetBitmapRow(&put, y, a.data(), count), IMG_OK);
        ASSERT_EQ(KernelGetBitmapRow(&written, y, b.data(), count), IMG_OK);
        ASSERT_EQ(a, b) << "row " << y << ", " << count << " bytes";
      }
      for (int32_t x = 0; x < c.width; ++x) {
        uint32_t a = 0, b = 1;
        ASSERT_EQ(KernelGetBitmapPixel(&put, x, y, &a), IMG_OK);
        ASSERT_EQ(KernelGetBitmapPixel(&written, x, y, &b), IMG_OK);
        ASSERT_EQ(a, b) << "pixel " << x << ", " << y;
        uint8_t ra[3] = {}, rb[3] = {1, 1, 1};
        KernelGetBitmapColour(&put, x, y, ra);
        KernelGetBitmapColour(&written, x, y, rb);
        ASSERT_EQ(std::vector<uint8_t>(ra, ra + 3), std::vector<uint8_t>(rb, rb + 3));
      }
    }
    for (const int32_t format : {FILE_FORMAT_TIFF, FILE_FORMAT_TIFF_LZW}) {
      EXPECT_EQ(Saved(&put, format, "put.tif"), Saved(&written, format, "written.tif"))
          << "format " << format;
    }
  }

  // The storage of both, as the record's data shows it after the access.
  void ExpectStorageAlike(const char *step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(KernelAccessBitmap(&put), IMG_OK);
    ASSERT_EQ(KernelAccessBitmap(&written), IMG_OK);
    const size_t bytes = stride * size_t(GetParam().height);
    EXPECT_TRUE(std::equal(put.data, put.data + bytes, written.data));
    EXPECT_EQ(KernelReleaseBitmap(&put), IMG_OK);
    EXPECT_EQ(KernelReleaseBitmap(&written), IMG_OK);
  }

  ToolkitBitmap put{};
  ToolkitBitmap written{};
  size_t stride = 0;
  std::vector<uint8_t> shown; // what both bitmaps show
};

TEST_P(StoredOrder, PutRowsReadAsWrittenOnesThroughConversionAndInversion) {
  ExpectAlike("as put");
  ASSERT_EQ(KernelConvertColorRes(&put, &put, 24, 4, 0, 0, 0, 0, 0), IMG_OK);
  ASSERT_EQ(KernelConvertColorRes(&written, &written, 24, 4, 0, 0, 0, 0, 0), IMG_OK);
  ExpectAlike("converted");
  ASSERT_EQ(ImageInvert(&put), IMG_OK);
  ASSERT_EQ(ImageInvert(&written), IMG_OK);
  ExpectAlike("inverted");
  ExpectStorageAlike("accessed");
}

// The access comes before the conversion: the storage shows the rows as
// put, and rows put after it are converted with the rest.
TEST_P(StoredOrder, AccessShowsTheRowsAsPutAndConversionFollows) {
  ASSERT_EQ(ImageInvert(&put), IMG_OK);
  ASSERT_EQ(ImageInvert(&written), IMG_OK);
  ExpectStorageAlike("accessed before the conversion");
  const std::vector<uint8_t> inverted(written.data, written.data + shown.size());
  EXPECT_TRUE(std::equal(inverted.begin(), inverted.end(), put.data));
  // Put the same rows again into both, then convert.
  shown = inverted;
  std::vector<Arrival> again = GetParam().arrivals;
  for (Arrival &a : again) {
    a.direct = false;
  }
  Arrive(again, 1);
  std::copy(shown.begin(), shown.end(), written.data);
  ExpectAlike("put again");
  ASSERT_EQ(KernelConvertColorRes(&put, &put, 24, 4, 0, 0, 0, 0, 0), IMG_OK);
  ASSERT_EQ(KernelConvertColorRes(&written, &written, 24, 4, 0, 0, 0, 0, 0), IMG_OK);
  ExpectAlike("converted");
  ExpectStorageAlike("accessed after the conversion");
}

INSTANTIATE_TEST_SUITE_P(Arrivals, StoredOrder, ::testing::ValuesIn(OrderCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A copy of the record sees what the record sees: the order belongs to the
// storage.
TEST(StoredOrderCopies, ACopyOfTheRecordShowsTheSameRows) {
  ToolkitBitmap bitmap{};
  ASSERT_EQ(KernelCreateBitmap(&bitmap, 1, 5, 2, 24, 0, 0, 0, 0, 0), IMG_OK);
  const uint8_t row[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  ASSERT_EQ(KernelPutBitmapRow(&bitmap, row, 1, 15), IMG_OK);
  ToolkitBitmap copy = bitmap;
  ASSERT_EQ(KernelConvertColorRes(&bitmap, &bitmap, 24, 4, 0, 0, 0, 0, 0), IMG_OK);
  uint8_t shown[15] = {};
  ASSERT_EQ(KernelGetBitmapRow(&copy, 1, shown, 15), IMG_OK);
  const uint8_t converted[15] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13};
  EXPECT_EQ(std::memcmp(shown, converted, 15), 0);
  EXPECT_EQ(std::memcmp(copy.data + 15, converted, 15), 0);
  EXPECT_EQ(KernelFreeBitmap(&bitmap), IMG_OK);
}

} // namespace
} // namespace imaging_test
