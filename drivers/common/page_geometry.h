// A delivered page's geometry and format, as every driver that reports its
// page through tags describes it, and the bytes it takes.
#ifndef ISISACQ_DRIVERS_COMMON_PAGE_GEOMETRY_H
#define ISISACQ_DRIVERS_COMMON_PAGE_GEOMETRY_H

#include <cstdint>
#include <optional>

namespace driver_common {

// The geometry and format of one page as delivered.
struct PageFormat {
  int32_t width = 1700;        // tag 256, pixels
  int32_t height = 2200;       // tag 257, rows
  int32_t bitsPerSample = 8;   // tag 258
  int32_t samplesPerPixel = 1; // tag 277
  int32_t planarConfig = 1;    // tag 284
  int32_t compression = 1;     // tag 259
  int32_t photometric = 0;     // tag 262
  int32_t xResolution = 200;   // tag 282, dots per inch
  int32_t yResolution = 200;   // tag 283
  int32_t xPosition = 0;       // tag 286, pixels from the sheet's left edge
  int32_t yPosition = 0;       // tag 287, rows from the sheet's top edge
};

// What a page-format tag (256, 257, 258, 259, 262, 277, 282, 283, 284)
// reads while a page of this format is delivered; nothing for other tags.
std::optional<int32_t> PageTag(const PageFormat &format, uint16_t tag);

// Bytes of one delivered row, all planes together, as the pipe element
// counts them: 3 bits per pixel (1 x 3 or 3 x 1) are two pixels to a byte;
// three samples of 8 bits are three bytes a pixel; every other layout is
// each sample's row packed to whole bytes, one after another.
int64_t RowBytes(const PageFormat &format);
int64_t PageBytes(const PageFormat &format);

} // namespace driver_common

#endif
