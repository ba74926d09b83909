/*
 * Reads TIFF pages back through libtiff, giving callers tags, stored bytes and decoded pixels.
 * PageCount and ReadPage each open their own handle through OpenForReading, which silences
 * libtiff's messages, and close it before returning. Calls therefore share no open file.
 */
#include "tiff_reading.h"

#include <stdarg.h>

namespace imaging_test {

namespace {
// Returning 1 marks the message as handled, so libtiff does not pass it to its global handler.
int Silent(TIFF *, void *, const char *, const char *, va_list) { return 1; }
} // namespace

TIFF *OpenForReading(const std::string &name) {
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
  TIFF *tif = TIFFOpenExt(name.c_str(), "r", options);
  // The TIFF holds its own copy of the handlers, so the options can go now.
  TIFFOpenOptionsFree(options);
  return tif;
}

int PageCount(const std::string &name) {
  TIFF *tif = OpenForReading(name);
  if (tif == nullptr) {
    return -1;
  }
  int count = TIFFNumberOfDirectories(tif);
  TIFFClose(tif);
  return count;
}

bool ReadPage(const std::string &name, int index, TiffPage *page, bool decode) {
  TIFF *tif = OpenForReading(name);
  if (tif == nullptr) {
    return false;
  }
  // Index 0 is the first page; if this fails, the caller's page keeps its old contents.
  if (!TIFFSetDirectory(tif, static_cast<tdir_t>(index))) {
    TIFFClose(tif);
    return false;
  }
  *page = TiffPage{};
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page->width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page->height);
  // The defaulted getter fills in an absent tag, here with 1 bit per sample.
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page->bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page->samplesPerPixel);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page->photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &page->compression);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page->xResolution);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page->yResolution);
  tmsize_t rawSize = TIFFRawStripSize(tif, 0);
  if (rawSize > 0) {
    page->rawStrip0.resize(static_cast<size_t>(rawSize));
    TIFFReadRawStrip(tif, 0, page->rawStrip0.data(), rawSize);
  }
  bool ok = true;
  if (decode) {
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < page->height && ok; ++y) {
      ok = TIFFReadScanline(tif, line.data(), y, 0) >= 0;
      page->rows.push_back(line);
    }
    std::vector<uint32_t> rgba(size_t{page->width} * page->height);
    // Top-left orientation puts pixel (x, y) at y * width + x: with width 8, pixel (2, 1) is entry
    // 10.
    ok = ok && TIFFReadRGBAImageOriented(tif, page->width, page->height, rgba.data(),
                                         ORIENTATION_TOPLEFT, 0);
    for (uint32_t pixel : rgba) {
      page->colours.push_back(Rgb{static_cast<uint8_t>(TIFFGetR(pixel)),
                                  static_cast<uint8_t>(TIFFGetG(pixel)),
                                  static_cast<uint8_t>(TIFFGetB(pixel))});
    }
  }
  TIFFClose(tif);
  return ok;
}

} // namespace imaging_test
