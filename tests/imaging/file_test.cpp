// File library: saved bitmaps and streamed raw pages, read back with
// libtiff as any TIFF reader would.
#include <gtest/gtest.h>

#include <stdio.h>
#if defined(_WIN32)
#include <process.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_folder.h"
#include "imaging_access.h"
#include "imaging_test_control.h"
#include "tiff_reading.h"

namespace imaging_test {
namespace {

// The library's page palettes: blue, green, red, reserved.
std::vector<uint8_t> Palette3Bit() {
  // Each index bit switches one channel off: bit 4 blue, bit 2 green, bit 1 red. Index 0 is
  // therefore white, index 7 black, and index 1 is {255, 255, 0, 0}, which is blue and green
  // without red.
  std::vector<uint8_t> entries;
  for (int i = 0; i < 8; ++i) {
    entries.push_back((i & 4) ? 0 : 255);
    entries.push_back((i & 2) ? 0 : 255);
    entries.push_back((i & 1) ? 0 : 255);
    entries.push_back(0);
  }
  return entries;
}

std::vector<uint8_t> Palette4Bit() {
  std::vector<uint8_t> entries;
  for (int i = 0; i < 16; ++i) {
    // The step of 17 spans the range exactly: index 0 gives 255, index 14 gives 17 and index 15
    // gives 0. The raw palette test counts on that 17 for its second pixel.
    auto level = static_cast<uint8_t>(255 - 17 * i);
    entries.insert(entries.end(), {level, level, level, 0});
  }
  return entries;
}

// Both are in red, green, blue order, unlike the palette entries above; with three equal channels
// the order makes no difference here.
const Rgb black = {0, 0, 0};
const Rgb white = {255, 255, 255};

// Holds the one bitmap a test works on and builds it, and compares a page read from a file with
// it. A test that makes several pages reuses the same member, so ExpectShowsBitmap compares with
// the page made last.
class Files : public FileFolderTest {
protected:
  void TearDown() override {
    // A test that made no page still has the zeroed bitmap, whose flags lack the ownership bit, so
    // nothing is freed for it. The bitmap is released before the base class tears down.
    if (bitmap.flags & TOOLKIT_BITMAP_OWNS_STORAGE) {
      KernelFreeBitmap(&bitmap);
    }
    FileFolderTest::TearDown();
  }

  // A page with a pattern in every row, as the element builds it.
  void MakePage(int32_t width, int32_t height, int32_t depth) {
    // The ASSERT macros return from the function they stand in without a value, so the helper has
    // to return void.
    ASSERT_EQ(KernelCreateBitmap(&bitmap, 1, width, height, depth, 0, 0, 0, 0, 0), IMG_OK);
    // One full stride, so any bits or bytes behind the last pixel get the pattern too and are not
    // conveniently zero.
    std::vector<uint8_t> row(static_cast<size_t>(bitmap.stride));
    for (int32_t y = 0; y < height; ++y) {
      for (size_t i = 0; i < row.size(); ++i) {
        // The cast keeps the low 8 bits: row 0 starts 5, 42, 79, and its byte 7 would be 264 and
        // becomes 8. Row 1 starts at 16, so neighbouring rows and columns differ and a shifted or
        // swapped row shows up.
        row[i] = static_cast<uint8_t>(i * 37 + static_cast<size_t>(y) * 11 + 5);
      }
      if (depth == 3) {
        // A 3-bit pixel sits in a 4-bit nibble, two to a byte. The mask clears the top bit of both
        // nibbles, so 0x99 becomes 0x11 and each pixel stays within the 8 palette entries.
        for (uint8_t &b : row) {
          b &= 0x77; // 3-bit values only
        }
      }
      KernelPutBitmapRow(&bitmap, row.data(), y, bitmap.stride);
    }
    // The two values differ on purpose of the check: a save that mixed up the horizontal and
    // vertical resolution would not pass with 300 and 150.
    bitmap.xResolution = 300;
    bitmap.yResolution = 150;
  }

  // Compares colours rather than stored samples, so it holds for any compression, palette or
  // black/white polarity the file uses. The sizes are asserted first because the loop below
  // indexes page.colours by the bitmap's width and height.
  void ExpectShowsBitmap(const TiffPage &page) {
    ASSERT_EQ(page.width, uint32_t(bitmap.width));
    ASSERT_EQ(page.height, uint32_t(bitmap.height));
    ASSERT_EQ(page.colours.size(), size_t(bitmap.width) * size_t(bitmap.height));
    int mismatches = 0;
    for (int32_t y = 0; y < bitmap.height; ++y) {
      for (int32_t x = 0; x < bitmap.width; ++x) {
        uint8_t shown[3];
        KernelGetBitmapColour(&bitmap, x, y, shown);
        const Rgb &read = page.colours[size_t(y) * size_t(bitmap.width) + size_t(x)];
        // The counter goes up only when the colours differ, since && skips its right side
        // otherwise. The first four differences are printed in detail; the check after the loop
        // still fails on the total, so a wholly wrong page does not flood the log.
        if (read != Rgb{shown[0], shown[1], shown[2]} && ++mismatches < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " reads " << int(read[0]) << ","
                        << int(read[1]) << "," << int(read[2]) << " shows " << int(shown[0]) << ","
                        << int(shown[1]) << "," << int(shown[2]);
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }

  // Value-initialised, so flags is 0 until a page is created; TearDown depends on that.
  ToolkitBitmap bitmap{};
};

// One save: the depth and format to use, whether a palette is set on the bitmap first, and the
// photometric tag the file must then carry.
struct SaveCase {
  int32_t depth;
  int32_t format;
  bool withPalette;
  uint16_t photometric;
};

class SavedPages : public Files, public ::testing::WithParamInterface<SaveCase> {};

// Every depth and format: the file shows every pixel as the bitmap does, and
// the stored samples come back unchanged (24-bit as red, green, blue).
TEST_P(SavedPages, FileShowsWhatTheBitmapShows) {
  const SaveCase &c = GetParam();
  // A width of 37 does not fill whole bytes at 1, 3 or 4 bits per pixel (37 one-bit pixels take 5
  // bytes with 3 bits to spare), so the end of a row is tested as well.
  MakePage(37, 9, c.depth);
  if (c.withPalette) {
    std::vector<uint8_t> entries = c.depth == 3 ? Palette3Bit() : Palette4Bit();
    // An entry is 4 bytes, so the 32 bytes of the 3-bit palette count as 8 entries and the 64
    // bytes of the 4-bit one as 16.
    ASSERT_EQ(KernelSetBitmapPalette(&bitmap, 0, int32_t(entries.size() / 4), entries.data()),
              IMG_OK);
  }
  const std::string name = Path("page.tif");
  // A copy taken before the save. A 24-bit page is stored with red first while the bitmap holds
  // blue first, so a writer that swapped the bitmap's own bytes and left them so would be caught
  // by comparing with this copy.
  const std::vector<uint8_t> pixelsBefore(bitmap.data, bitmap.data + size_t(bitmap.stride) *
                                                                         size_t(bitmap.height));
  ASSERT_EQ(FileSaveBitmap(name.c_str(), &bitmap, c.format, c.depth, 2, 0, 0, 0, 0), IMG_OK);
  EXPECT_TRUE(std::equal(pixelsBefore.begin(), pixelsBefore.end(), bitmap.data))
      << "saving changed the bitmap";
  TiffPage page;
  ASSERT_TRUE(ReadPage(name, 0, &page));
  EXPECT_EQ(page.photometric, c.photometric);
  EXPECT_FLOAT_EQ(page.xResolution, 300.0f);
  EXPECT_FLOAT_EQ(page.yResolution, 150.0f);
  ExpectShowsBitmap(page);
  // One-bit pages are compared by colour alone. Their file says 0 is white, whereas a bitmap ready
  // for saving has black as 0, so the stored bits are the opposite of the bitmap's and a byte
  // comparison would fail.
  if (c.depth != 1) {
    for (int32_t y = 0; y < bitmap.height; ++y) {
      std::vector<uint8_t> stored(size_t(bitmap.stride));
      KernelGetBitmapRow(&bitmap, y, stored.data(), bitmap.stride);
      if (c.depth == 24) {
        // Exchanges blue and red in each pixel to get the file's order. Stepping by 3 and touching
        // i + 2 stays in range because a row has no padding: 37 pixels are 111 bytes.
        for (size_t i = 0; i < stored.size(); i += 3) {
          std::swap(stored[i], stored[i + 2]);
        }
      }
      EXPECT_EQ(page.rows[size_t(y)], stored) << "row " << y;
    }
  }
}

// The palette flag changes the expected tag at 4 bits: with a palette the page is a palette image,
// without one it is grey with 0 as black. A 3-bit page is a palette image either way. The CCITT
// formats appear with 1 bit only, as the save refuses them for 8 bits.
INSTANTIATE_TEST_SUITE_P(
    Depths, SavedPages,
    ::testing::Values(SaveCase{1, FILE_FORMAT_TIFF, false, PHOTOMETRIC_MINISWHITE},
                      SaveCase{3, FILE_FORMAT_TIFF, true, PHOTOMETRIC_PALETTE},
                      SaveCase{3, FILE_FORMAT_TIFF, false, PHOTOMETRIC_PALETTE},
                      SaveCase{4, FILE_FORMAT_TIFF, true, PHOTOMETRIC_PALETTE},
                      SaveCase{4, FILE_FORMAT_TIFF, false, PHOTOMETRIC_MINISBLACK},
                      SaveCase{8, FILE_FORMAT_TIFF, false, PHOTOMETRIC_MINISBLACK},
                      SaveCase{24, FILE_FORMAT_TIFF, false, PHOTOMETRIC_RGB},
                      SaveCase{1, FILE_FORMAT_TIFF_LZW, false, PHOTOMETRIC_MINISWHITE},
                      SaveCase{8, FILE_FORMAT_TIFF_LZW, false, PHOTOMETRIC_MINISBLACK},
                      SaveCase{24, FILE_FORMAT_TIFF_LZW, false, PHOTOMETRIC_RGB},
                      SaveCase{1, FILE_FORMAT_TIFF_CCITT_RLE, false, PHOTOMETRIC_MINISWHITE},
                      SaveCase{1, FILE_FORMAT_TIFF_CCITT_G3, false, PHOTOMETRIC_MINISWHITE},
                      SaveCase{1, FILE_FORMAT_TIFF_CCITT_G4, false, PHOTOMETRIC_MINISWHITE},
                      SaveCase{1, FILE_FORMAT_TIFF_CCITT_RLEW, false, PHOTOMETRIC_MINISWHITE}),
    [](const auto &info) {
      // Test names must be unique and made of letters, digits and underscores. The Palette ending
      // separates the two cases that share a depth and a format, at 3 and at 4 bits.
      return "Depth" + std::to_string(info.param.depth) + "Format" +
             std::to_string(info.param.format) + (info.param.withPalette ? "Palette" : "");
    });

// A page size chosen for its byte count, which decides whether the file gets one strip or several.
struct StripCase {
  int32_t depth;
  int32_t format;
  int32_t width, height;
};

class StripedPages : public Files, public ::testing::WithParamInterface<StripCase> {
protected:
  // Runs the file's other readers, Pillow and tifffile, on name: each must
  // show colours (red, green, blue per pixel) and decode samples (one byte
  // per sample, as libtiff decodes them) exactly. True when both did.
  bool OtherReadersAgree(const std::string &name, const std::vector<uint8_t> &colours,
                         const std::vector<uint8_t> &samples) {
    const std::string script = Path("read_back.py");
    // The temporary stream is closed at the end of the statement, so the script is complete on
    // disk before Python starts; the two data files below work the same way. The script exits with
    // 0 only if Pillow's colours match and tifffile's samples match, where a missing tifffile
    // codec counts as a match and any other error ends the script with a failure.
    std::ofstream(script) << R"(import sys
import numpy
import tifffile
from PIL import Image
name, colours, samples = sys.argv[1:4]
with Image.open(name) as image:
    shown = numpy.asarray(image.convert("RGB"), dtype=numpy.uint8).reshape(-1)
pillow = numpy.array_equal(shown, numpy.fromfile(colours, dtype=numpy.uint8))
try:
    decoded = numpy.asarray(tifffile.imread(name)).astype(numpy.uint8).reshape(-1)
    tiff = numpy.array_equal(decoded, numpy.fromfile(samples, dtype=numpy.uint8))
    verdict = "same" if tiff else "differs"
except (ValueError, NotImplementedError) as failure:
    # LZW and 4-bit samples need tifffile's optional codec package.
    if "imagecodecs" not in str(failure):
        raise
    tiff, verdict = True, "has no codec here"
print("pillow", "same" if pillow else "differs", "tifffile", verdict)
sys.exit(0 if pillow and tiff else 1)
)";
    const std::string colourFile = Path("colours.bin");
    const std::string sampleFile = Path("samples.bin");
    std::ofstream(colourFile, std::ios::binary)
        .write(reinterpret_cast<const char *>(colours.data()), std::streamsize(colours.size()));
    std::ofstream(sampleFile, std::ios::binary)
        .write(reinterpret_cast<const char *>(samples.data()), std::streamsize(samples.size()));
    const std::string command =
        "/usr/bin/python3 " + script + " " + name + " " + colourFile + " " + sampleFile;
    return std::system(command.c_str()) == 0;
  }
};

// Pages larger than a strip: written in strips of about 1 MiB (the last one
// shorter), which libtiff, Pillow and tifffile all read as the bitmap shows.
TEST_P(StripedPages, ReadAlikeByEveryReader) {
  const StripCase &c = GetParam();
  MakePage(c.width, c.height, c.depth);
  // The other depths here are shown without a palette; at 4 bits one is set so that palette lookup
  // is compared in all the readers too.
  if (c.depth == 4) {
    const std::vector<uint8_t> entries = Palette4Bit();
    ASSERT_EQ(KernelSetBitmapPalette(&bitmap, 0, 16, entries.data()), IMG_OK);
  }
  const std::string name = Path("page.tif");
  ASSERT_EQ(FileSaveBitmap(name.c_str(), &bitmap, c.format, c.depth, 2, 0, 0, 0, 0), IMG_OK);
  TiffPage page;
  ASSERT_TRUE(ReadPage(name, 0, &page));
  ExpectShowsBitmap(page);

  TIFF *tif = OpenForReading(name);
  ASSERT_NE(tif, nullptr);
  uint32_t rowsPerStrip = 0;
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // The strip limit concerns rows before compression, so the size is worked out from the stride
  // and not from the bytes in the file. That makes the same rule hold for the LZW pages.
  const uint64_t stripBytes = uint64_t(rowsPerStrip) * uint64_t(bitmap.stride);
  const uint64_t mib = uint64_t(1) << 20;
  // A 1500 by 1500 page at 8 bits has 2,250,000 bytes, more than 1,048,576, so a strip must take
  // 699 rows: 699 * 1500 is 1,048,500, and one more row would pass the limit. The 40 by 30 page at
  // 24 bits has 3600 bytes and must be a single strip.
  if (uint64_t(c.height) * uint64_t(bitmap.stride) <= mib) {
    EXPECT_EQ(rowsPerStrip, uint32_t(c.height)) << "a small page is one strip";
  } else {
    EXPECT_LE(stripBytes, mib) << "a strip holds at most 1 MiB of rows";
    EXPECT_GT(stripBytes + uint64_t(bitmap.stride), mib) << "a strip holds as many rows as fit";
  }
  // Rounds up so that a shorter last strip counts: 1500 rows in strips of 699 give (1500 + 698) /
  // 699 = 3 strips, the last with 102 rows.
  EXPECT_EQ(TIFFNumberOfStrips(tif), (uint32_t(c.height) + rowsPerStrip - 1) / rowsPerStrip);
  TIFFClose(tif);

#if defined(_WIN32)
  // The skip comes after the libtiff checks, so those still run on Windows; only the comparison
  // with the Python readers is left out.
  GTEST_SKIP() << "the other readers run on the build machine only";
#else
  std::vector<uint8_t> colours;
  for (const Rgb &rgb : page.colours) {
    colours.insert(colours.end(), rgb.begin(), rgb.end());
  }
  std::vector<uint8_t> samples;
  // Counts samples, not bytes, so the padding bits at the end of a row are dropped: 1203 one-bit
  // pixels sit in 151 bytes, which have room for 1208.
  const size_t perRow = size_t(c.width) * page.samplesPerPixel;
  for (const std::vector<uint8_t> &row : page.rows) {
    for (size_t i = 0; i < perRow; ++i) {
      const int bits = page.bitsPerSample;
      const size_t bit = i * size_t(bits);
      // Takes one sample out of its byte, the leftmost in the highest bits. At 4 bits, sample 1
      // starts at bit 4, so the shift is 8 - 4 - 4 = 0 and the mask 15 leaves the low nibble;
      // sample 0 is shifted by 4. Samples here have 1, 4 or 8 bits, so none crosses a byte
      // boundary.
      samples.push_back(uint8_t((row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1)));
    }
  }
  EXPECT_TRUE(OtherReadersAgree(name, colours, samples));
#endif
}

// All but the last page exceed 1 MiB uncompressed: the 1-bit one has 151 * 9000 = 1,359,000 bytes
// and the 4-bit one 167 * 7000 = 1,169,000. The last covers the one-strip branch.
INSTANTIATE_TEST_SUITE_P(Sizes, StripedPages,
                         ::testing::Values(StripCase{8, FILE_FORMAT_TIFF, 1500, 1500},
                                           StripCase{8, FILE_FORMAT_TIFF_LZW, 1500, 1500},
                                           StripCase{24, FILE_FORMAT_TIFF, 701, 1100},
                                           StripCase{24, FILE_FORMAT_TIFF_LZW, 701, 1100},
                                           StripCase{1, FILE_FORMAT_TIFF, 1203, 9000},
                                           StripCase{1, FILE_FORMAT_TIFF_LZW, 1203, 9000},
                                           StripCase{4, FILE_FORMAT_TIFF, 333, 7000},
                                           StripCase{24, FILE_FORMAT_TIFF, 40, 30}),
                         [](const auto &info) {
                           // Width and height are part of the name because two of the cases share
                           // depth 24 and the plain TIFF format.
                           return "Depth" + std::to_string(info.param.depth) + "Format" +
                                  std::to_string(info.param.format) + "W" +
                                  std::to_string(info.param.width) + "H" +
                                  std::to_string(info.param.height);
                         });

// The scanner sends 1- and 8-bit pages with 0 = white; the library inverts
// them before saving. Black text must stay black on white in the file.
TEST_F(Files, ScannedBlackOnWhiteStaysBlackOnWhite) {
  struct {
    int32_t depth;
    int32_t format;
  } const cases[] = {{1, FILE_FORMAT_TIFF},          {8, FILE_FORMAT_TIFF},
                     {1, FILE_FORMAT_TIFF_CCITT_G4}, {1, FILE_FORMAT_TIFF_CCITT_RLEW},
                     {1, FILE_FORMAT_TIFF_LZW},      {8, FILE_FORMAT_TIFF_LZW}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " format " << c.format);
    // A depth of 0 makes an 8-bit bitmap here: the row put into it below has 16 bytes for 16
    // pixels, and it is then saved as 8 bits per pixel.
    ASSERT_EQ(KernelCreateBitmap(&bitmap, 1, 16, 2, c.depth == 8 ? 0 : 1, 0, 0, 0, 0, 0), IMG_OK);
    // Scanned: one black pixel at (5, 1) on white.
    const uint8_t bilevel[] = {0x04, 0x00};
    // In scanner terms 0 is white and 255 is black, so the pixel at 5 is the black one until
    // ImageInvert turns the page round.
    std::vector<uint8_t> grey(16, 0);
    grey[5] = 255;
    // The highest bit is the leftmost pixel, so 0x04, which is 0x80 >> 5, sets pixel 5. Only row 1
    // is written; row 0 keeps what the bitmap was created with, and the last check below expects
    // that to come out white.
    KernelPutBitmapRow(&bitmap, c.depth == 1 ? bilevel : grey.data(), 1, c.depth == 1 ? 2 : 16);
    ASSERT_EQ(ImageInvert(&bitmap), IMG_OK);
    const std::string name = Path("scan.tif");
    ASSERT_EQ(FileSaveBitmap(name.c_str(), &bitmap, c.format, c.depth, 2, 0, 0, 0, 0), IMG_OK);
    TiffPage page;
    ASSERT_TRUE(ReadPage(name, 0, &page));
    // Colours run row by row, so 16 + 5 is pixel 5 of the second row. Its right neighbour and the
    // first pixel of the page must be white, which rules out a page that is black all over.
    EXPECT_EQ(page.colours[16 + 5], black);
    EXPECT_EQ(page.colours[16 + 6], white);
    EXPECT_EQ(page.colours[0], white);
  }
}

TEST_F(Files, AppendedPagesMakeOneMultiPageFile) {
  const std::string name = Path("multi.tif");
  // A different compression for each page, since a TIFF file keeps that setting per page and a
  // reader must cope with the mix.
  const int32_t formats[] = {FILE_FORMAT_TIFF_CCITT_G4, FILE_FORMAT_TIFF,
                             FILE_FORMAT_TIFF_CCITT_RLEW, FILE_FORMAT_TIFF_LZW};
  for (int32_t format : formats) {
    MakePage(100, 20, 1);
    // On the first pass there is no file yet, so the append flag must also be able to start one.
    // MakePage draws the same pattern each time, which is why the bitmap of the last pass can
    // stand for all four pages below.
    ASSERT_EQ(FileSaveBitmap(name.c_str(), &bitmap, format, 1, 2, FILE_SAVE_APPEND, 0, 0, 0),
              IMG_OK);
  }
  EXPECT_EQ(PageCount(name), 4);
  for (int i = 0; i < 4; ++i) {
    TiffPage page;
    ASSERT_TRUE(ReadPage(name, i, &page)) << i;
    ExpectShowsBitmap(page);
  }
  // Without the flag the file is new again.
  ASSERT_EQ(FileSaveBitmap(name.c_str(), &bitmap, FILE_FORMAT_TIFF, 0, 2, 0, 0, 0, 0), IMG_OK);
  EXPECT_EQ(PageCount(name), 1);
}

TEST_F(Files, SaveRefusesWhatItCannotWriteAndWritesNothing) {
  MakePage(10, 10, 8);
  const std::string name = Path("refused.tif");
  // Each row differs in a single value from a call that would succeed for this bitmap, which is
  // the plain TIFF format, 8 bits, mode 2 and flag 0. The error code therefore belongs to that one
  // value.
  struct {
    const char *what;
    int32_t format, bitsPerPixel, mode, flag, expected;
  } const cases[] = {
      {"CCITT RLE for 8 bits", FILE_FORMAT_TIFF_CCITT_RLE, 8, 2, 0, IMG_ERR_BAD_FORMAT},
      {"Group 3 for 8 bits", FILE_FORMAT_TIFF_CCITT_G3, 8, 2, 0, IMG_ERR_BAD_FORMAT},
      {"Group 4 for 8 bits", FILE_FORMAT_TIFF_CCITT_G4, 8, 2, 0, IMG_ERR_BAD_FORMAT},
      {"RLEW for 8 bits", FILE_FORMAT_TIFF_CCITT_RLEW, 8, 2, 0, IMG_ERR_BAD_FORMAT},
      {"unknown format", 99, 8, 2, 0, IMG_ERR_BAD_FORMAT},
      {"other depth", FILE_FORMAT_TIFF, 24, 2, 0, IMG_ERR_BAD_DEPTH},
      {"unknown mode", FILE_FORMAT_TIFF, 8, 3, 0, IMG_ERR_BAD_ARGUMENT},
      {"unknown flag", FILE_FORMAT_TIFF, 8, 2, 1, IMG_ERR_BAD_ARGUMENT},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(
        FileSaveBitmap(name.c_str(), &bitmap, c.format, c.bitsPerPixel, c.mode, c.flag, 0, 0, 0),
        c.expected)
        << c.what;
    // Checked after each case, not once at the end, so the message names the case that left a file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(name)) << c.what;
  }
  EXPECT_EQ(FileSaveBitmap(nullptr, &bitmap, FILE_FORMAT_TIFF, 8, 2, 0, 0, 0, 0),
            IMG_ERR_BAD_ARGUMENT);
  EXPECT_EQ(FileSaveBitmap("", &bitmap, FILE_FORMAT_TIFF, 8, 2, 0, 0, 0, 0), IMG_ERR_BAD_ARGUMENT);
  // A zeroed bitmap without storage is a bad argument, whereas the bitmap with no rows created
  // below is a real one with an unusable size and gives the geometry error.
  ToolkitBitmap empty{};
  EXPECT_EQ(FileSaveBitmap(name.c_str(), &empty, FILE_FORMAT_TIFF, 8, 2, 0, 0, 0, 0),
            IMG_ERR_BAD_ARGUMENT);
  // Creating a bitmap of height 0 succeeds, so it is the save that has to reject it.
  ASSERT_EQ(KernelCreateBitmap(&bitmap, 1, 10, 0, 8, 0, 0, 0, 0, 0), IMG_OK);
  EXPECT_EQ(FileSaveBitmap(name.c_str(), &bitmap, FILE_FORMAT_TIFF, 8, 2, 0, 0, 0, 0),
            IMG_ERR_BAD_GEOMETRY);
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(Files, SaveReportsFilesItCannotOpenOrWrite) {
  MakePage(64, 64, 8);
  // The folders in the path do not exist, and the save is expected to fail and not to create them.
  EXPECT_EQ(FileSaveBitmap(Path("missing/dir/page.tif").c_str(), &bitmap, FILE_FORMAT_TIFF, 8, 2, 0,
                           0, 0, 0),
            IMG_ERR_OPEN_FAILED);
  // Appending to a file that is not TIFF leaves it as it was.
  const std::string text = Path("notes.txt");
  std::ofstream(text) << "not an image";
  EXPECT_EQ(
      FileSaveBitmap(text.c_str(), &bitmap, FILE_FORMAT_TIFF, 8, 2, FILE_SAVE_APPEND, 0, 0, 0),
      IMG_ERR_OPEN_FAILED);
  // The text is 12 characters long, so an unchanged size shows that no TIFF header or page was
  // added.
  EXPECT_EQ(std::filesystem::file_size(text), 12u);
}

#if !defined(_WIN32)
// A page is renamed over its name: a FIFO or a device there (a FIFO stands
// in for /dev/null, which a test cannot replace) is refused and stays what
// it is, whether the page replaces it, is added to it or is streamed raw.
TEST_F(Files, SaveRefusesANameThatIsNotARegularFile) {
  MakePage(64, 64, 8);
  const std::string fifo = Path("pipe.tif");
  // Nothing reads from this FIFO. Opening it for writing in the ordinary way would wait for a
  // reader, so the name has to be examined before it is opened or the test would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (int32_t flag : {0, int32_t(FILE_SAVE_APPEND)}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(FileSaveBitmap(fifo.c_str(), &bitmap, FILE_FORMAT_TIFF, 8, 2, flag, 0, 0, 0),
              IMG_ERR_OPEN_FAILED);
    char reason[512];
    // The same error code is returned for a missing folder, so the text is what shows that the
    // file type was the reason.
    FileLastErrorText(reason, sizeof(reason));
    EXPECT_NE(std::string(reason).find("not a regular file"), std::string::npos) << reason;
  }
  FileRawHandle raw = 0;
  EXPECT_EQ(FileRawBegin(&raw, fifo.c_str(), 1, 1, 0, 64, 64, 8, nullptr, 0, 200, 200, 0, 0),
            IMG_ERR_OPEN_FAILED);
  struct stat info {};
  // lstat describes the name itself and does not follow links, so the check sees exactly what
  // stands in the folder now.
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // Counts the entries of the test folder. The FIFO is the one that belongs there; a second would
  // be a leftover of one of the three attempts.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary left beside it";
}
#endif

// ---- Raw output ------------------------------------------------------------

// A known 1-bit page as the scanner sends it (0 = white), and its Group 4
// encoding made by libtiff.
struct ScannedPage {
  // 1728 pixels are exactly 216 bytes, so rows have no padding bits and can be compared with
  // decoded rows byte for byte.
  uint32_t width = 1728, height = 300;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> group4;
};

ScannedPage MakeScannedPage(const std::string &scratch) {
  ScannedPage page;
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < page.height; ++y) {
    std::vector<uint8_t> row(page.width / 8, 0);
    for (uint32_t x = 0; x < page.width; ++x) {
      // The 32-bit unsigned arithmetic wraps round by definition, so the sequence, and with it the
      // page and its encoding, is the same on each run and platform.
      seed = seed * 1103515245u + 12345u;
      // Blocks 13 pixels wide and 7 rows high, one in five black, compress well. The noise in the
      // first 20 of every 50 rows, about a third of the pixels, compresses badly and makes the
      // Group 4 data long enough to be sent in several pieces. Bits from 16 up are used because
      // the low bits of such a generator repeat quickly.
      bool ink = (x / 13 + y / 7) % 5 == 0 || (y % 50 < 20 && (seed >> 16) % 3 == 0);
      if (ink) {
        // The leftmost pixel is the highest bit: x = 10 falls in byte 1 and sets 0x80 >> 2 = 0x20.
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    page.rows.push_back(row);
  }
  // Both bytes are fixed after the pattern is drawn so that a test can ask for black at pixel 0
  // and white at pixel 8 without knowing the pattern.
  page.rows[0][0] = 0x80; // a known black pixel at (0, 0)
  page.rows[0][1] = 0x00; // white at (8, 0)
  TIFF *tif = TIFFOpen(scratch.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  // The whole page goes into one strip, so the first strip read back below is the complete
  // encoding.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height);
  for (uint32_t y = 0; y < page.height; ++y) {
    TIFFWriteScanline(tif, page.rows[y].data(), y, 0);
  }
  // The file must be closed before it is read, as libtiff writes out the last data and the page's
  // directory when closing.
  TIFFClose(tif);
  TiffPage encoded;
  ReadPage(scratch, 0, &encoded, false);
  page.group4 = encoded.rawStrip0;
  return page;
}

// Fills in what the tests rarely vary: one plane, a resolution of 200 by 100 and a last argument
// of 0. The compression is the TIFF tag value, such as 4 for Group 4 or 32771 for word-aligned
// RLE. With single set the page is added to the file at that name; otherwise it starts a new one.
int32_t BeginRaw(FileRawHandle *handle, const std::string &name, int32_t compression,
                 uint32_t width, uint32_t height, int32_t bits, bool single,
                 int32_t photometricFlag = 0, const uint8_t *palette = nullptr,
                 int32_t paletteCount = 0) {
  return FileRawBegin(handle, name.c_str(), compression, 1, photometricFlag, int32_t(width),
                      int32_t(height), bits, palette, paletteCount, 200, 100, single ? 1 : 0, 0);
}

// Sends all the bytes, going through the piece sizes in turn and starting over when they run out,
// and cuts the last piece to fit. With {333, 1} and 5000 bytes, 28 pieces carry 4676 bytes and the
// last one the remaining 324. It stops at the first failed write and returns its code. The list
// must not be empty, nor hold only zeros, or the loop could not advance.
int32_t Stream(FileRawHandle handle, const std::vector<uint8_t> &bytes,
               const std::vector<size_t> &pieces) {
  size_t at = 0;
  for (size_t i = 0; at < bytes.size(); ++i) {
    size_t n = std::min(pieces[i % pieces.size()], bytes.size() - at);
    int32_t r = FileRawWrite(handle, bytes.data() + at, int32_t(n));
    if (r != IMG_OK) {
      return r;
    }
    at += n;
  }
  return IMG_OK;
}

// The parameter is the list of piece sizes handed to Stream.
class RawGroup4 : public Files, public ::testing::WithParamInterface<std::vector<size_t>> {};

TEST_P(RawGroup4, StreamedPiecesDecodeToTheScannedPage) {
  const ScannedPage scanned = MakeScannedPage(Path("encoded.tif"));
  // Guards the purpose of the test: if the encoding were shorter, pieces of 8192 bytes would not
  // split the page at least twice.
  ASSERT_GT(scanned.group4.size(), 8192u * 2) << "the page spans several 8192-byte pieces";
  const std::string name = Path("raw.tif");
  FileRawHandle handle = 0;
  ASSERT_EQ(BeginRaw(&handle, name, 4, scanned.width, scanned.height, 1, false), IMG_OK);
  EXPECT_NE(handle, 0u);
  ASSERT_EQ(Stream(handle, scanned.group4, GetParam()), IMG_OK);
  ASSERT_EQ(FileRawEnd(handle), IMG_OK);

  TiffPage page;
  ASSERT_TRUE(ReadPage(name, 0, &page));
  EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(page.photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_FLOAT_EQ(page.xResolution, 200.0f);
  EXPECT_FLOAT_EQ(page.yResolution, 100.0f);
  // The strip must hold the very bytes that were streamed, in order, so the library may not encode
  // them again or lose any at a piece boundary.
  EXPECT_EQ(page.rawStrip0, scanned.group4);
  ASSERT_EQ(page.rows.size(), scanned.rows.size());
  for (size_t y = 0; y < page.rows.size(); ++y) {
    ASSERT_EQ(page.rows[y], scanned.rows[y]) << "row " << y;
  }
  // The scanned rows have 0 as white, so the set bit at (0, 0) has to be shown black; comparing
  // rows alone would not notice a wrong photometric tag.
  EXPECT_EQ(page.colours[0], black);
  EXPECT_EQ(page.colours[8], white);
}

INSTANTIATE_TEST_SUITE_P(Pieces, RawGroup4,
                         ::testing::Values(std::vector<size_t>{1}, std::vector<size_t>{8192},
                                           std::vector<size_t>{1, 7, 8191, 300, 4096, 13}),
                         [](const auto &info) {
                           // The names go by position, so they have to stay in step with the order
                           // of the values above.
                           return info.index == 0   ? std::string("OneByte")
                                  : info.index == 1 ? std::string("Pieces8192")
                                                    : std::string("Uneven");
                         });

TEST_F(Files, RawPagesAppendToOneFile) {
  const ScannedPage scanned = MakeScannedPage(Path("encoded.tif"));
  const std::string name = Path("batch.tif");
  for (int i = 0; i < 3; ++i) {
    FileRawHandle handle = 0;
    // The first pass creates the file and the next two add to it, with the handle closed in
    // between each time.
    ASSERT_EQ(BeginRaw(&handle, name, 4, scanned.width, scanned.height, 1, true), IMG_OK);
    ASSERT_EQ(Stream(handle, scanned.group4, {5000}), IMG_OK);
    ASSERT_EQ(FileRawEnd(handle), IMG_OK);
  }
  // A saved bitmap page joins the same file.
  MakePage(30, 30, 8);
  ASSERT_EQ(
      FileSaveBitmap(name.c_str(), &bitmap, FILE_FORMAT_TIFF, 8, 2, FILE_SAVE_APPEND, 0, 0, 0),
      IMG_OK);
  ASSERT_EQ(PageCount(name), 4);
  for (int i = 0; i < 3; ++i) {
    TiffPage page;
    ASSERT_TRUE(ReadPage(name, i, &page)) << i;
    EXPECT_EQ(page.rows, scanned.rows) << "page " << i;
  }
  // Without the single-file flag the file starts anew.
  FileRawHandle handle = 0;
  // The name now holds four pages, so ending with a count of 1 proves they were replaced and not
  // added to.
  ASSERT_EQ(BeginRaw(&handle, name, 4, scanned.width, scanned.height, 1, false), IMG_OK);
  ASSERT_EQ(Stream(handle, scanned.group4, {8192}), IMG_OK);
  ASSERT_EQ(FileRawEnd(handle), IMG_OK);
  EXPECT_EQ(PageCount(name), 1);
}

// libtiff cannot decode word-aligned CCITT RLE of several rows in one strip:
// the page is checked by its tags and bytes.
TEST_F(Files, RawRlewPageKeepsItsBytes) {
  // The bytes need not be valid RLE, because nothing decodes them; they are a pattern in which a
  // lost or repeated byte would shift the rest.
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  const std::string name = Path("rlew.tif");
  FileRawHandle handle = 0;
  ASSERT_EQ(BeginRaw(&handle, name, 32771, 640, 480, 1, false), IMG_OK);
  ASSERT_EQ(Stream(handle, bytes, {333, 1}), IMG_OK);
  ASSERT_EQ(FileRawEnd(handle), IMG_OK);
  TiffPage page;
  ASSERT_TRUE(ReadPage(name, 0, &page, false));
  EXPECT_EQ(page.compression, COMPRESSION_CCITTRLEW);
  EXPECT_EQ(page.width, 640u);
  EXPECT_EQ(page.height, 480u);
  EXPECT_EQ(page.bitsPerSample, 1);
  EXPECT_EQ(page.rawStrip0, bytes);
}

// Uncompressed raw pages show how the photometric flag and palettes are
// written: flag 0 means 0 is white, flag 1 means 0 is black.
TEST_F(Files, RawPhotometricFlagAndPaletteSayHowThePageLooks) {
  // Only the first two pixels are checked. Here they are 0 and 255; in the nibble rows they are 0
  // and 14, and 0 and 7, with the high nibble first. Index 14 is the grey level 17 and index 7 of
  // the 3-bit palette is black.
  const std::vector<uint8_t> grey = {0, 255, 0, 255};
  const std::vector<uint8_t> nibbles4 = {0x0E, 0x70};
  const std::vector<uint8_t> nibbles3 = {0x07, 0x00};
  const std::vector<uint8_t> palette4 = Palette4Bit(), palette3 = Palette3Bit();
  // The third case gives an 8-bit page a palette and expects the colours of plain grey. The 3-bit
  // case uses flag 1 and still shows 0 as white, since a palette, where one is written, decides
  // the colours and not the flag.
  struct {
    const char *what;
    int32_t bits, flag;
    const std::vector<uint8_t> *data;
    const std::vector<uint8_t> *palette;
    Rgb first, second;
  } const cases[] = {
      {"8-bit, 0 is white", 8, 0, &grey, nullptr, white, black},
      {"8-bit, 0 is black", 8, 1, &grey, nullptr, black, white},
      {"8-bit, palette not written", 8, 0, &grey, &palette4, white, black},
      {"4-bit palette", 4, 0, &nibbles4, &palette4, white, {17, 17, 17}},
      {"3-bit palette", 3, 1, &nibbles3, &palette3, white, black},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = Path("raw_plain.tif");
    FileRawHandle handle = 0;
    const int32_t width = 4;
    // All cases use the same name without the single-file flag, so each one replaces the file of
    // the case before.
    ASSERT_EQ(FileRawBegin(&handle, name.c_str(), 1, 1, c.flag, width, 1, c.bits,
                           c.palette ? c.palette->data() : nullptr,
                           c.palette ? int32_t(c.palette->size() / 4) : 0, 0, 0, 0, 0),
              IMG_OK);
    std::vector<uint8_t> row = *c.data;
    // Four pixels need 4 bytes at 8 bits, but 2 bytes at both 4 and 3 bits, because a 3-bit pixel
    // also takes a whole nibble.
    row.resize(c.bits == 8 ? 4 : 2);
    ASSERT_EQ(FileRawWrite(handle, row.data(), int32_t(row.size())), IMG_OK);
    ASSERT_EQ(FileRawEnd(handle), IMG_OK);
    TiffPage page;
    ASSERT_TRUE(ReadPage(name, 0, &page));
    EXPECT_EQ(page.colours[0], c.first);
    EXPECT_EQ(page.colours[1], c.second);
  }
}

TEST_F(Files, RawBeginRefusesWhatItCannotWrite) {
  const std::string name = Path("refused.tif");
  // Room for 17 entries, so that the case with too long a palette passes real memory and is
  // refused for its count alone.
  const uint8_t entries[17 * 4] = {};
  // As with the refused saves, each row is wrong in one respect and names the code expected for
  // it. A palette count without a palette pointer is an error too.
  struct {
    const char *what;
    int32_t compression, planar, flag, width, height, bits;
    const uint8_t *palette;
    int32_t paletteCount, expected;
  } const cases[] = {
      {"Group 4 for 8 bits", 4, 1, 0, 100, 100, 8, nullptr, 0, IMG_ERR_BAD_FORMAT},
      {"RLEW for 24 bits", 32771, 1, 0, 100, 100, 24, nullptr, 0, IMG_ERR_BAD_FORMAT},
      {"unknown compression", 9, 1, 0, 100, 100, 1, nullptr, 0, IMG_ERR_BAD_FORMAT},
      {"JPEG", 7, 1, 0, 100, 100, 24, nullptr, 0, IMG_ERR_BAD_FORMAT},
      {"no width", 4, 1, 0, 0, 100, 1, nullptr, 0, IMG_ERR_BAD_GEOMETRY},
      {"negative height", 4, 1, 0, 100, -5, 1, nullptr, 0, IMG_ERR_BAD_GEOMETRY},
      {"16 bits", 5, 1, 0, 100, 100, 16, nullptr, 0, IMG_ERR_BAD_DEPTH},
      {"separate planes", 5, 2, 0, 100, 100, 24, nullptr, 0, IMG_ERR_BAD_ARGUMENT},
      {"photometric flag 2", 4, 1, 2, 100, 100, 1, nullptr, 0, IMG_ERR_BAD_ARGUMENT},
      {"palette too long", 5, 1, 0, 100, 100, 4, entries, 17, IMG_ERR_BAD_ARGUMENT},
      {"palette missing", 5, 1, 0, 100, 100, 4, nullptr, 16, IMG_ERR_BAD_ARGUMENT},
  };
  for (const auto &c : cases) {
    // Starts at a value other than 0 so the check below can tell that a refused begin sets the
    // handle to 0 and does not merely leave it alone.
    FileRawHandle handle = 77;
    EXPECT_EQ(FileRawBegin(&handle, name.c_str(), c.compression, c.planar, c.flag, c.width,
                           c.height, c.bits, c.palette, c.paletteCount, 300, 300, 0, 0),
              c.expected)
        << c.what;
    EXPECT_EQ(handle, 0u) << c.what;
    EXPECT_FALSE(std::filesystem::exists(name)) << c.what;
  }
  EXPECT_EQ(FileRawBegin(nullptr, name.c_str(), 4, 1, 0, 8, 8, 1, nullptr, 0, 0, 0, 0, 0),
            IMG_ERR_BAD_ARGUMENT);
  FileRawHandle handle = 0;
  EXPECT_EQ(FileRawBegin(&handle, Path("no/such/dir.tif").c_str(), 4, 1, 0, 8, 8, 1, nullptr, 0, 0,
                         0, 0, 0),
            IMG_ERR_OPEN_FAILED);
}

TEST_F(Files, EndWithoutBeginDoesNothing) {
  EXPECT_EQ(FileRawEnd(0), IMG_ERR_NOT_BEGUN);
  EXPECT_EQ(FileRawEnd(123456), IMG_ERR_NOT_BEGUN);
  const uint8_t byte = 0;
  EXPECT_EQ(FileRawWrite(0, &byte, 1), IMG_ERR_NOT_BEGUN);
  const std::string name = Path("once.tif");
  FileRawHandle handle = 0;
  // A page of 8 by 1 pixels at 1 bit is exactly one byte, so the single write below completes it.
  ASSERT_EQ(BeginRaw(&handle, name, 1, 8, 1, 1, false), IMG_OK);
  ASSERT_EQ(FileRawWrite(handle, &byte, 1), IMG_OK);
  ASSERT_EQ(FileRawEnd(handle), IMG_OK);
  // Ending gives the handle up, so a second end or a late write is answered like a number that was
  // never handed out.
  EXPECT_EQ(FileRawEnd(handle), IMG_ERR_NOT_BEGUN) << "ended once only";
  EXPECT_EQ(FileRawWrite(handle, &byte, 1), IMG_ERR_NOT_BEGUN);
  EXPECT_EQ(PageCount(name), 1);
}

TEST_F(Files, PageWithoutDataIsNotWritten) {
  const std::string name = Path("empty.tif");
  FileRawHandle handle = 0;
  ASSERT_EQ(BeginRaw(&handle, name, 4, 64, 64, 1, false), IMG_OK);
  // An output that has been begun and not yet ended counts as one outstanding item over the
  // fixture's starting count. The other tests use this to find outputs left open.
  EXPECT_EQ(KernelMemOutstanding(), before + 1) << "an open output counts";
  // Without a single write there is no strip to store, so the end reports a failure and no file
  // remains at the name.
  EXPECT_EQ(FileRawEnd(handle), IMG_ERR_WRITE_FAILED);
  EXPECT_FALSE(std::filesystem::exists(name));
}

// A failed write gives up the page: earlier pages of the file stay intact,
// a file the page created is removed, and nothing stays open.
TEST_F(Files, FailedWriteAbandonsOnlyItsPage) {
  const ScannedPage scanned = MakeScannedPage(Path("encoded.tif"));
  const std::string name = Path("kept.tif");
  for (int i = 0; i < 2; ++i) {
    FileRawHandle handle = 0;
    ASSERT_EQ(BeginRaw(&handle, name, 4, scanned.width, scanned.height, 1, true), IMG_OK);
    ASSERT_EQ(Stream(handle, scanned.group4, {4096}), IMG_OK);
    ASSERT_EQ(FileRawEnd(handle), IMG_OK);
  }
  for (bool single : {true, false}) {
    SCOPED_TRACE(single ? "appended page" : "new file");
    const std::string target = single ? name : Path("new.tif");
    FileRawHandle handle = 0;
    ASSERT_EQ(BeginRaw(&handle, target, 4, scanned.width, scanned.height, 1, single), IMG_OK);
    // The page's Group 4 data is over 16384 bytes, so pieces of 4096 make at least five writes and
    // the injected failure falls inside the page, with data still to come.
    ImagingFailCall("FileRawWrite", 2, IMG_ERR_INJECTED);
    EXPECT_EQ(Stream(handle, scanned.group4, {4096}), IMG_ERR_INJECTED);
    EXPECT_EQ(ImagingFaultsFired(), 1);
    // Checked before FileRawEnd is called, so the failed write itself must have closed the output.
    EXPECT_EQ(KernelMemOutstanding(), before) << "the output is closed at once";
    const uint8_t byte = 0;
    // The handle outlives the closed output until it is ended, and meanwhile repeats the first
    // error. Ending reports that error once more and then forgets the handle.
    EXPECT_EQ(FileRawWrite(handle, &byte, 1), IMG_ERR_INJECTED) << "the page stays failed";
    EXPECT_EQ(FileRawEnd(handle), IMG_ERR_INJECTED);
    EXPECT_EQ(FileRawEnd(handle), IMG_ERR_NOT_BEGUN);
    // Injected faults and their count would otherwise carry over into the second pass, which
    // expects exactly one again.
    ImagingClearFaults();
  }
  EXPECT_EQ(PageCount(name), 2);
  for (int i = 0; i < 2; ++i) {
    TiffPage page;
    ASSERT_TRUE(ReadPage(name, i, &page));
    EXPECT_EQ(page.rows, scanned.rows);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("new.tif")));
}

// A page given up, on request or by a failed write, leaves the file exactly
// as it was before the page: not a byte of its strips stays behind.
TEST_F(Files, AbandonedPageLeavesTheFileAsItWas) {
  const ScannedPage scanned = MakeScannedPage(Path("encoded.tif"));
  const std::string name = Path("kept.tif");
  for (int i = 0; i < 2; ++i) {
    FileRawHandle handle = 0;
    ASSERT_EQ(BeginRaw(&handle, name, 4, scanned.width, scanned.height, 1, true), IMG_OK);
    ASSERT_EQ(Stream(handle, scanned.group4, {4096}), IMG_OK);
    ASSERT_EQ(FileRawEnd(handle), IMG_OK);
  }
  // The whole file is kept, not just its page count, because leftover strip bytes at the end would
  // not change the number of pages.
  const std::string before2 = Bytes(name);
  for (const bool byFailedWrite : {false, true}) {
    for (const bool single : {true, false}) {
      SCOPED_TRACE(std::string(byFailedWrite ? "failed write, " : "abort, ") +
                   (single ? "appended page" : "new file"));
      const std::string target = single ? name : Path("new.tif");
      FileRawHandle handle = 0;
      ASSERT_EQ(BeginRaw(&handle, target, 4, scanned.width, scanned.height, 1, single), IMG_OK);
      if (byFailedWrite) {
        ImagingFailCall("FileRawWrite", 3, IMG_ERR_INJECTED);
        EXPECT_EQ(Stream(handle, scanned.group4, {1024}), IMG_ERR_INJECTED);
      } else {
        // Half of the encoding is over 8192 bytes, so in pieces of 1024 at least eight writes are
        // accepted before the page is given up.
        const std::vector<uint8_t> part(scanned.group4.begin(),
                                        scanned.group4.begin() + scanned.group4.size() / 2);
        ASSERT_EQ(Stream(handle, part, {1024}), IMG_OK);
      }
      // Abort succeeds after a failed write as well, whereas FileRawEnd would return the write's
      // error. It also forgets the handle, so both calls that follow find nothing.
      EXPECT_EQ(FileRawAbort(handle), IMG_OK);
      EXPECT_EQ(FileRawAbort(handle), IMG_ERR_NOT_BEGUN) << "forgotten";
      EXPECT_EQ(FileRawEnd(handle), IMG_ERR_NOT_BEGUN);
      EXPECT_EQ(KernelMemOutstanding(), before);
      ImagingClearFaults();
    }
    EXPECT_EQ(Bytes(name), before2);
    EXPECT_FALSE(std::filesystem::exists(Path("new.tif")));
  }
  EXPECT_EQ(FileRawAbort(987654), IMG_ERR_NOT_BEGUN);
}

// Handles are plain numbers: 0 is as good a handle as any other.
TEST_F(Files, HandleZeroIsAnOpenOutput) {
  const ScannedPage scanned = MakeScannedPage(Path("encoded.tif"));
  const std::string name = Path("zero.tif");
  for (const bool keep : {true, false}) {
    // Makes 0 the next handle to be given out. The variable starts at 77 so that reading 0
    // afterwards shows it was really set.
    ImagingNextRawHandle(0);
    FileRawHandle handle = 77;
    ASSERT_EQ(BeginRaw(&handle, name, 4, scanned.width, scanned.height, 1, true), IMG_OK);
    EXPECT_EQ(handle, 0u);
    ASSERT_EQ(Stream(handle, scanned.group4, {4096}), IMG_OK);
    // The first pass keeps its page and the second gives its page up, both through handle 0, which
    // is why one page is expected below.
    EXPECT_EQ(keep ? FileRawEnd(handle) : FileRawAbort(handle), IMG_OK);
  }
  EXPECT_EQ(PageCount(name), 1);
  EXPECT_EQ(KernelMemOutstanding(), before);
}

#if !defined(_WIN32)
// A page saved over a regular file keeps its permissions, as writing it in
// place would. A link at the name is never followed: a new file replaces the
// link itself, and a page to add is refused, saved or streamed raw alike;
// what the link leads to stays as it was.
TEST_F(Files, LinksAtTheNameAreReplacedOrRefusedNeverFollowed) {
  const std::string target = Path("target.tif"), link = Path("link.tif");
  MakePage(20, 4, 8);
  ASSERT_EQ(FileSaveBitmap(target.c_str(), &bitmap, FILE_FORMAT_TIFF, 8, 2, 0, 0, 0, 0), IMG_OK);
  // A mode set by hand between two saves; the second save must carry it over to the file that
  // takes the name.
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  // The three page widths tell the files apart: 20 for the first save, 30 for the link's target
  // from here on, and 40 for whatever is written through the link's name.
  MakePage(30, 5, 8);
  ASSERT_EQ(FileSaveBitmap(target.c_str(), &bitmap, FILE_FORMAT_TIFF, 8, 2, 0, 0, 0, 0), IMG_OK);
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
  // Gives 0 for a file that cannot be read, a width no page here has, so a comparison simply
  // fails.
  const auto widthOf = [](const std::string &name) {
    TiffPage page;
    return ReadPage(name, 0, &page, false) ? page.width : 0u;
  };
  ASSERT_EQ(widthOf(target), 30u);

  struct Writer {
    const char *name;
    bool append, raw;
  };
  for (const Writer &writer : {Writer{"save", false, false}, Writer{"save added", true, false},
                               Writer{"raw", false, true}, Writer{"raw added", true, true}}) {
    SCOPED_TRACE(writer.name);
    // Removes the name itself and not what it links to. On the first pass there is nothing to
    // remove; after a writer that replaced the link, an ordinary file stands here.
    std::filesystem::remove(link);
    // The link's text is relative, so it is resolved from the folder the link lies in, which also
    // holds the target.
    std::filesystem::create_symlink("target.tif", link);
    int32_t result;
    if (writer.raw) {
      FileRawHandle handle = 0;
      result = FileRawBegin(&handle, link.c_str(), 1, 1, 1, 40, 6, 8, nullptr, 0, 0, 0,
                            writer.append ? 1 : 0, 0);
      const std::vector<uint8_t> rows(40 * 6, 0x55);
      // A refused begin leaves its error in result for the checks below; otherwise the result of
      // the end takes its place, so both kinds of writer are judged by one value.
      if (result == IMG_OK) {
        EXPECT_EQ(FileRawWrite(handle, rows.data(), int32_t(rows.size())), IMG_OK);
        result = FileRawEnd(handle);
      }
    } else {
      MakePage(40, 6, 8);
      result = FileSaveBitmap(link.c_str(), &bitmap, FILE_FORMAT_TIFF, 8, 2,
                              writer.append ? FILE_SAVE_APPEND : 0, 0, 0, 0);
    }
    if (writer.append) {
      EXPECT_EQ(result, IMG_ERR_OPEN_FAILED);
      char reason[512];
      FileLastErrorText(reason, sizeof(reason));
      EXPECT_NE(std::string(reason).find("symbolic link"), std::string::npos) << reason;
      EXPECT_TRUE(std::filesystem::is_symlink(link));
    } else {
      EXPECT_EQ(result, IMG_OK);
      EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link itself is replaced";
      // The name now holds the new 40-pixel page as a file of its own.
      EXPECT_EQ(widthOf(link), 40u);
    }
    EXPECT_EQ(widthOf(target), 30u) << "the link's target is left alone";
    EXPECT_EQ(PageCount(target), 1);
  }
}
#endif

#if !defined(_WIN32) // a file size limit the system enforces: POSIX only
// A real disk-full condition: files may not grow past 64 KiB while it holds.
class FullDisk : public Files {
protected:
  void SetUp() override {
    Files::SetUp();
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that the library can report.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so that TearDown may raise
    // the soft one again without special rights.
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  void TearDown() override {
    // The limit holds for the whole process, so it is lifted before the base class cleans up and
    // before other tests run.
    setrlimit(RLIMIT_FSIZE, &saved);
    Files::TearDown();
  }
  struct rlimit saved {};
};

TEST_F(FullDisk, FailedRawWriteIsReportedAndRemovesTheNewFile) {
  // 1600 pixels at 1 bit are 200 bytes, times 1000 rows: the full uncompressed page, and about
  // three times what the limit lets through.
  std::vector<uint8_t> bytes(200000, 0x55);
  const std::string name = Path("full.tif");
  FileRawHandle handle = 0;
  ASSERT_EQ(BeginRaw(&handle, name, 1, 1600, 1000, 1, false), IMG_OK);
  EXPECT_EQ(Stream(handle, bytes, {8192}), IMG_ERR_WRITE_FAILED);
  // The failed write has already closed the output, before FileRawEnd is called; the end then just
  // repeats the error.
  EXPECT_EQ(KernelMemOutstanding(), before);
  EXPECT_EQ(FileRawEnd(handle), IMG_ERR_WRITE_FAILED);
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(FullDisk, FailedSaveKeepsTheEarlierPages) {
  const std::string name = Path("full.tif");
  // 10,000 bytes of pixels fit under the limit, so the first page is saved normally.
  MakePage(100, 100, 8);
  ASSERT_EQ(
      FileSaveBitmap(name.c_str(), &bitmap, FILE_FORMAT_TIFF, 8, 2, FILE_SAVE_APPEND, 0, 0, 0),
      IMG_OK);
  const std::string onePage = Bytes(name);
  // 1000 * 200 * 3 is 600,000 bytes, which cannot fit in 64 KiB, so the save must fail with part
  // of the page possibly written.
  MakePage(1000, 200, 24);
  EXPECT_EQ(
      FileSaveBitmap(name.c_str(), &bitmap, FILE_FORMAT_TIFF, 24, 2, FILE_SAVE_APPEND, 0, 0, 0),
      IMG_ERR_WRITE_FAILED);
  EXPECT_EQ(PageCount(name), 1);
  EXPECT_EQ(Bytes(name), onePage) << "the failed page's strips are cut off again";
  // The same page under a fresh name: with no earlier pages to keep, the file itself must be gone
  // afterwards.
  EXPECT_EQ(FileSaveBitmap(Path("new.tif").c_str(), &bitmap, FILE_FORMAT_TIFF, 24, 2, 0, 0, 0, 0),
            IMG_ERR_WRITE_FAILED);
  EXPECT_FALSE(std::filesystem::exists(Path("new.tif")));
}

#endif

} // namespace
} // namespace imaging_test
