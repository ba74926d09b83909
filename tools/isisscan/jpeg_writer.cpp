// JPEG files through libjpeg. libjpeg reports errors by a longjmp to the
// setjmp in EncodeJpeg, whose frame holds nothing to destroy.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "page_writers.h"

namespace isisscan {

namespace {

struct JpegError {
  jpeg_error_mgr manager; // first: libjpeg sees the record as its manager
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

extern "C" void OnJpegError(j_common_ptr info) {
  auto *error = reinterpret_cast<JpegError *>(info->err);
  (*info->err->format_message)(info, error->text);
  std::longjmp(error->jump, 1);
}

extern "C" void OnJpegMessage(j_common_ptr, int) {}

// Writes the rows; bilevel rows are widened into line, a buffer of width
// bytes. false after a libjpeg error (its text in error).
bool EncodeJpeg(jpeg_compress_struct *jpeg, JpegError *error, const Raster &raster, int32_t quality,
                JSAMPLE *line, FILE *out) {
  if (setjmp(error->jump) != 0) {
    return false;
  }
  jpeg_create_compress(jpeg);
  jpeg_stdio_dest(jpeg, out);
  jpeg->image_width = static_cast<JDIMENSION>(raster.width);
  jpeg->image_height = static_cast<JDIMENSION>(raster.height);
  const bool colour = raster.kind == Raster::Kind::Rgb;
  jpeg->input_components = colour ? 3 : 1;
  jpeg->in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(jpeg);
  jpeg_set_quality(jpeg, quality, TRUE);
  if (raster.xResolution > 0 && raster.yResolution > 0) {
    jpeg->density_unit = 1; // dots per inch
    jpeg->X_density = static_cast<UINT16>(raster.xResolution);
    jpeg->Y_density = static_cast<UINT16>(raster.yResolution);
  }
  jpeg_start_compress(jpeg, TRUE);
  while (jpeg->next_scanline < jpeg->image_height) {
    const int32_t y = static_cast<int32_t>(jpeg->next_scanline);
    JSAMPROW row = const_cast<JSAMPROW>(raster.row(y));
    if (raster.kind == Raster::Kind::Bilevel) {
      for (int32_t x = 0; x < raster.width; ++x) {
        const bool black = (raster.row(y)[x / 8] & (0x80 >> (x % 8))) != 0;
        line[x] = black ? 0 : 255;
      }
      row = line;
    }
    jpeg_write_scanlines(jpeg, &row, 1);
  }
  jpeg_finish_compress(jpeg);
  return true;
}

} // namespace

std::string WriteJpeg(const Raster &raster, int32_t quality, FILE *out) {
  jpeg_compress_struct jpeg{};
  JpegError error{};
  jpeg.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  error.manager.emit_message = OnJpegMessage;
  std::vector<JSAMPLE> line(static_cast<size_t>(raster.width));
  const bool written = EncodeJpeg(&jpeg, &error, raster, quality, line.data(), out);
  jpeg_destroy_compress(&jpeg);
  return written ? "" : error.text;
}

} // namespace isisscan
