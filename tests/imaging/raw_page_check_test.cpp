// Raw pages are checked before they are kept: a page whose bytes decode to
// exactly its rows and width is written; one cut short, of another width,
// of fewer rows or not in its compression at all fails FileRawEnd with
// IMG_ERR_BAD_PAGE_DATA and leaves no file under its name (a numbered page)
// or the one file exactly as it was (an added page).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "encoded_strip.h"
#include "imaging_access.h"
#include "imaging_test_control.h"
#include "tiff_reading.h"

namespace imaging_test {
namespace {

namespace fs = std::filesystem;

// A page as FileRawBegin is told of it, and the rows it holds.
struct RawShape {
  uint16_t compression;
  uint32_t width, height;
  int32_t bits; // FileRawBegin's bits per pixel: 1, 4, 8 or 24
};

uint16_t BitsPerSample(const RawShape &shape) {
  return uint16_t(shape.bits == 24 ? 8 : shape.bits);
}
uint16_t Samples(const RawShape &shape) { return uint16_t(shape.bits == 24 ? 3 : 1); }
size_t RowBytes(const RawShape &shape) {
  return (size_t(shape.width) * size_t(shape.bits) + 7) / 8;
}

// Rows with ink in them, different in every row, so that a decoder that
// loses its place shows it.
std::vector<uint8_t> Rows(const RawShape &shape, uint32_t height) {
  std::vector<uint8_t> rows(RowBytes(shape) * height);
  uint32_t seed = 99;
  for (size_t i = 0; i < rows.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const size_t y = i / RowBytes(shape);
    rows[i] = (y % 9 < 4) ? uint8_t(seed >> 16) : uint8_t(i % 3 == 0 ? 0xF0 : 0x00);
  }
  return rows;
}

std::vector<uint8_t> Encoded(const RawShape &shape, uint32_t width, uint32_t height) {
  RawShape encoded = shape;
  encoded.width = width;
  if (shape.compression == COMPRESSION_NONE) {
    return Rows(encoded, height);
  }
  return EncodedStrip(shape.compression, width, height, BitsPerSample(shape), Samples(shape),
                      Rows(encoded, height));
}

std::vector<uint8_t> FileBytes(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class RawPageCheck : public testing::Test {
protected:
  void SetUp() override {
    ImagingClearFaults();
    before = KernelMemOutstanding();
    folder =
        fs::temp_directory_path() / ("imaging_check_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    EXPECT_EQ(KernelMemOutstanding(), before) << "a raw output left open";
    fs::remove_all(folder);
  }
  std::string Path(const char *leaf) const { return (folder / leaf).string(); }

  // Begins, writes in pieces of 1000 bytes, and ends the page: FileRawEnd's
  // answer.
  int32_t WritePage(const std::string &name, const RawShape &shape,
                    const std::vector<uint8_t> &bytes, bool single) {
    FileRawHandle handle = 0;
    const int32_t begun =
        FileRawBegin(&handle, name.c_str(), shape.compression, 1, 0, int32_t(shape.width),
                     int32_t(shape.height), shape.bits, nullptr, 0, 200, 200, single ? 1 : 0, 0);
    if (begun != IMG_OK) {
      return begun;
    }
    for (size_t at = 0; at < bytes.size(); at += 1000) {
      const size_t piece = std::min<size_t>(1000, bytes.size() - at);
      const int32_t written = FileRawWrite(handle, bytes.data() + at, int32_t(piece));
      if (written != IMG_OK) {
        FileRawAbort(handle);
        return written;
      }
    }
    return FileRawEnd(handle);
  }

  size_t EntriesInFolder() const {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  int64_t before = 0;
  fs::path folder;
};

// Odd widths, so that rows do not end on a byte.
const RawShape kShapes[] = {
    {COMPRESSION_NONE, 203, 40, 8},      {COMPRESSION_CCITTRLE, 203, 40, 1},
    {COMPRESSION_CCITTFAX3, 203, 40, 1}, {COMPRESSION_CCITTFAX4, 203, 40, 1},
    {COMPRESSION_LZW, 203, 40, 8},       {COMPRESSION_LZW, 67, 30, 24},
    {COMPRESSION_PACKBITS, 203, 40, 4},
};

TEST_F(RawPageCheck, WholePagesOfEveryCompressionAreKept) {
  for (const RawShape &shape : kShapes) {
    SCOPED_TRACE("compression " + std::to_string(shape.compression) + ", " +
                 std::to_string(shape.bits) + " bits");
    const std::string name = Path("whole.tif");
    const std::vector<uint8_t> bytes = Encoded(shape, shape.width, shape.height);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(WritePage(name, shape, bytes, false), IMG_OK);
    TiffPage page;
    ASSERT_TRUE(ReadPage(name, 0, &page));
    EXPECT_EQ(page.rawStrip0, bytes);
    EXPECT_EQ(page.rows.size(), size_t(shape.height));
  }
}

// What was done to a page's data.
struct Damage {
  const char *what;
  std::vector<uint8_t> (*make)(const RawShape &shape);
  bool compressedOnly;
};

const Damage kDamages[] = {
    {"cut in half",
     [](const RawShape &s) {
       std::vector<uint8_t> bytes = Encoded(s, s.width, s.height);
       bytes.resize(bytes.size() / 2);
       return bytes;
     },
     false},
    {"cut after 50 bytes",
     [](const RawShape &s) {
       std::vector<uint8_t> bytes = Encoded(s, s.width, s.height);
       bytes.resize(50);
       return bytes;
     },
     false},
    {"rows of twice the width", [](const RawShape &s) { return Encoded(s, s.width * 2, s.height); },
     false},
    {"half the rows", [](const RawShape &s) { return Encoded(s, s.width, s.height / 2); }, false},
    {"a row too many", [](const RawShape &s) { return Encoded(s, s.width, s.height + 1); }, false},
    {"the rows uncompressed",
     [](const RawShape &s) {
       RawShape plain = s;
       plain.compression = COMPRESSION_NONE;
       return Encoded(plain, s.width, s.height);
     },
     true},
};

// Numbered files and pages added to one file alike: the failed page leaves
// nothing, and the file library says which file and why.
TEST_F(RawPageCheck, PagesThatAreNotTheirRowsAreNotKept) {
  for (const RawShape &shape : kShapes) {
    for (const Damage &damage : kDamages) {
      if (damage.compressedOnly && shape.compression == COMPRESSION_NONE) {
        continue;
      }
      SCOPED_TRACE("compression " + std::to_string(shape.compression) + ", " +
                   std::to_string(shape.bits) + " bits, " + damage.what);
      const std::vector<uint8_t> bytes = damage.make(shape);
      ASSERT_FALSE(bytes.empty());

      const std::string numbered = Path("p0002.tif");
      EXPECT_EQ(WritePage(numbered, shape, bytes, false), IMG_ERR_BAD_PAGE_DATA);
      EXPECT_FALSE(fs::exists(numbered));
      EXPECT_EQ(EntriesInFolder(), 0u) << "no temporary is left either";
      char text[512] = "";
      FileLastErrorText(text, int32_t(sizeof(text)));
      EXPECT_NE(std::string(text).find("p0002.tif"), std::string::npos) << text;
      EXPECT_NE(std::string(text).find("is not whole"), std::string::npos) << text;

      const std::string one = Path("one.tif");
      ASSERT_EQ(WritePage(one, shape, Encoded(shape, shape.width, shape.height), true), IMG_OK);
      const std::vector<uint8_t> kept = FileBytes(one);
      EXPECT_EQ(WritePage(one, shape, bytes, true), IMG_ERR_BAD_PAGE_DATA);
      EXPECT_TRUE(FileBytes(one) == kept) << "the one file is as it was before the page";
      fs::remove(one);
    }
  }
}

// A few bytes of Group 4 can announce any page; one past what the library
// holds (2 GiB, rows of 64 MiB) is not decoded, and not kept.
TEST_F(RawPageCheck, PagesPastWhatALibraryPageCanBeAreNotDecoded) {
  const std::vector<uint8_t> bytes = Encoded({COMPRESSION_CCITTFAX4, 64, 8, 1}, 64, 8);
  for (const RawShape &shape : {RawShape{COMPRESSION_CCITTFAX4, 1u << 30, 1, 1},
                                RawShape{COMPRESSION_CCITTFAX4, 64, 1u << 29, 1}}) {
    SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height));
    EXPECT_EQ(WritePage(Path("huge.tif"), shape, bytes, false), IMG_ERR_BAD_PAGE_DATA);
    EXPECT_EQ(EntriesInFolder(), 0u);
  }
}

// libtiff cannot decode word-aligned CCITT RLE of several rows in one strip:
// such a page is held to a word a row.
TEST_F(RawPageCheck, WordAlignedRlePagesNeedAWordARow) {
  const RawShape shape{COMPRESSION_CCITTRLEW, 640, 100, 1};
  EXPECT_EQ(WritePage(Path("short.tif"), shape, std::vector<uint8_t>(199, 0x5A), false),
            IMG_ERR_BAD_PAGE_DATA);
  EXPECT_EQ(WritePage(Path("enough.tif"), shape, std::vector<uint8_t>(200, 0x5A), false), IMG_OK);
}

// A driver's absurd width is refused without decoding: the decoders would
// take memory in proportion to it.
TEST_F(RawPageCheck, PagesWiderThanAnyScannerAreRefusedUndecoded) {
  for (const uint32_t width : {uint32_t(1) << 21, uint32_t(1) << 30}) {
    const RawShape shape{COMPRESSION_CCITTFAX4, width, 8, 1};
    EXPECT_EQ(WritePage(Path("wide.tif"), shape, std::vector<uint8_t>(64, 0x00), false),
              IMG_ERR_BAD_PAGE_DATA)
        << width;
    EXPECT_FALSE(fs::exists(Path("wide.tif")));
  }
}

} // namespace
} // namespace imaging_test
