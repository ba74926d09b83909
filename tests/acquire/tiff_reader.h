// Reads TIFF files back with libtiff, independently of our imaging toolkit,
// and compares their pages with what the scanner sent. Not in Win32 builds.
#ifndef ISISACQ_TESTS_ACQUIRE_TIFF_READER_H
#define ISISACQ_TESTS_ACQUIRE_TIFF_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "page_driver.h"

namespace acquire_test {

struct FilePage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t compression = 0;
  uint16_t photometric = 0;
  float xResolution = 0;
  float yResolution = 0;
  std::vector<uint32_t> rgba; // libtiff's packed ABGR, top row first
  std::vector<uint8_t> raw;   // the bytes of all strips, as stored
};

// Every page of the file; empty when it cannot be opened or read.
std::vector<FilePage> ReadTiffFile(const std::string &path);

// Empty when the file page shows exactly the scanned page at its
// resolution, else the first difference.
std::string CompareFilePage(const FilePage &file, const TestPage &page);

// A 1-bit page encoded as CCITT Group 4 by libtiff (min-is-white: 1 black),
// ready for a compressed scanner to send.
TestPage MakeGroup4Page(int32_t width, int32_t height, uint32_t seed);

} // namespace acquire_test

#endif
