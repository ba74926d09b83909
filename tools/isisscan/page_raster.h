// A page's pixels in the form the file writers take, whatever the bitmap's
// depth and palette: bilevel, grey or colour, meaning what the library's own
// TIFF files mean.
#ifndef ISISSCAN_PAGE_RASTER_H
#define ISISSCAN_PAGE_RASTER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging_toolkit.h"

namespace isisscan {

struct Raster {
  // Bilevel: 1 bit a pixel, most significant first, 1 is black, the bits
  // after the last pixel of a row 0. Grey: a byte a pixel, 0 is black. Rgb:
  // red, green, blue bytes.
  enum class Kind { Bilevel, Grey, Rgb };
  Kind kind = Kind::Grey;
  int32_t width = 0;
  int32_t height = 0;
  int32_t xResolution = 0; // dots per inch; 0 when the page does not say
  int32_t yResolution = 0;
  size_t stride = 0; // bytes a row
  std::vector<uint8_t> pixels;

  const uint8_t *row(int32_t y) const { return pixels.data() + stride * static_cast<size_t>(y); }
};

// Fills raster from a page bitmap as the library hands it over. "" on
// success, else why the page has no pixels to write (a page streamed
// compressed has none).
std::string RasterOf(const ToolkitBitmap &bitmap, Raster &raster);

// The share of the page's pixels that are ink (darker than middle grey), in
// percent.
double InkPercent(const Raster &raster);

} // namespace isisscan

#endif
