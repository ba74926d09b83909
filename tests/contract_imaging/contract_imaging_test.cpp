// The contract-only imaging library itself: what it answers, what its blocks
// hold, and that our toolkit behind it (a second module of the same file
// name, loaded by path) does the work.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "contract_imaging.h"
#include "imaging_access.h"
#include "imaging_module.h"
#include "imaging_test_control.h"
#include "page_driver.h"
#include "real_imaging.h"

namespace {

using acquire_test::TempFolder;

// Fresh bitmaps for one call of an operation, made without the operations
// that answer in turn.
struct Bitmaps {
  ToolkitBitmap grey{};   // 8 bits, 4 x 3
  ToolkitBitmap nibble{}; // 4 bits, 4 x 3
  ToolkitBitmap colour{}; // 24 bits, 1 x 1, red 1, green 2, blue 3
  Bitmaps() {
    EXPECT_EQ(KernelCreateBitmap(&grey, 1, 4, 3, 8, 0, 0, 0, 0, 0), IMG_OK);
    EXPECT_EQ(KernelCreateBitmap(&nibble, 1, 4, 3, 4, 0, 0, 0, 0, 0), IMG_OK);
    EXPECT_EQ(KernelCreateBitmap(&colour, 1, 1, 1, 24, 0, 0, 0, 0, 0), IMG_OK);
    colour.data[0] = 1;
    colour.data[1] = 2;
    colour.data[2] = 3;
  }
  Bitmaps(const Bitmaps &) = delete;
  Bitmaps &operator=(const Bitmaps &) = delete;
  ~Bitmaps() {
    KernelFreeBitmap(&grey);
    KernelFreeBitmap(&nibble);
    KernelFreeBitmap(&colour);
  }
};

std::vector<uint8_t> Row(const ToolkitBitmap &bitmap, int32_t row, int32_t bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  EXPECT_EQ(KernelGetBitmapRow(&bitmap, row, out.data(), bytes), IMG_OK);
  return out;
}

// One call of an operation whose result the library may not rely on, and a
// check that our toolkit behind it did the operation all the same.
struct UnreliedCase {
  const char *name;
  std::function<int32_t(Bitmaps &, const TempFolder &)> call;
};
void PrintTo(const UnreliedCase &c, std::ostream *out) { *out << c.name; }

const uint8_t kRow[4] = {0, 7, 200, 255};

const UnreliedCase kUnrelied[] = {
    {"KernelPutBitmapRow",
     [](Bitmaps &b, const TempFolder &) {
       const int32_t r = KernelPutBitmapRow(&b.grey, kRow, 1, 4);
       EXPECT_EQ(Row(b.grey, 1, 4), std::vector<uint8_t>(kRow, kRow + 4));
       return r;
     }},
    {"KernelAccessBitmap",
     [](Bitmaps &b, const TempFolder &) {
       const int32_t r = KernelAccessBitmap(&b.grey);
       KernelReleaseBitmap(&b.grey);
       return r;
     }},
    {"KernelReleaseBitmap",
     [](Bitmaps &b, const TempFolder &) {
       KernelAccessBitmap(&b.grey);
       return KernelReleaseBitmap(&b.grey);
     }},
    {"KernelSetBitmapPalette",
     [](Bitmaps &b, const TempFolder &) {
       uint8_t entries[16 * 4];
       for (size_t i = 0; i < sizeof entries; ++i) {
         entries[i] = uint8_t(i);
       }
       const int32_t r = KernelSetBitmapPalette(&b.nibble, 0, 16, entries);
       uint8_t back[16 * 4] = {};
       int32_t count = 0;
       EXPECT_EQ(KernelGetBitmapPalette(&b.nibble, 0, 16, back, &count), IMG_OK);
       EXPECT_EQ(count, 16);
       EXPECT_EQ(std::memcmp(back, entries, sizeof entries), 0);
       return r;
     }},
    {"KernelConvertColorRes",
     [](Bitmaps &b, const TempFolder &) {
       const int32_t r = KernelConvertColorRes(&b.colour, &b.colour, 24, 4, 0, 0, 0, 0, 0);
       EXPECT_EQ(Row(b.colour, 0, 3), (std::vector<uint8_t>{3, 2, 1}));
       return r;
     }},
    {"KernelFreeBitmap",
     [](Bitmaps &b, const TempFolder &) {
       const int32_t r = KernelFreeBitmap(&b.grey);
       EXPECT_EQ(KernelBitmapHasStorage(&b.grey), 0);
       EXPECT_EQ(b.grey.flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u);
       return r;
     }},
    {"FileRawEnd",
     [](Bitmaps &, const TempFolder &folder) {
       static int file = 0;
       const std::string name = folder.File("raw" + std::to_string(file++) + ".tif");
       FileRawHandle handle = 0;
       EXPECT_EQ(FileRawBegin(&handle, name.c_str(), 1, 1, 0, 2, 2, 8, nullptr, 0, 300, 300, 0, 0),
                 IMG_OK);
       EXPECT_EQ(FileRawWrite(handle, kRow, 4), IMG_OK);
       const int32_t r = FileRawEnd(handle);
       EXPECT_TRUE(std::ifstream(name).good()) << name << " was not finished";
       EXPECT_EQ(FileRawWrite(handle, kRow, 4), IMG_ERR_NOT_BEGUN) << "the output is still open";
       return r;
     }},
    {"ImageInvert",
     [](Bitmaps &b, const TempFolder &) {
       KernelPutBitmapRow(&b.grey, kRow, 2, 4);
       const int32_t r = ImageInvert(&b.grey);
       EXPECT_EQ(Row(b.grey, 2, 4), (std::vector<uint8_t>{255, 248, 55, 0}));
       return r;
     }},
};

class UnreliedOperationTest : public testing::TestWithParam<UnreliedCase> {};

// On a thread of its own, where the operation has not answered yet: three
// calls meet the three answers in turn, none of them success.
TEST_P(UnreliedOperationTest, AnswersInTurnAndStillWorks) {
  TempFolder folder;
  std::vector<int32_t> answers;
  std::thread([&] {
    const int64_t held = KernelMemOutstandingOnThread();
    {
      Bitmaps bitmaps[3];
      for (Bitmaps &fresh : bitmaps) {
        answers.push_back(GetParam().call(fresh, folder));
      }
    }
    EXPECT_EQ(KernelMemOutstandingOnThread(), held);
  }).join();
  EXPECT_EQ(answers, std::vector<int32_t>(CONTRACT_GARBAGE_ANSWERS));
}

INSTANTIATE_TEST_SUITE_P(Operations, UnreliedOperationTest, testing::ValuesIn(kUnrelied),
                         [](const auto &info) { return std::string(info.param.name); });

// Blocks and new bitmap storage hold a pattern, never zeros.
TEST(ContractImagingTest, FreshMemoryHoldsAPatternNotZeros) {
  const int64_t held = KernelMemOutstandingOnThread();
  const auto filledWith = [](const void *block, size_t size, int byte) {
    const auto *bytes = static_cast<const uint8_t *>(block);
    for (size_t i = 0; i < size; ++i) {
      if (bytes[i] != byte) {
        return false;
      }
    }
    return true;
  };
  // Large blocks come from elsewhere in our toolkit than small ones.
  for (const uint32_t size : {1u, 4096u, 3u << 20}) {
    void *zeroed = KernelMemCalloc(size, 1);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(filledWith(zeroed, size, CONTRACT_CALLOC_BYTE)) << size << " bytes from calloc";
    void *plain = KernelMemAlloc(size);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(filledWith(plain, size, CONTRACT_ALLOC_BYTE)) << size << " bytes from alloc";
    KernelMemFree(zeroed);
    KernelMemFree(plain);
  }
  void *counted = KernelMemCalloc(5, 3); // count and size both count
  EXPECT_TRUE(filledWith(counted, 15, CONTRACT_CALLOC_BYTE));
  KernelMemFree(counted);
  ToolkitBitmap bitmap{};
  ASSERT_EQ(KernelCreateBitmap(&bitmap, 1, 13, 5, 1, 0, 0, 0, 0, 0), IMG_OK);
  EXPECT_TRUE(
      filledWith(bitmap.data, size_t(bitmap.height) * size_t(bitmap.stride), CONTRACT_BITMAP_BYTE));
  KernelFreeBitmap(&bitmap);
  EXPECT_EQ(KernelMemOutstandingOnThread(), held);
}

// The operations whose results the library relies on answer what our
// toolkit answers, failures included.
TEST(ContractImagingTest, ReliedResultsAreOurToolkits) {
  TempFolder folder;
  ToolkitBitmap bitmap{};
  EXPECT_EQ(KernelCreateBitmap(&bitmap, 1, 4, 4, 16, 0, 0, 0, 0, 0), IMG_ERR_BAD_DEPTH);
  ASSERT_EQ(KernelCreateBitmap(&bitmap, 1, 4, 4, 8, 0, 0, 0, 0, 0), IMG_OK);
  const std::string missing = folder.File("no/such/folder.tif");
  EXPECT_EQ(FileSaveBitmap(missing.c_str(), &bitmap, FILE_FORMAT_TIFF, 0, 2, 0, 0, 0, 0),
            IMG_ERR_OPEN_FAILED);
  const std::string saved = folder.File("saved.tif");
  EXPECT_EQ(FileSaveBitmap(saved.c_str(), &bitmap, FILE_FORMAT_TIFF, 0, 2, 0, 0, 0, 0), IMG_OK);
  FileRawHandle handle = 0;
  EXPECT_EQ(FileRawBegin(&handle, saved.c_str(), 99, 1, 0, 4, 4, 8, nullptr, 0, 0, 0, 0, 0),
            IMG_ERR_BAD_FORMAT);
  EXPECT_EQ(FileRawWrite(987654, kRow, 4), IMG_ERR_NOT_BEGUN);
  ToolkitBitmap colour{};
  ToolkitBitmap *planes[3] = {&bitmap, &bitmap, nullptr};
  EXPECT_EQ(ImageCombinePlanes(&colour, planes, 0), IMG_ERR_BAD_ARGUMENT);
  planes[2] = &bitmap;
  EXPECT_EQ(ImageCombinePlanes(&colour, planes, 0), IMG_OK);
  ImagingFailCall("KernelMemAlloc", 1, IMG_ERR_INJECTED);
  EXPECT_EQ(KernelMemAlloc(16), nullptr);
  ImagingClearFaults();
  KernelFreeBitmap(&colour);
  KernelFreeBitmap(&bitmap);
}

std::string FileName(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Our toolkit is a second module of the same file name, loaded by its path,
// with the promise the contract-only library lacks.
TEST(ContractImagingTest, OurToolkitBehindItIsASecondModuleOfTheSameName) {
  char front[4096] = "";
  ASSERT_TRUE(test_support::ImagingModulePath(front, sizeof front));
  const std::string behind = real_imaging::Path();
  EXPECT_NE(std::string(front), behind);
  EXPECT_EQ(FileName(front), FileName(behind));
  EXPECT_FALSE(test_support::ImagingReportsResults());
  auto reports = reinterpret_cast<ImagingReportsResultsProc>(
      real_imaging::Proc(IMAGING_REPORTS_RESULTS_NAME, IMAGING_REPORTS_RESULTS_DECORATED));
  EXPECT_EQ(reports(), 1);
  EXPECT_NE(real_imaging::Proc("KernelMemAlloc", "KernelMemAlloc@4"),
            reinterpret_cast<void *>(&KernelMemAlloc));
}

} // namespace
