#include "pixel_values.h"

#include <stddef.h>

#include "swapped_rows.h"

uint32_t PixelValue(const ToolkitBitmap *bitmap, int32_t x, int32_t y) {
  const uint8_t *row = bitmap->data + static_cast<size_t>(y) * static_cast<size_t>(bitmap->stride);
  switch (bitmap->bitsPerPixel) {
  case 1:
    return (row[x / 8] >> (7 - x % 8)) & 1u;
  case 3:
  case 4:
    return (x % 2 == 0) ? (row[x / 2] >> 4) : (row[x / 2] & 0x0Fu);
  case 8:
    return row[x];
  case 24: {
    const uint8_t *p = row + static_cast<size_t>(x) * 3; // blue, green, red
    if (RowIsSwapped(bitmap, y)) {
      return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  }
  default:
    return 0;
  }
}

void ValueColour(const ToolkitBitmap *bitmap, uint32_t value, uint8_t rgb[3]) {
  if (bitmap->bitsPerPixel == 24) {
    rgb[0] = static_cast<uint8_t>(value >> 16);
    rgb[1] = static_cast<uint8_t>(value >> 8);
    rgb[2] = static_cast<uint8_t>(value);
    return;
  }
  if (bitmap->paletteCount > 0) {
    if (value >= static_cast<uint32_t>(bitmap->paletteCount)) {
      rgb[0] = rgb[1] = rgb[2] = 0;
      return;
    }
    const uint8_t *entry = bitmap->palette + value * 4; // blue, green, red, reserved
    rgb[0] = entry[2];
    rgb[1] = entry[1];
    rgb[2] = entry[0];
    return;
  }
  uint32_t maximum = bitmap->bitsPerPixel == 8 ? 255u : (1u << bitmap->bitsPerPixel) - 1u;
  auto grey = static_cast<uint8_t>((value < maximum ? value : maximum) * 255u / maximum);
  rgb[0] = rgb[1] = rgb[2] = grey;
}
