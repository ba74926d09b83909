// A page's pixels in the form the file writers take, whatever the bitmap's
// depth and palette: bilevel, grey or colour, meaning what the library's own
// TIFF files mean. The rows are read from the bitmap as the writers ask for
// them: a row whose bytes already have that form is the bitmap's own, and
// only a page whose values need converting (a palette, packed 3- or 4-bit
// values, bilevel rows with 0 for black) is converted, a row at a time,
// into one buffer that every row reuses.
#ifndef ISISSCAN_PAGE_RASTER_H
#define ISISSCAN_PAGE_RASTER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging_toolkit.h"

namespace isisscan {

class Raster {
public:
  // Bilevel: 1 bit a pixel, most significant first, 1 is black, the bits
  // after the last pixel of a row 0. Grey: a byte a pixel, 0 is black. Rgb:
  // three bytes a pixel, red, green, blue; or blue, green, red when bgr().
  enum class Kind { Bilevel, Grey, Rgb };
  Kind kind = Kind::Grey;
  int32_t width = 0;
  int32_t height = 0;
  int32_t xResolution = 0; // dots per inch; 0 when the page does not say
  int32_t yResolution = 0;
  size_t stride = 0; // bytes a row

  bool bgr() const { return source_ == Source::Bgr; }

  // Row y. The bytes stay valid until the next call of Row or RgbRow.
  const uint8_t *Row(int32_t y);
  // Row y with colour in red, green, blue order whatever bgr() says.
  const uint8_t *RgbRow(int32_t y);

private:
  friend std::string RasterOf(const ToolkitBitmap &bitmap, Raster &raster);
  friend class PageCopy;
  // How the bitmap's rows become the raster's.
  enum class Source {
    Same,    // as they are
    Bilevel, // bits turned when 1 is the lighter value, the spare bits cleared
    Packed,  // 3- or 4-bit values through their colours
    Values,  // 8-bit values through their colours
    Bgr,     // 24-bit rows as they are, blue first
  };
  using Colour = std::array<uint8_t, 3>; // red, green, blue

  const uint8_t *BitmapRow(int32_t y) const {
    return data_ + bitmapStride_ * static_cast<size_t>(y);
  }

  Source source_ = Source::Same;
  const uint8_t *data_ = nullptr;
  size_t bitmapStride_ = 0;
  uint8_t turn_ = 0;            // Bilevel: 0xFF when the bits turn
  std::vector<Colour> colours_; // Packed, Values: the colour of each value
  std::vector<uint8_t> line_;   // the reused row
};

// Makes raster read the rows of a page bitmap as the library hands it over;
// the bitmap must outlive the raster's use. "" on success, else why the page
// has no pixels to write (a page streamed compressed has none).
std::string RasterOf(const ToolkitBitmap &bitmap, Raster &raster);

// A page's rows copied out of its bitmap in the raster's form (colour in
// red, green, blue order), for work that goes on after the bitmap is gone:
// text recognition, turning the page upright.
class PageCopy {
public:
  explicit PageCopy(Raster &raster);
  // Turns the page clockwise by 90, 180 or 270 degrees (else leaves it);
  // width and height swap at 90 and 270, and so do the resolutions.
  void Turn(int degrees);
  // A raster over the copy, valid while the copy is.
  Raster View() const;
  // The page as 8-bit grey, 0 black, a byte a pixel, rows without padding.
  std::vector<uint8_t> Grey() const;
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t xResolution() const { return xResolution_; }
  int32_t yResolution() const { return yResolution_; }

private:
  bool Ink(int32_t x, int32_t y) const; // bilevel pages
  Raster::Kind kind_;
  int32_t width_;
  int32_t height_;
  int32_t xResolution_;
  int32_t yResolution_;
  size_t stride_;
  std::vector<uint8_t> pixels_;
};

// The share of the page's pixels that are ink (darker than middle grey), in
// percent.
double InkPercent(Raster &raster);

} // namespace isisscan

#endif
