#include "page_writers.h"

namespace isisscan {

std::string WritePnm(Raster &raster, FILE *out) {
  const char *magic = raster.kind == Raster::Kind::Bilevel ? "P4"
                      : raster.kind == Raster::Kind::Grey  ? "P5"
                                                           : "P6";
  const bool bilevel = raster.kind == Raster::Kind::Bilevel;
  if (std::fprintf(out, "%s\n%d %d\n%s", magic, static_cast<int>(raster.width),
                   static_cast<int>(raster.height), bilevel ? "" : "255\n") < 0) {
    return "the header could not be written";
  }
  // P4 rows are packed with 1 for black, as the raster holds them; P6 rows
  // are red first.
  for (int32_t y = 0; y < raster.height; ++y) {
    if (std::fwrite(raster.RgbRow(y), 1, raster.stride, out) != raster.stride) {
      return "the pixels could not be written";
    }
  }
  return "";
}

} // namespace isisscan
