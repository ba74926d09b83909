// Test helpers: reading TIFF files back with libtiff, as any reader would.
#ifndef IMAGING_TEST_TIFF_READING_H
#define IMAGING_TEST_TIFF_READING_H

#include <tiffio.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace imaging_test {

using Rgb = std::array<uint8_t, 3>;

struct TiffPage {
  uint32_t width = 0, height = 0;
  uint16_t bitsPerSample = 0, samplesPerPixel = 0, photometric = 0, compression = 0;
  float xResolution = 0, yResolution = 0;
  std::vector<std::vector<uint8_t>> rows; // decoded scanlines, empty if undecodable
  std::vector<Rgb> colours;               // what an RGBA reader shows, top row first
  std::vector<uint8_t> rawStrip0;         // the undecoded bytes of strip 0
};

// Opens a TIFF file with messages silenced; null when it is not one.
TIFF *OpenForReading(const std::string &name);

int PageCount(const std::string &name);

// Reads page index of the file; decode false keeps only tags and raw bytes.
bool ReadPage(const std::string &name, int index, TiffPage *page, bool decode = true);

} // namespace imaging_test

#endif
