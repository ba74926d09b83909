// TIFF pages: each page of a file is a sheet; decoded when the scanner is
// set to compression 1, else sent as the file's raw strips with its
// compression tag.
#include <gtest/gtest.h>

#if defined(VIRTUAL_SCANNER_HAVE_TIFF)

#include <tiffio.h>

#include "virtual_harness.h"

namespace virtual_test {
namespace {

struct TiffPageShape {
  uint32_t width, height;
  uint16_t bits, samples, photometric, compression, planar;
  uint32_t rowsPerStrip;
};

std::vector<uint8_t> Pattern(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  }
  return bytes;
}

size_t PlaneBytes(const TiffPageShape &s) {
  const size_t perPixel = s.planar == PLANARCONFIG_SEPARATE ? 1 : s.samples;
  return (size_t(s.width) * s.bits * perPixel + 7) / 8 * s.height;
}

// Writes the pages; returns what each holds decoded (all planes in turn).
std::vector<std::vector<uint8_t>> WriteTiff(const std::string &path,
                                            const std::vector<TiffPageShape> &pages) {
  std::vector<std::vector<uint8_t>> contents;
  TIFF *tiff = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tiff, nullptr);
  for (size_t p = 0; p < pages.size(); ++p) {
    const TiffPageShape &s = pages[p];
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 150.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const size_t planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
    const size_t rowBytes = PlaneBytes(s) / s.height;
    std::vector<uint8_t> all;
    for (size_t plane = 0; plane < planes; ++plane) {
      std::vector<uint8_t> bytes = Pattern(PlaneBytes(s), uint8_t(p * 31 + plane * 5));
      for (uint32_t row = 0; row < s.height; ++row) {
        EXPECT_EQ(TIFFWriteScanline(tiff, bytes.data() + row * rowBytes, row, uint16_t(plane)), 1);
      }
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    contents.push_back(all);
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  return contents;
}

std::vector<uint8_t> RawStrips(const std::string &path, int page) {
  TIFF *tiff = TIFFOpen(path.c_str(), "r");
  TIFFSetDirectory(tiff, tdir_t(page));
  std::vector<uint8_t> bytes;
  for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
    std::vector<uint8_t> part(size_t(TIFFRawStripSize(tiff, strip)));
    TIFFReadRawStrip(tiff, strip, part.data(), tmsize_t(part.size()));
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  TIFFClose(tiff);
  return bytes;
}

class TiffPages : public VirtualTest {
protected:
  void SetUp() override {
    VirtualTest::SetUp();
    path_ = (folder_ / "profiles" / "pages.tif").string();
    contents_ = WriteTiff(
        path_,
        {
            {20, 10, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 4},
            {64, 16, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, PLANARCONFIG_CONTIG, 16},
            {9, 5, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_SEPARATE, 2},
        });
  }
  void WriteScanner(int32_t compression) {
    WriteProfile("t.json", R"({"name": "Tiff Feeder", "pages": {"tiff": "pages.tif"},
        "tags": {"Compression": {"value": )" +
                               std::to_string(compression) + R"(, "choices": [1, 4, 5]}}})");
  }
  std::string path_;
  std::vector<std::vector<uint8_t>> contents_;
};

TEST_F(TiffPages, DecodedPagesAreWhiteIsZeroOrRgbInTheFilesLayout) {
  WriteScanner(1);
  ASSERT_EQ(Load("Tiff Feeder"), 0) << LastLoadError();
  EXPECT_NE(FeedStatus() & int32_t(ISIS_FEED_PAGE_READY), 0);
  ASSERT_EQ(Zone(), 0);
  std::vector<uint8_t> inverted = contents_[0];
  for (uint8_t &byte : inverted) {
    byte = uint8_t(255 - byte);
  }
  EXPECT_EQ(LastPage().bytes, inverted);
  EXPECT_EQ(LastPage().tags.at(262), 0);
  EXPECT_EQ(LastPage().tags.at(256), 20);
  EXPECT_EQ(LastPage().tags.at(282), 300);
  EXPECT_EQ(LastPage().tags.at(283), 150);
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(LastPage().bytes, contents_[1]);
  EXPECT_EQ(LastPage().tags.at(259), 1);
  EXPECT_EQ(LastPage().tags.at(258), 1);
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(LastPage().bytes, contents_[2]);
  EXPECT_EQ(LastPage().tags.at(284), 2);
  EXPECT_EQ(LastPage().tags.at(277), 3);
  EXPECT_EQ(LastPage().tags.at(262), 2);
  EXPECT_EQ(FeedStatus() & int32_t(ISIS_FEED_PAGE_READY), 0) << "three pages, three sheets";
  EXPECT_EQ(Zone(), virtual_scanner::kFeederEmpty);
  EXPECT_EQ(GetTag(256), 1700) << "outside a zone the tags are the scanner's";
}

TEST_F(TiffPages, CompressedPagesGoRawWithTheirCompression) {
  WriteScanner(4);
  ASSERT_EQ(Load("Tiff Feeder"), 0) << LastLoadError();
  for (int page = 0; page < 3; ++page) {
    ASSERT_EQ(Zone(1000), 0);
    EXPECT_EQ(LastPage().bytes, RawStrips(path_, page)) << page;
  }
  Load("Tiff Feeder");
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(LastPage().tags.at(259), 1) << "an uncompressed page says so";
  EXPECT_EQ(LastPage().tags.at(262), 1) << "raw pages keep their photometric";
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(LastPage().tags.at(259), 4);
  EXPECT_EQ(LastPage().tags.at(262), 0);
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(LastPage().tags.at(259), 5);
}

TEST_F(TiffPages, MoreSheetsThanPagesCycleThroughTheFile) {
  WriteProfile("c.json", R"({"name": "Cycle", "pages": {"tiff": ["pages.tif"]}, "feeder": 4})");
  ASSERT_EQ(Load("Cycle"), 0) << LastLoadError();
  std::vector<size_t> sizes;
  for (int sheet = 0; sheet < 4; ++sheet) {
    ASSERT_EQ(Zone(), 0);
    sizes.push_back(LastPage().bytes.size());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{200, 128, 135, 200}));
}

TEST_F(TiffPages, PagesOfOtherKindsAreRefusedWhenScanned) {
  const std::string deep = (folder_ / "profiles" / "deep.tif").string();
  WriteTiff(deep, {{4, 4, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 4}});
  WriteProfile("p.json", R"({"name": "Deep", "pages": {"tiff": "deep.tif"}})");
  // The file opens, so the profile loads; its page is refused when scanned.
  ASSERT_EQ(Load("Deep"), 0) << LastLoadError();
  EXPECT_EQ(Zone(), virtual_scanner::kRefused);
}

} // namespace
} // namespace virtual_test

#endif
