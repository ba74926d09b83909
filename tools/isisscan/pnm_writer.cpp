/*
 * Writes a raster as one binary PNM image: a text header whose magic follows the raster's kind,
 * then the pixel buffer unchanged in a single write.
 */
#include "page_writers.h"

namespace isisscan {

std::string WritePnm(const Raster &raster, FILE *out) {
  const char *magic = raster.kind == Raster::Kind::Bilevel ? "P4"
                      : raster.kind == Raster::Kind::Grey  ? "P5"
                                                           : "P6";
  const bool bilevel = raster.kind == Raster::Kind::Bilevel;
  // P4 has no maximum-value line, so its header ends after the size; P5 and P6 need the 255.
  if (std::fprintf(out, "%s\n%d %d\n%s", magic, static_cast<int>(raster.width),
                   static_cast<int>(raster.height), bilevel ? "" : "255\n") < 0) {
    return "the header could not be written";
  }
  // P4 rows are packed with 1 for black, as the raster holds them.
  if (!raster.pixels.empty() &&
      std::fwrite(raster.pixels.data(), 1, raster.pixels.size(), out) != raster.pixels.size()) {
    return "the pixels could not be written";
  }
  return "";
}

} // namespace isisscan
