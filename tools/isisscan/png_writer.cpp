// PNG files through libpng. libpng reports errors by a longjmp to the
// setjmp in EncodePng, whose frame holds nothing to destroy.
#include <csetjmp>

#include <png.h>

#include "page_writers.h"

namespace isisscan {

namespace {

struct PngError {
  char text[200];
};

extern "C" void OnPngError(png_structp png, png_const_charp message) {
  auto *error = static_cast<PngError *>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof(error->text), "%s", message);
  png_longjmp(png, 1);
}

extern "C" void OnPngWarning(png_structp, png_const_charp) {}

// Pixels per metre for a resolution in dots per inch.
png_uint_32 PerMetre(int32_t dpi) { return static_cast<png_uint_32>(dpi * 10000.0 / 254.0 + 0.5); }

// Writes the rows; false after a libpng error (its text in error).
bool EncodePng(png_structp png, png_infop info, Raster &raster, FILE *out) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    return false;
  }
  png_init_io(png, out);
  const bool bilevel = raster.kind == Raster::Kind::Bilevel;
  png_set_IHDR(png, info, static_cast<png_uint_32>(raster.width),
               static_cast<png_uint_32>(raster.height), bilevel ? 1 : 8,
               raster.kind == Raster::Kind::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (raster.xResolution > 0 && raster.yResolution > 0) {
    png_set_pHYs(png, info, PerMetre(raster.xResolution), PerMetre(raster.yResolution),
                 PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  if (bilevel) {
    png_set_invert_mono(png); // a PNG's 1-bit grey has 1 for white
  }
  if (raster.bgr()) {
    png_set_bgr(png);
  }
  for (int32_t y = 0; y < raster.height; ++y) {
    png_write_row(png, raster.Row(y));
  }
  png_write_end(png, info);
  return true;
}

} // namespace

std::string WritePng(Raster &raster, FILE *out) {
  PngError error{"libpng failed"};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  const bool written = EncodePng(png, info, raster, out);
  png_destroy_write_struct(&png, &info);
  return written ? "" : error.text;
}

} // namespace isisscan
