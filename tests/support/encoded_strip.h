// Test helper: a page compressed by libtiff into one strip, the bytes a
// scanner sends for a compressed page (link TIFF::TIFF).
#ifndef ISISACQ_TESTS_SUPPORT_ENCODED_STRIP_H
#define ISISACQ_TESTS_SUPPORT_ENCODED_STRIP_H

#include <cstdint>
#include <vector>

// The one strip of a page of width x height in compression, made of rows:
// height rows of (width x bitsPerSample x samplesPerPixel + 7) / 8 bytes,
// chunky. 1-bit pages are written min-is-white, as scanners send them.
// Empty when libtiff cannot encode the page.
std::vector<uint8_t> EncodedStrip(uint16_t compression, uint32_t width, uint32_t height,
                                  uint16_t bitsPerSample, uint16_t samplesPerPixel,
                                  const std::vector<uint8_t> &rows);

#endif
