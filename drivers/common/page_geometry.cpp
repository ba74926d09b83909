// Page geometry: the page-format tags and the bytes of a row and a page.
#include "page_geometry.h"

namespace driver_common {

std::optional<int32_t> PageTag(const PageFormat &format, uint16_t tag) {
  switch (tag) {
  case 256:
    return format.width;
  case 257:
    return format.height;
  case 258:
    return format.bitsPerSample;
  case 277:
    return format.samplesPerPixel;
  case 284:
    return format.planarConfig;
  case 259:
    return format.compression;
  case 262:
    return format.photometric;
  case 282:
    return format.xResolution;
  case 283:
    return format.yResolution;
  default:
    return std::nullopt;
  }
}

int64_t RowBytes(const PageFormat &format) {
  const int64_t width = format.width;
  const int64_t bits = format.bitsPerSample;
  const int64_t samples = format.samplesPerPixel;
  if (bits * samples == 3) {
    return (3 * width + 5) / 6;
  }
  if (bits == 8 && samples == 3) {
    return 3 * width; // chunky, or the planes of a row one after another
  }
  return ((bits * width + 7) >> 3) * samples;
}

int64_t PageBytes(const PageFormat &format) { return RowBytes(format) * format.height; }

} // namespace driver_common
