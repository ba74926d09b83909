// Encoded through a file of the temporary folder, read back as its raw
// strip.
#include "encoded_strip.h"

#include <tiffio.h>

#include <atomic>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

// A failed open, row write or raw read ends in an empty vector, never a partial strip.
std::vector<uint8_t> EncodedStrip(uint16_t compression, uint32_t width, uint32_t height,
                                  uint16_t bitsPerSample, uint16_t samplesPerPixel,
                                  const std::vector<uint8_t> &rows) {
  // The process id keeps parallel test programs off each other's file, and the atomic counter does
  // the same for calls and threads within one program.
  static std::atomic<int> made{0};
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("isisacq-encoded-" + std::to_string(getpid()) + "-" + std::to_string(++made) + ".tif"))
          .string();
  // Rows are padded to whole bytes: 10 pixels of one 1-bit sample give (10 + 7) / 8 = 2 bytes.
  const size_t rowBytes = (size_t(width) * bitsPerSample * samplesPerPixel + 7) / 8;
  std::vector<uint8_t> strip;
  // Fewer bytes would let the write loop read past the end of rows; surplus bytes are ignored.
  if (rows.size() < rowBytes * height) {
    return strip;
  }
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) {
    return strip;
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               samplesPerPixel == 3 ? PHOTOMETRIC_RGB
               : bitsPerSample == 1 ? PHOTOMETRIC_MINISWHITE
                                    : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3) {
    // Zero options select one-dimensional Group 3 coding without fill bits.
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0u);
  }
  // With all rows in one strip, strip 0 is the whole page.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  bool written = true;
  for (uint32_t y = 0; y < height && written; ++y) {
    written = TIFFWriteScanline(tif, const_cast<uint8_t *>(rows.data()) + y * rowBytes, y, 0) == 1;
  }
  // Closing flushes the encoded strip and the directory, so it must come before the file is
  // reopened for reading.
  TIFFClose(tif);
  tif = written ? TIFFOpen(path.c_str(), "r") : nullptr;
  if (tif != nullptr) {
    strip.resize(size_t(TIFFRawStripSize(tif, 0)));
    if (TIFFReadRawStrip(tif, 0, strip.data(), tmsize_t(strip.size())) != tmsize_t(strip.size())) {
      strip.clear();
    }
    TIFFClose(tif);
  }
  std::filesystem::remove(path);
  return strip;
}
