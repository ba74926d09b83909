// JPEG files through libjpeg. libjpeg reports errors by a longjmp to the
// setjmp in Compress, whose frame holds nothing to destroy. Colour rows go
// to libjpeg in the order the raster holds them (libjpeg-turbo's extended
// colour spaces), grey rows as they are.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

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

// Where the compressed data goes: a stream, or else memory that libjpeg
// allocates (*memory, *size).
struct JpegDestination {
  FILE *out = nullptr;
  unsigned char **memory = nullptr;
  unsigned long *size = nullptr;
};

// Writes the rows; bilevel rows are widened into line, a buffer of width
// bytes. false after a libjpeg error (its text in error).
bool Compress(jpeg_compress_struct *jpeg, JpegError *error, Raster &raster, int32_t quality,
              JSAMPLE *line, const JpegDestination &destination) {
  if (setjmp(error->jump) != 0) {
    return false;
  }
  jpeg_create_compress(jpeg);
  if (destination.out != nullptr) {
    jpeg_stdio_dest(jpeg, destination.out);
  } else {
    jpeg_mem_dest(jpeg, destination.memory, destination.size);
  }
  jpeg->image_width = static_cast<JDIMENSION>(raster.width);
  jpeg->image_height = static_cast<JDIMENSION>(raster.height);
  const bool colour = raster.kind == Raster::Kind::Rgb;
  jpeg->input_components = colour ? 3 : 1;
  jpeg->in_color_space = !colour ? JCS_GRAYSCALE : raster.bgr() ? JCS_EXT_BGR : JCS_RGB;
  jpeg_set_defaults(jpeg);
  jpeg_set_quality(jpeg, quality, TRUE);
  if (raster.xResolution > 0 && raster.yResolution > 0) {
    jpeg->density_unit = 1; // dots per inch
    jpeg->X_density = static_cast<UINT16>(raster.xResolution);
    jpeg->Y_density = static_cast<UINT16>(raster.yResolution);
  }
  jpeg_start_compress(jpeg, TRUE);
  while (jpeg->next_scanline < jpeg->image_height) {
    const uint8_t *bits = raster.Row(static_cast<int32_t>(jpeg->next_scanline));
    JSAMPROW row = const_cast<JSAMPROW>(bits); // libjpeg only reads the rows it is given
    if (raster.kind == Raster::Kind::Bilevel) {
      for (int32_t x = 0; x < raster.width; ++x) {
        const bool black = (bits[x / 8] & (0x80 >> (x % 8))) != 0;
        line[x] = black ? 0 : 255;
      }
      row = line;
    }
    jpeg_write_scanlines(jpeg, &row, 1);
  }
  jpeg_finish_compress(jpeg);
  return true;
}

std::string Encode(Raster &raster, int32_t quality, const JpegDestination &destination) {
  jpeg_compress_struct jpeg{};
  JpegError error{};
  jpeg.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  error.manager.emit_message = OnJpegMessage;
  std::vector<JSAMPLE> line(raster.kind == Raster::Kind::Bilevel ? raster.width : 0);
  const bool written = Compress(&jpeg, &error, raster, quality, line.data(), destination);
  jpeg_destroy_compress(&jpeg);
  return written ? "" : error.text;
}

} // namespace

std::string WriteJpeg(Raster &raster, int32_t quality, FILE *out) {
  JpegDestination destination;
  destination.out = out;
  return Encode(raster, quality, destination);
}

std::string EncodeJpeg(Raster &raster, int32_t quality, std::vector<uint8_t> &encoded) {
  unsigned char *memory = nullptr;
  unsigned long size = 0;
  JpegDestination destination;
  destination.memory = &memory;
  destination.size = &size;
  std::string problem = Encode(raster, quality, destination);
  if (problem.empty()) {
    encoded.assign(memory, memory + size);
  }
  std::free(memory); // libjpeg's buffer, made with malloc
  return problem;
}

} // namespace isisscan
