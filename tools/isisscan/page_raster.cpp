/*
 * Turns a bitmap of 1, 3, 4, 8 or 24 bits a pixel into one of three plain layouts and measures how
 * much of it is dark. RasterOf refuses a page without pixels, sets the raster's size and then
 * picks the converter for the depth; the converters take width and height from the raster, so
 * these must be set first. Palettes are resolved on the way, so a Raster needs none. InkPercent
 * reads the result and relies on the unused bits of a bilevel row being 0.
 */
#include "page_raster.h"

#include <array>

namespace isisscan {

namespace {

using Colour = std::array<uint8_t, 3>; // red, green, blue

// The weights add up to 1000, so the result stays within 0 to 255: white gives 255, pure red 76.
int Luminance(const Colour &c) { return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000; }

bool IsGrey(const Colour &c) { return c[0] == c[1] && c[1] == c[2]; }

// The colour of a pixel value of a 1- to 8-bit bitmap: its palette entry,
// or without one a grey from black (0) to white (the largest value), as the
// imaging toolkit reads it.
Colour ValueColour(const ToolkitBitmap &bitmap, uint32_t value) {
  // A palette may be shorter than the range of values; a value past its end falls through to the
  // grey scale.
  if (static_cast<int32_t>(value) < bitmap.paletteCount) {
    const uint8_t *entry = bitmap.palette + value * 4; // blue, green, red
    return {entry[2], entry[1], entry[0]};
  }
  const uint32_t largest = bitmap.bitsPerPixel == 3 ? 7u : (1u << bitmap.bitsPerPixel) - 1;
  // At 4 bits value 5 becomes 5 * 255 / 15 = 85, and 15 becomes 255.
  const auto grey = static_cast<uint8_t>(value * 255 / largest);
  return {grey, grey, grey};
}

// Pixel x of a row of 3-, 4- or 8-bit values (3- and 4-bit rows hold two
// pixels a byte, high nibble first).
uint32_t ValueAt(const ToolkitBitmap &bitmap, const uint8_t *row, int32_t x) {
  if (bitmap.bitsPerPixel == 8) {
    return row[x];
  }
  const uint8_t byte = row[x / 2];
  return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

// Without a palette value 1 is white, so the bits are turned; two equally light colours leave them
// as they are.
void FromBilevel(const ToolkitBitmap &bitmap, Raster &raster) {
  // 1 becomes black: the bits turn when value 1 is the lighter colour.
  const uint8_t turn =
      Luminance(ValueColour(bitmap, 1)) > Luminance(ValueColour(bitmap, 0)) ? 0xFF : 0x00;
  raster.kind = Raster::Kind::Bilevel;
  raster.stride = (static_cast<size_t>(raster.width) + 7) / 8;
  raster.pixels.resize(raster.stride * static_cast<size_t>(raster.height));
  const int spare = static_cast<int>(raster.stride * 8 - static_cast<size_t>(raster.width));
  // A width of 10 takes 2 bytes a row with 6 bits to spare, which makes the mask 0xC0; a width of
  // 16 leaves 0xFF.
  const auto lastMask = static_cast<uint8_t>(0xFF << spare);
  for (int32_t y = 0; y < raster.height; ++y) {
    const uint8_t *in = bitmap.data + static_cast<size_t>(y) * static_cast<size_t>(bitmap.stride);
    uint8_t *out = raster.pixels.data() + raster.stride * static_cast<size_t>(y);
    for (size_t i = 0; i < raster.stride; ++i) {
      out[i] = static_cast<uint8_t>(in[i] ^ turn);
    }
    // Has to follow the turn, which may have set the spare bits; InkPercent counts whole bytes and
    // would take them for ink.
    out[raster.stride - 1] &= lastMask;
  }
}

void FromColour(const ToolkitBitmap &bitmap, Raster &raster) {
  raster.kind = Raster::Kind::Rgb;
  raster.stride = static_cast<size_t>(raster.width) * 3;
  raster.pixels.resize(raster.stride * static_cast<size_t>(raster.height));
  for (int32_t y = 0; y < raster.height; ++y) {
    const uint8_t *in = bitmap.data + static_cast<size_t>(y) * static_cast<size_t>(bitmap.stride);
    uint8_t *out = raster.pixels.data() + raster.stride * static_cast<size_t>(y);
    for (size_t i = 0; i < raster.stride; i += 3) { // blue, green, red to red, green, blue
      out[i] = in[i + 2];
      out[i + 1] = in[i + 1];
      out[i + 2] = in[i];
    }
  }
}

// 3-, 4- and 8-bit pages through their colours: grey when every colour the
// page can use is a grey, else colour.
void FromValues(const ToolkitBitmap &bitmap, Raster &raster) {
  const uint32_t values = bitmap.bitsPerPixel == 3 ? 8u : 1u << bitmap.bitsPerPixel;
  std::vector<Colour> colours(values);
  bool grey = true;
  for (uint32_t v = 0; v < values; ++v) {
    colours[v] = ValueColour(bitmap, v);
    // Looks at the table, not at the pixels: one coloured entry makes the page Rgb even if no
    // pixel uses it.
    grey = grey && IsGrey(colours[v]);
  }
  raster.kind = grey ? Raster::Kind::Grey : Raster::Kind::Rgb;
  const size_t channels = grey ? 1 : 3;
  raster.stride = static_cast<size_t>(raster.width) * channels;
  raster.pixels.resize(raster.stride * static_cast<size_t>(raster.height));
  for (int32_t y = 0; y < raster.height; ++y) {
    const uint8_t *in = bitmap.data + static_cast<size_t>(y) * static_cast<size_t>(bitmap.stride);
    uint8_t *out = raster.pixels.data() + raster.stride * static_cast<size_t>(y);
    for (int32_t x = 0; x < raster.width; ++x) {
      // Folds a 3-bit page's half byte into the table's 8 entries: 11 is read as 3. Values of the
      // other depths fit their table already.
      const Colour &c = colours[ValueAt(bitmap, in, x) % values];
      for (size_t k = 0; k < channels; ++k) {
        out[static_cast<size_t>(x) * channels + k] = c[k];
      }
    }
  }
}

} // namespace

std::string RasterOf(const ToolkitBitmap &bitmap, Raster &raster) {
  if ((bitmap.flags & TOOLKIT_BITMAP_OWNS_STORAGE) == 0 || bitmap.data == nullptr) {
    return "the page came without pixels (the scanner sends it compressed; set Compression=1 "
           "or write TIFF)";
  }
  if (bitmap.width <= 0 || bitmap.height <= 0) {
    return "the page is empty";
  }
  // Drops what an earlier page left in raster. An unknown depth fails after this, leaving a size
  // but no pixels.
  raster = Raster{};
  raster.width = bitmap.width;
  raster.height = bitmap.height;
  raster.xResolution = bitmap.xResolution;
  raster.yResolution = bitmap.yResolution;
  switch (bitmap.bitsPerPixel) {
  case 1:
    FromBilevel(bitmap, raster);
    return "";
  case 3:
  case 4:
  case 8:
    FromValues(bitmap, raster);
    return "";
  case 24:
    FromColour(bitmap, raster);
    return "";
  default:
    return "the page has " + std::to_string(bitmap.bitsPerPixel) + " bits a pixel";
  }
}

double InkPercent(const Raster &raster) {
  uint64_t ink = 0;
  for (int32_t y = 0; y < raster.height; ++y) {
    const uint8_t *row = raster.row(y);
    for (size_t i = 0; i < raster.stride; ++i) {
      switch (raster.kind) {
      case Raster::Kind::Bilevel:
        ink += static_cast<uint64_t>(__builtin_popcount(row[i]));
        break;
      case Raster::Kind::Grey:
        ink += row[i] < 128 ? 1 : 0;
        break;
      case Raster::Kind::Rgb:
        ink += Luminance({row[i], row[i + 1], row[i + 2]}) < 128 ? 1 : 0;
        i += 2;
        break;
      }
    }
  }
  const double pixels = static_cast<double>(raster.width) * static_cast<double>(raster.height);
  // Measured in pixels, not bytes: 2 black pixels in a 10 by 1 page are 20 percent. An empty
  // raster gives 0 instead of a division by zero.
  return pixels > 0 ? 100.0 * static_cast<double>(ink) / pixels : 0.0;
}

} // namespace isisscan
