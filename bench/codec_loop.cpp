// The bare codec loop: one raw page (a binary PNM file, P5 or P6) encoded
// again and again into files of their own, with libpng or libjpeg at the
// settings isisscan and scanimage use, its rows straight from memory. What
// a tool that scans and writes the same pages takes beyond this is its own.
//
//     codec_loop png|jpeg QUALITY PAGES PAGE.pnm FOLDER
//
// FOLDER must be empty and the caller's own: the files are created new in
// it (page0001.png, ...).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "file_system.h"

namespace {

struct Page {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
  const uint8_t *row(int y) const {
    return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width * channels);
  }
};

// The next number of a PNM header, past blanks and comment lines.
int HeaderNumber(std::ifstream &in) {
  while (in >> std::ws && in.peek() == '#') {
    std::string comment;
    std::getline(in, comment);
  }
  int number = 0;
  in >> number;
  return number;
}

bool ReadPnm(const char *file, Page &page) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  in >> magic;
  page.width = HeaderNumber(in);
  page.height = HeaderNumber(in);
  const int maximum = HeaderNumber(in);
  in.get();
  page.channels = magic == "P5" ? 1 : magic == "P6" ? 3 : 0;
  if (page.channels == 0 || maximum != 255 || page.width <= 0 || page.height <= 0) {
    return false;
  }
  page.pixels.resize(static_cast<size_t>(page.width) * page.height * page.channels);
  in.read(reinterpret_cast<char *>(page.pixels.data()),
          static_cast<std::streamsize>(page.pixels.size()));
  return static_cast<bool>(in);
}

bool WritePng(const Page &page, FILE *out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(page.width),
               static_cast<png_uint_32>(page.height), 8,
               page.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < page.height; ++y) {
    png_write_row(png, page.row(y));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WriteJpeg(const Page &page, int quality, FILE *out) {
  jpeg_compress_struct jpeg{};
  jpeg_error_mgr error{};
  jpeg.err = jpeg_std_error(&error); // exits the program on an error
  jpeg_create_compress(&jpeg);
  jpeg_stdio_dest(&jpeg, out);
  jpeg.image_width = static_cast<JDIMENSION>(page.width);
  jpeg.image_height = static_cast<JDIMENSION>(page.height);
  jpeg.input_components = page.channels;
  jpeg.in_color_space = page.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, quality, TRUE);
  jpeg_start_compress(&jpeg, TRUE);
  while (jpeg.next_scanline < jpeg.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(page.row(static_cast<int>(jpeg.next_scanline)));
    jpeg_write_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: codec_loop png|jpeg QUALITY PAGES PAGE.pnm FOLDER\n");
    return 2;
  }
  const std::string format = argv[1];
  const int quality = std::atoi(argv[2]);
  const int pages = std::atoi(argv[3]);
  Page page;
  if ((format != "png" && format != "jpeg") || !ReadPnm(argv[4], page)) {
    std::fprintf(stderr, "codec_loop: a png or jpeg loop over a P5 or P6 page\n");
    return 2;
  }
  for (int i = 1; i <= pages; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "/page%04d.%s", i, format == "png" ? "png" : "jpg");
    const std::string file = std::string(argv[5]) + name;
    int fd = -1;
    FILE *out = nullptr;
    if (OpenNewFile(file.c_str(), &fd) != 0 || (out = fdopen(fd, "wb")) == nullptr) {
      std::fprintf(stderr, "codec_loop: cannot create %s\n", file.c_str());
      return 1;
    }
    const bool written = format == "png" ? WritePng(page, out) : WriteJpeg(page, quality, out);
    if (std::fclose(out) != 0 || !written) {
      std::fprintf(stderr, "codec_loop: writing %s failed\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
