// What page start hands FileRawBegin, read back from the file it writes:
// the photometric flag, the palette of 3- and 4-bit pages, the compression,
// geometry and resolution numerators.
#include <tiffio.h>

#include "element_harness.h"
#include "encoded_strip.h"

namespace element_test {
namespace {

// Sends one page per case through Page and reads the TIFF it wrote back with libtiff, to check how
// the page's tags end up in the file. Each case pairs the tag values given to the page with the
// photometric value and, for palette pages, the colour map expected back. The output file is named
// in the context first, the strip is encoded to match the tags, and the file is opened only once
// Page has returned 0.
struct RawCase {
  const char *name;
  int32_t samples, bits, photometric, compression;
  uint16_t expectedPhotometric;
  const uint8_t *palette; // expected colour map, or null
  int32_t entries;
};

class ElementRawFile : public ElementTest, public testing::WithParamInterface<RawCase> {};

TEST_P(ElementRawFile, FileCarriesThePagesDescription) {
  const RawCase &c = GetParam();
  fileName = TempFile("described.tif");
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  context->page.outputFileName = fileName.data();
  PageTags tags;
  tags.width = 16;
  tags.height = 4;
  tags.samples = c.samples;
  tags.bits = c.bits;
  tags.photometric = c.photometric;
  tags.compression = c.compression;
  tags.xResolution[0] = 240;
  // Must not reach the file: 240 over 9 would read back as about 26.7, and the check below wants
  // 240.
  tags.xResolution[1] = 9;
  tags.yResolution[0] = 120;
  // As the file library stores it: a 3-bit pixel in a nibble.
  const uint16_t bitsPerSample = uint16_t(c.samples * c.bits == 3 ? 4 : c.bits);
  const std::vector<uint8_t> bytes = EncodedStrip(uint16_t(c.compression), 16, 4, bitsPerSample, 1,
                                                  Pattern(size_t(RowBytes(tags)) * 4));
  ASSERT_FALSE(bytes.empty());
  ASSERT_EQ(Page(tags, bytes), 0);

  TIFF *tif = TIFFOpen(fileName.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint32_t width = 0, height = 0;
  uint16_t photometric = 0, compression = 0;
  float xResolution = 0, yResolution = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution);
  EXPECT_EQ(width, 16u);
  EXPECT_EQ(height, 4u);
  EXPECT_EQ(photometric, c.expectedPhotometric);
  EXPECT_EQ(compression, uint16_t(c.compression));
  EXPECT_EQ(xResolution, 240.0f) << "the numerator alone";
  EXPECT_EQ(yResolution, 120.0f);
  if (c.palette != nullptr) {
    // libtiff lends pointers into its own storage, so the colours are compared before TIFFClose.
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue), 1);
    for (int32_t i = 0; i < c.entries; ++i) {
      // The expected palette has four bytes an entry, blue first, then green and red: entry 1 has
      // its red at index 6. TIFF colours are 16-bit, so the high byte is compared.
      EXPECT_EQ(red[i] >> 8, c.palette[4 * i + 2]) << "entry " << i;
      EXPECT_EQ(green[i] >> 8, c.palette[4 * i + 1]) << "entry " << i;
      EXPECT_EQ(blue[i] >> 8, c.palette[4 * i + 0]) << "entry " << i;
    }
  }
  TIFFClose(tif);
}

// Photometric 0 means min-is-white for the one-bit page but a palette at 3 and 4 bits; 120 gives
// min-is-black at both 1 and 8 bits.
INSTANTIATE_TEST_SUITE_P(
    Pages, ElementRawFile,
    testing::Values(
        RawCase{"OneBitMinIsWhite", 1, 1, 0, 4, PHOTOMETRIC_MINISWHITE, nullptr, 0},
        RawCase{"OneBitPhotometric120", 1, 1, 120, 4, PHOTOMETRIC_MINISBLACK, nullptr, 0},
        RawCase{"EightBitPhotometric120", 1, 8, 120, 5, PHOTOMETRIC_MINISBLACK, nullptr, 0},
        RawCase{"ThreeBitPalette", 3, 1, 0, 5, PHOTOMETRIC_PALETTE, PALETTE_3BIT,
                PALETTE_3BIT_ENTRIES},
        RawCase{"FourBitPalette", 1, 4, 0, 32773, PHOTOMETRIC_PALETTE, PALETTE_4BIT,
                PALETTE_4BIT_ENTRIES}),
    [](const testing::TestParamInfo<RawCase> &info) { return info.param.name; });

} // namespace
} // namespace element_test
