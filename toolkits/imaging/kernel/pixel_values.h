// Internal: what a pixel of a bitmap holds and the colour it shows, read
// through the stored order of its rows.
#ifndef IMAGING_KERNEL_PIXEL_VALUES_H
#define IMAGING_KERNEL_PIXEL_VALUES_H

#include <stdint.h>

#include "imaging_toolkit.h"

// Pixel value at (x, y): a palette index, or 0xRRGGBB for 24 bits. The
// coordinates must be inside the bitmap.
uint32_t PixelValue(const ToolkitBitmap *bitmap, int32_t x, int32_t y);

// Colour a pixel value shows: through the palette when the bitmap has one,
// else as grey from black (0) to white (the largest value); 24-bit values
// are the colour itself.
void ValueColour(const ToolkitBitmap *bitmap, uint32_t value, uint8_t rgb[3]);

#endif
