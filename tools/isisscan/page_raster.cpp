/*
 * Puts a page bitmap into a uniform row form without converting it up front. RasterOf only picks,
 * from the depth and palette, how the rows are to be read, and keeps a pointer to the bitmap's
 * pixels; Row and RgbRow then do the work when a row is asked for, so RasterOf must have succeeded
 * first. PageCopy runs through RgbRow once to take its own pixels, can turn them or reduce them to
 * grey, and lends them out again through View as a Raster that needs no conversion. InkPercent
 * measures a page through the same Row calls.
 */
#include "page_raster.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace isisscan {

namespace {

using Colour = std::array<uint8_t, 3>; // red, green, blue

// The weights add up to 1000, so a grey keeps its exact value and white stays 255; the division
// rounds down, so pure red (255, 0, 0) gives 76.
int Luminance(uint8_t red, uint8_t green, uint8_t blue) {
  return (299 * red + 587 * green + 114 * blue) / 1000;
}

// The colour of a pixel value of a 1- to 8-bit bitmap: its palette entry,
// or without one a grey from black (0) to white (the largest value), as the
// imaging toolkit reads it.
Colour ValueColour(const ToolkitBitmap &bitmap, uint32_t value) {
  // A palette may be shorter than the depth allows; values past its end fall through to the grey
  // ramp. With 4 bits and 2 palette entries, value 2 becomes 2 * 255 / 15 = 34.
  if (static_cast<int32_t>(value) < bitmap.paletteCount) {
    const uint8_t *entry = bitmap.palette + value * 4; // blue, green, red
    return {entry[2], entry[1], entry[0]};
  }
  const uint32_t largest = bitmap.bitsPerPixel == 3 ? 7u : (1u << bitmap.bitsPerPixel) - 1;
  const auto grey = static_cast<uint8_t>(value * 255 / largest);
  return {grey, grey, grey};
}

// Bilevel pages: 1 becomes black, so the bits turn when value 1 is the
// lighter colour.
void OfBilevel(const ToolkitBitmap &bitmap, Raster &raster, uint8_t &turn) {
  const Colour zero = ValueColour(bitmap, 0);
  const Colour one = ValueColour(bitmap, 1);
  // Without a palette 0 is black and 1 is white, so the bits turn. Two equally light colours leave
  // them as they are.
  turn = Luminance(one[0], one[1], one[2]) > Luminance(zero[0], zero[1], zero[2]) ? 0xFF : 0x00;
  raster.kind = Raster::Kind::Bilevel;
  raster.stride = (static_cast<size_t>(raster.width) + 7) / 8;
}

} // namespace

// The raster is only usable when "" comes back: an unsupported depth is found after the raster has
// been reset and partly filled.
std::string RasterOf(const ToolkitBitmap &bitmap, Raster &raster) {
  if ((bitmap.flags & TOOLKIT_BITMAP_OWNS_STORAGE) == 0 || bitmap.data == nullptr) {
    return "the page came without pixels (the scanner sends it compressed; set Compression=1 "
           "or write TIFF)";
  }
  if (bitmap.width <= 0 || bitmap.height <= 0) {
    return "the page is empty";
  }
  // Clears the colour table and row buffer of a page read earlier into the same raster.
  raster = Raster{};
  raster.width = bitmap.width;
  raster.height = bitmap.height;
  raster.xResolution = bitmap.xResolution;
  raster.yResolution = bitmap.yResolution;
  raster.data_ = bitmap.data;
  raster.bitmapStride_ = static_cast<size_t>(bitmap.stride);
  const auto width = static_cast<size_t>(bitmap.width);
  switch (bitmap.bitsPerPixel) {
  case 1:
    OfBilevel(bitmap, raster, raster.turn_);
    raster.source_ = Raster::Source::Bilevel;
    break;
  case 3:
  case 4:
  case 8: {
    // Grey when every colour the page can use is a grey, else colour. A
    // 3-bit value's nibble can read 8 to 15: those take the colour of the
    // value modulo 8.
    const uint32_t values = bitmap.bitsPerPixel == 3 ? 8u : 1u << bitmap.bitsPerPixel;
    // Packed pages get 16 entries even at 3 bits, so any nibble can index the table without a
    // check; nibble 10 of a 3-bit page takes the colour of value 2.
    raster.colours_.resize(bitmap.bitsPerPixel == 8 ? 256 : 16);
    bool grey = true;
    bool same = bitmap.bitsPerPixel == 8;
    for (uint32_t v = 0; v < raster.colours_.size(); ++v) {
      const Colour c = ValueColour(bitmap, v % values);
      raster.colours_[v] = c;
      grey = grey && c[0] == c[1] && c[1] == c[2];
      // Compares red alone, which is enough because the result counts only together with grey.
      // When both hold, each byte already equals its grey level and the rows can be passed on
      // unconverted.
      same = same && c[0] == v;
    }
    raster.kind = grey ? Raster::Kind::Grey : Raster::Kind::Rgb;
    raster.stride = width * (grey ? 1 : 3);
    raster.source_ = grey && same               ? Raster::Source::Same
                     : bitmap.bitsPerPixel == 8 ? Raster::Source::Values
                                                : Raster::Source::Packed;
    break;
  }
  case 24:
    raster.kind = Raster::Kind::Rgb;
    raster.stride = width * 3;
    raster.source_ = Raster::Source::Bgr;
    break;
  default:
    return "the page has " + std::to_string(bitmap.bitsPerPixel) + " bits a pixel";
  }
  // Bgr pages need the buffer too: Row passes their bytes through, but RgbRow reorders them into
  // it.
  if (raster.source_ != Raster::Source::Same) {
    raster.line_.resize(raster.stride);
  }
  return "";
}

// y is not checked; it must lie in 0 to height - 1.
const uint8_t *Raster::Row(int32_t y) {
  const uint8_t *in = BitmapRow(y);
  uint8_t *out = line_.data();
  switch (source_) {
  case Source::Same:
  case Source::Bgr:
    return in;
  case Source::Bilevel: {
    // For a width of 10 the stride is 2 bytes, 6 bits are spare and the mask is 0xC0. The bitmap's
    // own row serves only if no turn is needed and those spare bits are already 0.
    const int spare = static_cast<int>(stride * 8 - static_cast<size_t>(width));
    const auto lastMask = static_cast<uint8_t>(0xFF << spare);
    if (turn_ == 0 && (in[stride - 1] & ~lastMask) == 0) {
      return in;
    }
    for (size_t i = 0; i < stride; ++i) {
      out[i] = static_cast<uint8_t>(in[i] ^ turn_);
    }
    // Must follow the turn, which sets spare bits that were 0; left set, they would count as black
    // pixels in InkPercent.
    out[stride - 1] &= lastMask;
    return out;
  }
  case Source::Values:
  case Source::Packed: {
    const bool packed = source_ == Source::Packed;
    if (kind == Kind::Grey) {
      for (int32_t x = 0; x < width; ++x) {
        // The left pixel sits in the high nibble: byte 0x3A holds 3 for an even x and 10 for the
        // odd x after it.
        const uint8_t value = packed ? (x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0F) : in[x];
        out[x] = colours_[value][0];
      }
      return out;
    }
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t value = packed ? (x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0F) : in[x];
      const Colour &c = colours_[value];
      uint8_t *pixel = out + static_cast<size_t>(x) * 3;
      pixel[0] = c[0];
      pixel[1] = c[1];
      pixel[2] = c[2];
    }
    return out;
  }
  }
  return in;
}

const uint8_t *Raster::RgbRow(int32_t y) {
  // Palette colours are already written red first by Row, so only 24-bit rows need swapping. The
  // swap goes into the buffer and leaves the bitmap untouched.
  if (source_ != Source::Bgr) {
    return Row(y);
  }
  const uint8_t *in = BitmapRow(y);
  uint8_t *out = line_.data();
  for (size_t i = 0; i < stride; i += 3) {
    out[i] = in[i + 2];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i];
  }
  return out;
}

PageCopy::PageCopy(Raster &raster)
    : kind_(raster.kind), width_(raster.width), height_(raster.height),
      xResolution_(raster.xResolution), yResolution_(raster.yResolution), stride_(raster.stride),
      pixels_(raster.stride * static_cast<size_t>(raster.height)) {
  for (int32_t y = 0; y < height_; ++y) {
    // RgbRow rather than Row, so that the copy is red first and View can offer it without
    // conversion.
    const uint8_t *row = raster.RgbRow(y);
    std::copy(row, row + stride_, pixels_.begin() + static_cast<std::ptrdiff_t>(stride_ * y));
  }
}

bool PageCopy::Ink(int32_t x, int32_t y) const {
  // Pixel 10 is in byte 1 under mask 0x20.
  return (pixels_[stride_ * static_cast<size_t>(y) + static_cast<size_t>(x / 8)] &
          (0x80 >> (x % 8))) != 0;
}

void PageCopy::Turn(int degrees) {
  if (degrees != 90 && degrees != 180 && degrees != 270) {
    return;
  }
  const bool swap = degrees != 180;
  const int32_t width = swap ? height_ : width_;
  const int32_t height = swap ? width_ : height_;
  const size_t bytes = kind_ == Raster::Kind::Rgb ? 3 : 1;
  const size_t stride = kind_ == Raster::Kind::Bilevel ? (static_cast<size_t>(width) + 7) / 8
                                                       : static_cast<size_t>(width) * bytes;
  std::vector<uint8_t> turned(stride * static_cast<size_t>(height));
  // Walks the turned page and fetches each pixel from where it was, so no target is missed. At 90
  // degrees a page 3 wide and 2 high becomes 2 wide and 3 high, and its new (0, 0) comes from the
  // old (0, 1), the bottom left corner.
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The pixel of the page before the turn that lands at (x, y).
      const int32_t fromX = degrees == 90 ? y : degrees == 180 ? width_ - 1 - x : width_ - 1 - y;
      const int32_t fromY = degrees == 90 ? height_ - 1 - x : degrees == 180 ? height_ - 1 - y : x;
      if (kind_ == Raster::Kind::Bilevel) {
        // Only black pixels are written; the buffer starts at zero, so white pixels and the spare
        // bits of each row stay 0.
        if (Ink(fromX, fromY)) {
          turned[stride * static_cast<size_t>(y) + static_cast<size_t>(x / 8)] |=
              static_cast<uint8_t>(0x80 >> (x % 8));
        }
        continue;
      }
      const uint8_t *from =
          &pixels_[stride_ * static_cast<size_t>(fromY) + static_cast<size_t>(fromX) * bytes];
      std::copy(from, from + bytes,
                turned.begin() +
                    static_cast<std::ptrdiff_t>(stride * y + static_cast<size_t>(x) * bytes));
    }
  }
  // The members change only after the loop, which still reads the old pixels and sizes. The old
  // buffer is released on return, so a View taken before the turn must not be used afterwards.
  pixels_.swap(turned);
  width_ = width;
  height_ = height;
  stride_ = stride;
  if (swap) {
    std::swap(xResolution_, yResolution_);
  }
}

Raster PageCopy::View() const {
  Raster raster;
  raster.kind = kind_;
  raster.width = width_;
  raster.height = height_;
  raster.xResolution = xResolution_;
  raster.yResolution = yResolution_;
  raster.stride = stride_;
  // Holds for bilevel copies as well, since their bits are already turned and their spare bits
  // clear.
  raster.source_ = Raster::Source::Same;
  raster.data_ = pixels_.data();
  raster.bitmapStride_ = stride_;
  return raster;
}

std::vector<uint8_t> PageCopy::Grey() const {
  std::vector<uint8_t> grey(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t *row = &pixels_[stride_ * static_cast<size_t>(y)];
    uint8_t *out = &grey[static_cast<size_t>(width_) * static_cast<size_t>(y)];
    for (int32_t x = 0; x < width_; ++x) {
      switch (kind_) {
      case Raster::Kind::Bilevel:
        // The sense flips here: a set bit is black, while in grey 0 is black.
        out[x] = Ink(x, y) ? 0 : 255;
        break;
      case Raster::Kind::Grey:
        out[x] = row[x];
        break;
      case Raster::Kind::Rgb:
        out[x] = static_cast<uint8_t>(Luminance(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
        break;
      }
    }
  }
  return grey;
}

double InkPercent(Raster &raster) {
  uint64_t ink = 0;
  // Blue-first rows are read in place by swapping the two offsets, which always add up to 2,
  // instead of converting each row through RgbRow.
  const size_t red = raster.bgr() ? 2 : 0;
  const size_t blue = 2 - red;
  for (int32_t y = 0; y < raster.height; ++y) {
    const uint8_t *row = raster.Row(y);
    switch (raster.kind) {
    case Raster::Kind::Bilevel:
      for (size_t i = 0; i < raster.stride; ++i) {
        // Counts whole bytes, which is right only because Row leaves the spare bits 0.
        ink += static_cast<uint64_t>(__builtin_popcount(row[i]));
      }
      break;
    case Raster::Kind::Grey:
      for (size_t i = 0; i < raster.stride; ++i) {
        // 127 is still ink, 128 is not.
        ink += row[i] < 128 ? 1 : 0;
      }
      break;
    case Raster::Kind::Rgb:
      for (size_t i = 0; i < raster.stride; i += 3) {
        ink += Luminance(row[i + red], row[i + 1], row[i + blue]) < 128 ? 1 : 0;
      }
      break;
    }
  }
  const double pixels = static_cast<double>(raster.width) * static_cast<double>(raster.height);
  // A page without pixels reports 0 instead of dividing by zero; 5 ink pixels on a 10 by 10 page
  // give 5.0.
  return pixels > 0 ? 100.0 * static_cast<double>(ink) / pixels : 0.0;
}

} // namespace isisscan
