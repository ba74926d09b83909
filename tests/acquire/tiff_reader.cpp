/*
 * Turns TIFF files into per-page facts and pixels through libtiff, and judges them against the
 * page a scanner was given to send. ReadTiffFile does the decoding. CompareFilePage works on one
 * of its results and describes the first mismatch. MakeGroup4Page goes the other way: it writes a
 * generated page to a temporary file, reads it back through ReadTiffFile and keeps the stored
 * strip bytes as the data to send.
 */
#include "tiff_reader.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <tiffio.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace acquire_test {

namespace {

void Quiet(const char *, const char *, va_list) {}

uint64_t ProcessId() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return uint64_t(getpid());
#endif
}

} // namespace

std::vector<FilePage> ReadTiffFile(const std::string &path) {
  // libtiff keeps these handlers for the whole process, so its messages stay silent after this
  // function returns too.
  TIFFSetWarningHandler(Quiet);
  TIFFSetErrorHandler(Quiet);
  std::vector<FilePage> pages;
  TIFF *tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) {
    return pages;
  }
  do {
    FilePage page;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
    // The defaulted getter also fills in a value when the file leaves the tag out.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yResolution);
    for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
      const tmsize_t size = static_cast<tmsize_t>(TIFFRawStripSize(tiff, strip));
      std::vector<uint8_t> bytes(size > 0 ? size_t(size) : 0);
      if (size > 0 && TIFFReadRawStrip(tiff, strip, bytes.data(), size) != size) {
        return {};
      }
      // Strips are joined in file order without being decoded, so raw can be compared with, or
      // resent as, compressed data.
      page.raw.insert(page.raw.end(), bytes.begin(), bytes.end());
    }
    page.rgba.resize(size_t(page.width) * page.height);
    // The orientation is asked for because libtiff's plain RGBA call puts the bottom row first,
    // while CompareFilePage indexes from the top.
    if (TIFFReadRGBAImageOriented(tiff, page.width, page.height, page.rgba.data(),
                                  ORIENTATION_TOPLEFT, 0) != 1) {
      return {};
    }
    pages.push_back(std::move(page));
  } while (TIFFReadDirectory(tiff) == 1);
  TIFFClose(tiff);
  return pages;
}

std::string CompareFilePage(const FilePage &file, const TestPage &page) {
  std::ostringstream out;
  // Sizes must agree before the pixel loop, which uses the scanned page's width and height to
  // index the file's pixels.
  if (file.width != uint32_t(page.width) || file.height != uint32_t(page.height)) {
    out << "file page " << file.width << "x" << file.height << ", scanned " << page.width << "x"
        << page.height;
    return out.str();
  }
  // The file holds resolutions as floats, so they are rounded first: 199.9997 matches 200, 200.6
  // does not.
  if (std::lround(file.xResolution) != page.xResolution ||
      std::lround(file.yResolution) != page.yResolution) {
    out << "file resolution " << file.xResolution << "x" << file.yResolution << ", scanned "
        << page.xResolution << "x" << page.yResolution;
    return out.str();
  }
  for (int32_t y = 0; y < page.height; ++y) {
    for (int32_t x = 0; x < page.width; ++x) {
      const uint32_t pixel = file.rgba[size_t(y) * page.width + x];
      const auto shown = ShownColour(page, x, y);
      if (TIFFGetR(pixel) != shown[0] || TIFFGetG(pixel) != shown[1] ||
          TIFFGetB(pixel) != shown[2]) {
        out << "file pixel (" << x << ", " << y << ") shows " << TIFFGetR(pixel) << ","
            << TIFFGetG(pixel) << "," << TIFFGetB(pixel) << "; scanned " << int(shown[0]) << ","
            << int(shown[1]) << "," << int(shown[2]);
        return out.str();
      }
    }
  }
  return "";
}

// Only data and compression differ from what MakePage returned; the other fields still describe
// the uncompressed page. If the file cannot be written or read back, data ends up empty.
TestPage MakeGroup4Page(int32_t width, int32_t height, uint32_t seed) {
  TestPage page = MakePage(1, 1, width, height, seed);
  page.compression = COMPRESSION_CCITTFAX4;
  // A name of this process's own: test programs run side by side.
  static std::atomic<uint32_t> made{0};
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("isisacq-g4-" + std::to_string(ProcessId()) + "-" + std::to_string(made++) + ".tif"))
          .string();
  TIFF *tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) {
    ADD_FAILURE() << "cannot write " << path;
    page.data.clear();
    return page;
  }
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
  // One strip for the whole page makes raw a single Group 4 stream; several strips would each be
  // encoded on their own and could not simply be joined.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
  // Rows are padded to whole bytes: a width of 17 gives (17 + 7) / 8 = 3 bytes.
  const size_t rowBytes = size_t(width + 7) / 8;
  for (int32_t y = 0; y < height; ++y) {
    TIFFWriteScanline(tiff, page.data.data() + y * rowBytes, uint32_t(y), 0);
  }
  // Closing writes the strip and directory out, so it has to come before the file is read back.
  TIFFClose(tiff);
  const std::vector<FilePage> written = ReadTiffFile(path);
  std::remove(path.c_str());
  page.data = written.empty() ? std::vector<uint8_t>{} : written[0].raw;
  return page;
}

} // namespace acquire_test
