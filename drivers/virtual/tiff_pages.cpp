// Pages of TIFF files through libtiff.
#include "tiff_pages.h"

#include <tiffio.h>

#include <cmath>
#include <memory>

namespace virtual_scanner {

namespace {

struct TiffCloser {
  void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

void QuietHandler(const char *, const char *, va_list) {}

TiffFile Open(const std::string &path, std::string *error) {
  // libtiff reports problems on stderr by default; the reason goes to the
  // caller instead.
  TIFFSetErrorHandler(QuietHandler);
  TIFFSetWarningHandler(QuietHandler);
  TiffFile tiff(TIFFOpen(path.c_str(), "r"));
  if (!tiff) {
    *error = "cannot open TIFF file " + path;
  }
  return tiff;
}

int32_t Resolution(TIFF *tiff, ttag_t tag) {
  float value = 0;
  if (TIFFGetField(tiff, tag, &value) != 1 || !(value >= 1.0f) || value > 10000.0f) {
    return 200;
  }
  return static_cast<int32_t>(std::lround(value));
}

} // namespace

bool CountTiffPages(const std::string &path, int32_t *count, std::string *error) {
  TiffFile tiff = Open(path, error);
  if (!tiff) {
    return false;
  }
  *count = TIFFNumberOfDirectories(tiff.get());
  if (*count < 1) {
    *error = "TIFF file " + path + " holds no page";
    return false;
  }
  return true;
}

bool ReadTiffPage(const std::string &path, int32_t index, bool raw, TiffPage *page,
                  std::string *error) {
  TiffFile tiff = Open(path, error);
  if (!tiff) {
    return false;
  }
  const std::string where = path + " page " + std::to_string(index + 1);
  if (TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(index)) != 1) {
    *error = "TIFF file " + where + " cannot be read";
    return false;
  }
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  if (width == 0 || height == 0 || width > 100000 || height > 100000) {
    *error = "TIFF file " + where + " has an impossible size";
    return false;
  }
  const bool grey = samples == 1 && (photometric == PHOTOMETRIC_MINISWHITE ||
                                     photometric == PHOTOMETRIC_MINISBLACK);
  const bool colour = samples == 3 && bits == 8 && photometric == PHOTOMETRIC_RGB;
  if (!grey && !colour) {
    *error = "TIFF file " + where + " is neither grey nor 8-bit RGB";
    return false;
  }
  PageFormat &format = page->format;
  format.width = static_cast<int32_t>(width);
  format.height = static_cast<int32_t>(height);
  format.bitsPerSample = bits;
  format.samplesPerPixel = samples;
  format.planarConfig = planar;
  format.xResolution = Resolution(tiff.get(), TIFFTAG_XRESOLUTION);
  format.yResolution = Resolution(tiff.get(), TIFFTAG_YRESOLUTION);
  format.xPosition = 0;
  format.yPosition = 0;
  format.compression = raw ? compression : 1;
  format.photometric = raw ? photometric : (grey ? 0 : 2);
  if (PageBytes(format) > kMaxPageBytes) {
    *error = "TIFF file " + where + " is too large";
    return false;
  }
  page->bytes.clear();
  const tstrip_t strips = TIFFNumberOfStrips(tiff.get());
  for (tstrip_t strip = 0; strip < strips; ++strip) {
    const tmsize_t stripSize = raw ? static_cast<tmsize_t>(TIFFRawStripSize(tiff.get(), strip))
                                   : TIFFStripSize(tiff.get());
    if (stripSize <= 0) {
      *error = "TIFF file " + where + " has a bad strip";
      return false;
    }
    const size_t at = page->bytes.size();
    page->bytes.resize(at + static_cast<size_t>(stripSize));
    const tmsize_t got =
        raw ? TIFFReadRawStrip(tiff.get(), strip, page->bytes.data() + at, stripSize)
            : TIFFReadEncodedStrip(tiff.get(), strip, page->bytes.data() + at, stripSize);
    if (got < 0) {
      *error = "TIFF file " + where + " cannot be decoded";
      return false;
    }
    page->bytes.resize(at + static_cast<size_t>(got));
  }
  if (!raw) {
    if (static_cast<int64_t>(page->bytes.size()) != PageBytes(format)) {
      *error = "TIFF file " + where + " holds the wrong number of bytes";
      return false;
    }
    if (grey && photometric == PHOTOMETRIC_MINISBLACK) {
      for (uint8_t &byte : page->bytes) {
        byte = static_cast<uint8_t>(~byte);
      }
    }
  }
  return true;
}

} // namespace virtual_scanner
