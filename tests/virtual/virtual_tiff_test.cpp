// TIFF pages: each page of a file is a sheet; decoded when the scanner is
// set to compression 1, else sent as the file's raw strips with its
// compression tag.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "virtual_harness.h"

namespace virtual_test {
namespace {

// Builds small TIFF files with libtiff, names them in scanner profiles, and checks what a scan of
// them delivers. In the scanning tests a file is written first, then the profile, then Load()
// takes the profile and each Zone() brings in one sheet, which LastPage() returns as bytes and
// tags. Expected pixels come from WriteTiff's return value or from reading the file back with
// DecodedStrips or RawStrips. Data that arrives compressed is judged by DecodeRaw, which rebuilds
// a TIFF from the reported tags and lets libtiff decode it.
struct TiffPageShape {
  uint32_t width, height;
  uint16_t bits, samples, photometric, compression, planar;
  uint32_t rowsPerStrip;
};

// Fills a buffer with a repeatable byte sequence that differs by seed. Values wrap at 256: with
// seed 0, byte 37 is 259 - 256 = 3. Since 7 is odd, the sequence repeats only after 256 bytes.
std::vector<uint8_t> Pattern(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  }
  return bytes;
}

// Size of one plane, or of the whole page when it is chunky. Each row is rounded up to whole bytes
// before multiplying by the height: 61 one-bit pixels take (61 + 7) / 8 = 8 bytes, so 40 rows take
// 320. Separate planes count one sample per pixel, so 9 by 5 RGB gives 45 a plane.
size_t PlaneBytes(const TiffPageShape &s) {
  const size_t perPixel = s.planar == PLANARCONFIG_SEPARATE ? 1 : s.samples;
  return (size_t(s.width) * s.bits * perPixel + 7) / 8 * s.height;
}

// Writes the pages; returns what each holds decoded (all planes in turn).
// more, when given, sets further fields of each page.
std::vector<std::vector<uint8_t>> WriteTiff(const std::string &path,
                                            const std::vector<TiffPageShape> &pages,
                                            const std::function<void(TIFF *)> &more = {}) {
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
    // Runs after the compression is set, because libtiff knows codec fields such as the predictor
    // only once their codec is chosen, and before the first row, after which the layout can no
    // longer change.
    if (more) {
      more(tiff);
    }
    const size_t planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
    // Exact, since PlaneBytes is a whole number of bytes per row times the height; the height must
    // not be 0.
    const size_t rowBytes = PlaneBytes(s) / s.height;
    std::vector<uint8_t> all;
    for (size_t plane = 0; plane < planes; ++plane) {
      // The seed varies with page and plane, so a swapped page or plane shows up in a comparison:
      // the three planes of the third page start at 62, 67 and 72.
      std::vector<uint8_t> bytes = Pattern(PlaneBytes(s), uint8_t(p * 31 + plane * 5));
      for (uint32_t row = 0; row < s.height; ++row) {
        EXPECT_EQ(TIFFWriteScanline(tiff, bytes.data() + row * rowBytes, row, uint16_t(plane)), 1);
      }
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    contents.push_back(all);
    // Ends this page and starts the next with fresh fields, which is why the loop sets every field
    // again for each page.
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  return contents;
}

// The page as libtiff decodes it from the file: every strip in turn.
std::vector<uint8_t> DecodedStrips(const std::string &path, int page) {
  TIFF *tiff = TIFFOpen(path.c_str(), "r");
  // Pages count from 0 here.
  TIFFSetDirectory(tiff, tdir_t(page));
  std::vector<uint8_t> bytes;
  for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
    // TIFFStripSize is the size of a full strip, but the last one may be shorter: 20 rows in
    // strips of 3 leave 2 rows for the seventh. Only the bytes reported as decoded are kept.
    std::vector<uint8_t> part(size_t(TIFFStripSize(tiff)));
    const tmsize_t got = TIFFReadEncodedStrip(tiff, strip, part.data(), tmsize_t(part.size()));
    EXPECT_GT(got, 0);
    // A failed read returns -1; taking 0 instead keeps the range valid and adds nothing.
    bytes.insert(bytes.end(), part.begin(), part.begin() + std::max<tmsize_t>(got, 0));
  }
  TIFFClose(tiff);
  return bytes;
}

// The strips' stored bytes joined in file order, with no decoding. The size is asked for strip by
// strip because compressed strips differ in length.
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

// Separate planes (each pixels bytes) made chunky.
std::vector<uint8_t> Chunky(const std::vector<uint8_t> &planes, size_t samples) {
  std::vector<uint8_t> chunky(planes.size());
  const size_t pixels = planes.size() / samples;
  for (size_t i = 0; i < pixels; ++i) {
    for (size_t s = 0; s < samples; ++s) {
      // Takes one byte per sample: with 45 pixels and 3 samples, planes[45], the second sample of
      // pixel 0, lands at chunky[1]. With samples 1 the result is a plain copy, so data that is
      // already chunky or packed passes through unchanged.
      chunky[i * samples + s] = planes[s * pixels + i];
    }
  }
  return chunky;
}

// Decodes a page that arrived raw, from the tags the zone reported and
// nothing else, as an application writing it into a file of its own does;
// file is the scratch file it takes.
std::vector<uint8_t> DecodeRaw(const Collected &page, const std::filesystem::path &file) {
  const std::string path = file.string();
  TIFF *out = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(out, nullptr);
  // at() throws when the zone did not report a tag, so a missing tag fails the test instead of
  // passing as 0.
  const uint32_t width = uint32_t(page.tags.at(256)), height = uint32_t(page.tags.at(257));
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, uint16_t(page.tags.at(258)));
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, uint16_t(page.tags.at(277)));
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, uint16_t(page.tags.at(284)));
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, uint16_t(page.tags.at(262)));
  // Predictor, fill order and Group 3 options are deliberately absent from these fields. Libtiff
  // then assumes its defaults, so data that relies on any other setting decodes to the wrong
  // pixels and the caller's comparison fails.
  TIFFSetField(out, TIFFTAG_COMPRESSION, uint16_t(page.tags.at(259)));
  // One strip spans the whole page, so all the bytes that arrived can be written as strip 0.
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, height);
  TIFFWriteRawStrip(out, 0, const_cast<uint8_t *>(page.bytes.data()), tmsize_t(page.bytes.size()));
  // Closing writes the directory; the file can be read back only after that.
  TIFFClose(out);
  std::vector<uint8_t> pixels;
  TIFF *in = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(in, nullptr);
  if (in != nullptr) {
    pixels.resize(size_t(TIFFStripSize(in)));
    const tmsize_t got = TIFFReadEncodedStrip(in, 0, pixels.data(), tmsize_t(pixels.size()));
    EXPECT_EQ(got, tmsize_t(pixels.size())) << "the page does not decode";
    // Cut to what was decoded, or to nothing after an error, so that the caller's comparison fails
    // too.
    pixels.resize(got > 0 ? size_t(got) : 0);
    TIFFClose(in);
  }
  std::remove(path.c_str());
  return pixels;
}

// Fixture with a three-page file covering grey, bilevel and planar RGB. Decoded, the pages hold
// 200, 128 and 135 bytes, so the size alone tells which page arrived. The base SetUp runs first
// because folder_ is used straight after it.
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
  // The choices are the compression codes of the three pages: 1 none, 4 Group 4, 5 LZW.
  void WriteScanner(int32_t compression) {
    WriteProfile("t.json", R"({"name": "Tiff Feeder", "pages": {"tiff": "pages.tif"},
        "tags": {"Compression": {"value": )" +
                               std::to_string(compression) + R"(, "choices": [1, 4, 5]}}})");
  }
  std::string path_;
  std::vector<std::vector<uint8_t>> contents_;
};

// The grey page is stored with 0 as black and must arrive inverted with photometric 0. The bilevel
// page already has 0 as white and keeps its bits, and the RGB page keeps its three planes in turn,
// with planar configuration 2.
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

// Although the scanner is set to 4, each page reports its own compression: 1, 4 and 5. The first
// page is three uncompressed strips (10 rows by 4), which still form the page when simply joined.
TEST_F(TiffPages, CompressedPagesGoRawWithTheirCompression) {
  WriteScanner(4);
  ASSERT_EQ(Load("Tiff Feeder"), 0) << LastLoadError();
  // Uncompressed strips and a page of one strip go as stored.
  for (int page = 0; page < 2; ++page) {
    ASSERT_EQ(Zone(1000), 0);
    EXPECT_EQ(LastPage().bytes, RawStrips(path_, page)) << page;
  }
  // Nine LZW strips (three planes of three) cannot be joined: the page comes
  // as one strip, chunky, that decodes to the file's pixels.
  ASSERT_EQ(Zone(1000), 0);
  EXPECT_EQ(LastPage().tags.at(284), 1);
  EXPECT_EQ(DecodeRaw(LastPage(), folder_ / "decoded.tif"), Chunky(contents_[2], 3));
  // Loading again starts over at the first page, this time to check the tags.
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

// One page to write, plus the fields that change how its data is coded but that DecodeRaw never
// receives.
struct StripCase {
  const char *label;
  TiffPageShape shape;
  uint16_t predictor; // 0: not set
  uint16_t fillOrder; // 0: not set
  uint32_t g3Options; // Group 3 only
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StripCase; otherwise failures print the raw bytes of the struct.
void PrintTo(const StripCase &c, std::ostream *out) { *out << c.label; }

// WithParamInterface adds the parameter to a fixture that already has its own GoogleTest base.
class CompressedStrips : public VirtualTest, public ::testing::WithParamInterface<StripCase> {};

// A compressed page the file keeps in several strips, or with fields the
// zone's tags do not carry, arrives as data that decodes to the file's
// pixels from the tags the zone reports alone.
TEST_P(CompressedStrips, ArriveAsDataThatDecodesToTheSourcePixels) {
  const StripCase &c = GetParam();
  if (TIFFIsCODECConfigured(c.shape.compression) != 1) {
    GTEST_SKIP() << "this libtiff has no codec " << c.shape.compression;
  }
  const std::string path = (folder_ / "profiles" / "strips.tif").string();
  WriteTiff(path, {c.shape}, [&c](TIFF *tiff) {
    if (c.predictor != 0) {
      TIFFSetField(tiff, TIFFTAG_PREDICTOR, c.predictor);
    }
    if (c.fillOrder != 0) {
      TIFFSetField(tiff, TIFFTAG_FILLORDER, c.fillOrder);
    }
    if (c.shape.compression == COMPRESSION_CCITTFAX3) {
      TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, c.g3Options);
    }
  });
  // The expected pixels are read back instead of taken from WriteTiff. A row of 61 one-bit pixels
  // has 3 spare bits in its eighth byte; Group 4 does not code them, so the written pattern would
  // not compare equal.
  const std::vector<uint8_t> pixels = DecodedStrips(path, 0);
  // Two sheets are fed from a file of one page: the first is scanned compressed, the second
  // decoded.
  WriteProfile("s.json", R"({"name": "Strips", "pages": {"tiff": "strips.tif"}, "feeder": 2,
      "tags": {"Compression": {"value": )" +
                             std::to_string(c.shape.compression) + R"(, "choices": [1, )" +
                             std::to_string(c.shape.compression) + "]}}}");
  ASSERT_EQ(Load("Strips"), 0) << LastLoadError();
  ASSERT_EQ(Zone(777), 0);
  // Every use of page comes before the next Zone(), which brings in another page.
  const Collected &page = LastPage();
  EXPECT_EQ(page.tags.at(259), c.shape.compression);
  EXPECT_EQ(page.tags.at(262), c.shape.photometric);
  EXPECT_EQ(page.tags.at(284), 1);
  EXPECT_EQ(DecodeRaw(page, folder_ / "decoded.tif"),
            Chunky(pixels, c.shape.planar == PLANARCONFIG_SEPARATE ? 3 : 1));
  // Sent decoded, the same page is the file's pixels as before.
  ASSERT_EQ(SetTag(259, 1), 0);
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(LastPage().tags.at(259), 1);
}

// Some cases have several strips, such as group4Strips with 100 / 10 = 10 and lzwRgbPlanes with
// one per plane. Others have a single strip whose coding depends on an extra field:
// group4FillOrder2, group3TwoDimensional and lzwPredictor. The labels become test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Virtual, CompressedStrips,
    ::testing::Values(
        StripCase{
            "group4Strips",
            {64, 100, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, PLANARCONFIG_CONTIG, 10},
            0,
            0,
            0},
        StripCase{
            "group4FillOrder2",
            {61, 40, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, PLANARCONFIG_CONTIG, 40},
            0,
            FILLORDER_LSB2MSB,
            0},
        StripCase{
            "group3TwoDimensional",
            {64, 50, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, PLANARCONFIG_CONTIG, 50},
            0,
            0,
            GROUP3OPT_2DENCODING},
        StripCase{"lzwGreyStrips",
                  {33, 20, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 3},
                  0,
                  0,
                  0},
        StripCase{"lzwPredictor",
                  {33, 20, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 20},
                  PREDICTOR_HORIZONTAL,
                  0,
                  0},
        StripCase{"deflateStrips",
                  {40, 9, 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE,
                   PLANARCONFIG_CONTIG, 2},
                  0,
                  0,
                  0},
        StripCase{"packBitsRgb",
                  {17, 11, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG, 4},
                  0,
                  0,
                  0},
        StripCase{"lzwRgbPlanes",
                  {9, 5, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_SEPARATE, 5},
                  0,
                  0,
                  0}),
    [](const auto &info) { return std::string(info.param.label); });

// The 32 rows lie in two JPEG strips of 16. With compression 7 on offer, the refusal comes from
// Load() itself, and its text names the file and the page, counted from 1.
TEST_F(VirtualTest, CompressedStripsThatCannotBeEncodedAgainRefuseTheProfile) {
  if (TIFFIsCODECConfigured(COMPRESSION_JPEG) != 1) {
    GTEST_SKIP() << "this libtiff has no JPEG";
  }
  const std::string path = (folder_ / "profiles" / "jpeg.tif").string();
  WriteTiff(path,
            {{32, 32, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, PLANARCONFIG_CONTIG, 16}});
  WriteProfile("raw.json", R"({"name": "Raw Jpeg", "pages": {"tiff": "jpeg.tif"},
      "tags": {"Compression": {"value": 7, "choices": [1, 7]}}})");
  EXPECT_EQ(Load("Raw Jpeg"), virtual_scanner::kRefused);
  EXPECT_NE(LastLoadError().find("jpeg.tif page 1"), std::string::npos) << LastLoadError();
  EXPECT_NE(LastLoadError().find("JPEG cannot be encoded again"), std::string::npos)
      << LastLoadError();
  // A scanner that only ever decodes its pages has no need to.
  WriteProfile("decoded.json", R"({"name": "Decoded Jpeg", "pages": {"tiff": "jpeg.tif"}})");
  ASSERT_EQ(Load("Decoded Jpeg"), 0) << LastLoadError();
  EXPECT_EQ(Zone(), 0);
  // Only the size is compared, because JPEG is lossy and the written pattern does not come back
  // exactly.
  EXPECT_EQ(LastPage().bytes.size(), 32u * 32u);
}

// Four sheets from three pages: the fourth is the first page again, seen by its 200 bytes. The
// file is given as a list here, where the other profiles give a single name.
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

// The page has 16 bits a sample. Unlike the JPEG strips above, which already stop Load(), this
// page is refused only by Zone().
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
