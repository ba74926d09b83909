/*
 * Turns a stored PNG page into pixels, and pixels into the files a user can ask for. DecodePage
 * fills a PageImage, BitmapOf lays a toolkit bitmap over its pixels, and the PNG, JPEG, TIFF and
 * PDF encoders read the page through that bitmap. Thumbnail shrinks a PageImage into a second,
 * smaller one and sends that through EncodeFile like a page. The decoding and encoding functions
 * return the reason for a failure as text and an empty string for success, so callers chain them
 * by testing for empty.
 */
#include "page_files.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>
#include <tiffio.h>

#include "page_encoder.h"
#include "page_raster.h"
#include "page_writers.h"

namespace web {

namespace {

// The word is what a request asks for and the extension what a file name gets; they differ for
// "tiff" (tif) and "jpeg" (jpg).
struct FormatName {
  FileFormat format;
  const char *word;
  const char *extension;
  const char *mime;
};
constexpr FormatName kFormats[] = {{FileFormat::Pdf, "pdf", "pdf", "application/pdf"},
                                   {FileFormat::Tiff, "tiff", "tif", "image/tiff"},
                                   {FileFormat::Png, "png", "png", "image/png"},
                                   {FileFormat::Jpeg, "jpeg", "jpg", "image/jpeg"}};

// The result refers into the static table, so it stays valid. A format missing from the table gets
// the first row, PDF.
const FormatName &NameOf(FileFormat format) {
  for (const FormatName &name : kFormats) {
    if (name.format == format) {
      return name;
    }
  }
  return kFormats[0];
}

// The file libtiff writes, in memory: a memfd has no name in any folder.
std::string WriteTiff(PageImage &image, std::vector<uint8_t> &file) {
  ToolkitBitmap bitmap = BitmapOf(image);
  isisscan::Raster raster;
  std::string problem = isisscan::RasterOf(bitmap, raster);
  if (!problem.empty()) {
    return problem;
  }
  // CLOEXEC keeps the descriptor from leaking into a program this process starts.
  const int fd = memfd_create("page", MFD_CLOEXEC);
  if (fd < 0) {
    return "no memory for the TIFF file";
  }
  // TIFFClose closes the descriptor it was given, and a memfd's memory goes with its last
  // descriptor. The duplicate keeps the file alive so that it can be read back afterwards.
  const int kept = dup(fd);
  TIFF *tiff = kept >= 0 ? TIFFFdOpen(fd, "page.tif", "w") : nullptr;
  if (tiff == nullptr) {
    close(fd);
    if (kept >= 0) {
      close(kept);
    }
    return "the TIFF file could not be started";
  }
  const bool bilevel = raster.kind == isisscan::Raster::Kind::Bilevel;
  const bool colour = raster.kind == isisscan::Raster::Kind::Rgb;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(raster.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(raster.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // MINISWHITE declares a 0 bit white for bilevel pages, while MINISBLACK declares a 0 byte black
  // for grey ones.
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
               bilevel ? PHOTOMETRIC_MINISWHITE
                       : (colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
  TIFFSetField(tiff, TIFFTAG_COMPRESSION,
               bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_ADOBE_DEFLATE);
  // A bilevel page is one strip. Other pages get 16 rows a strip: 3300 rows make 207 strips, the
  // last with 4 rows.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, bilevel ? static_cast<uint32_t>(raster.height) : 16u);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(raster.xResolution));
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(raster.yResolution));
  bool written = true;
  // Rows go in order from the top, and the first failed row ends the loop. The cast is there
  // because libtiff takes a non-const pointer.
  for (int32_t y = 0; y < raster.height && written; ++y) {
    const uint8_t *row = colour ? raster.RgbRow(y) : raster.Row(y);
    written = TIFFWriteScanline(tiff, const_cast<uint8_t *>(row), static_cast<uint32_t>(y)) == 1;
  }
  TIFFClose(tiff); // closes fd; kept stays open
  // Measured only after TIFFClose, which writes out what libtiff still holds. After a failed row
  // the size is -1, so nothing is read back.
  const off_t size = written ? lseek(kept, 0, SEEK_END) : -1;
  if (size > 0) {
    file.resize(static_cast<size_t>(size));
    // Both descriptors share one file offset, now at the end; pread reads from 0 regardless of it.
    // A short read counts as a failure.
    written = pread(kept, file.data(), file.size(), 0) == size;
  }
  close(kept);
  return written && size > 0 ? "" : "the TIFF file could not be written";
}

} // namespace

// Matches the exact lower-case word. On false, format keeps the value it had.
bool ParseFileFormat(const std::string &word, FileFormat &format) {
  for (const FormatName &name : kFormats) {
    if (word == name.word) {
      format = name.format;
      return true;
    }
  }
  return false;
}

const char *FileExtension(FileFormat format) { return NameOf(format).extension; }
const char *FileMimeType(FileFormat format) { return NameOf(format).mime; }

// Uses libpng's two-step reading: the first call reads the header, then the output format is
// chosen, and the second call converts the pixels into it.
std::string DecodePage(const std::vector<uint8_t> &png, int32_t resolution, bool bilevel,
                       PageImage &image) {
  png_image decoder{};
  decoder.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&decoder, png.data(), png.size())) {
    return "the page's PNG does not decode";
  }
  const bool grey = (decoder.format & PNG_FORMAT_FLAG_COLOR) == 0;
  // Set before the stride and size macros below, which compute from it. Grey gives 1 byte a pixel
  // and colour 3, so a colour row of 2550 pixels takes 7650 bytes.
  decoder.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
  image = PageImage{};
  image.width = static_cast<int32_t>(decoder.width);
  image.height = static_cast<int32_t>(decoder.height);
  image.resolution = resolution;
  image.kind = grey ? PageImage::Kind::Grey : PageImage::Kind::Colour;
  image.stride = PNG_IMAGE_ROW_STRIDE(decoder);
  image.pixels.resize(PNG_IMAGE_SIZE(decoder));
  if (!png_image_finish_read(&decoder, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&decoder);
    return "the page's PNG does not decode";
  }
  // A page that decodes as colour stays colour even when bilevel is asked for.
  if (grey && bilevel) {
    // Back to 1 bit a pixel, so that a PDF or TIFF keeps it bilevel.
    const size_t stride = (static_cast<size_t>(image.width) + 7) / 8;
    // Starts as all zeros, which is black, so only white pixels need a write. A row of 2550 pixels
    // takes 319 bytes, and its 2 spare bits stay 0.
    std::vector<uint8_t> bits(stride * static_cast<size_t>(image.height));
    for (int32_t y = 0; y < image.height; ++y) {
      const uint8_t *in = image.pixels.data() + image.stride * static_cast<size_t>(y);
      uint8_t *out = bits.data() + stride * static_cast<size_t>(y);
      for (int32_t x = 0; x < image.width; ++x) {
        // From 128 up counts as white. The leftmost pixel is the highest bit: x = 10 sets 0x20 in
        // byte 1.
        if (in[x] >= 128) {
          out[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
      }
    }
    // Kind, stride and pixels describe each other, so all three change together.
    image.kind = PageImage::Kind::Bilevel;
    image.stride = stride;
    image.pixels = std::move(bits);
  }
  return "";
}

// Nothing is copied: data points into the image's vector, so resizing or replacing pixels leaves
// the bitmap pointing at freed memory.
ToolkitBitmap BitmapOf(PageImage &image) {
  ToolkitBitmap bitmap{};
  bitmap.flags = TOOLKIT_BITMAP_OWNS_STORAGE;
  bitmap.width = image.width;
  bitmap.height = image.height;
  bitmap.bitsPerPixel = image.kind == PageImage::Kind::Bilevel ? 1
                        : image.kind == PageImage::Kind::Grey  ? 8
                                                               : 24;
  bitmap.stride = static_cast<int32_t>(image.stride);
  bitmap.xResolution = bitmap.yResolution = image.resolution;
  bitmap.data = image.pixels.data();
  return bitmap;
}

std::string Thumbnail(const PageImage &image, int32_t longest, std::vector<uint8_t> &jpeg) {
  // Each thumbnail pixel is the mean of the page's pixels under it.
  const int32_t side = std::max(image.width, image.height);
  // Pages are only ever shrunk. With longest 240, a page of 960 by 1920 gets scale 0.125 and
  // becomes 120 by 240; one already small enough keeps scale 1.
  const double scale = side > longest ? static_cast<double>(longest) / side : 1.0;
  PageImage small;
  // A bilevel page becomes grey, because the mean of black and white pixels is a shade between
  // them.
  small.kind =
      image.kind == PageImage::Kind::Colour ? PageImage::Kind::Colour : PageImage::Kind::Grey;
  // At least 1, as a very narrow page would otherwise round down to a width of 0.
  small.width = std::max(1, static_cast<int32_t>(image.width * scale));
  small.height = std::max(1, static_cast<int32_t>(image.height * scale));
  small.resolution = std::max(1, static_cast<int32_t>(image.resolution * scale));
  const int channels = small.kind == PageImage::Kind::Colour ? 3 : 1;
  small.stride = static_cast<size_t>(small.width) * static_cast<size_t>(channels);
  small.pixels.resize(small.stride * static_cast<size_t>(small.height));
  // Reads one sample of the page; a bilevel bit becomes 0 or 255 so that it averages like a grey
  // byte.
  const auto value = [&](int32_t x, int32_t y, int channel) -> unsigned {
    const uint8_t *row = image.pixels.data() + image.stride * static_cast<size_t>(y);
    if (image.kind == PageImage::Kind::Bilevel) {
      return (row[x / 8] & (0x80u >> (x % 8))) != 0 ? 255u : 0u;
    }
    return row[static_cast<size_t>(x) * static_cast<size_t>(channels) +
               static_cast<size_t>(channel)];
  };
  for (int32_t ty = 0; ty < small.height; ++ty) {
    const int32_t y0 = static_cast<int32_t>(ty / scale);
    // The rows run from y0 up to but not including y1: at scale 0.125, ty = 3 covers rows 24 to
    // 31. The inner max keeps at least one row in the range and the outer min keeps it inside the
    // page.
    const int32_t y1 =
        std::min(image.height, std::max(y0 + 1, static_cast<int32_t>((ty + 1) / scale)));
    for (int32_t tx = 0; tx < small.width; ++tx) {
      const int32_t x0 = static_cast<int32_t>(tx / scale);
      const int32_t x1 =
          std::min(image.width, std::max(x0 + 1, static_cast<int32_t>((tx + 1) / scale)));
      for (int channel = 0; channel < channels; ++channel) {
        unsigned long sum = 0;
        for (int32_t y = y0; y < y1; ++y) {
          for (int32_t x = x0; x < x1; ++x) {
            sum += value(x, y, channel);
          }
        }
        const auto count = static_cast<unsigned long>((y1 - y0) * (x1 - x0));
        small.pixels[small.stride * static_cast<size_t>(ty) +
                     static_cast<size_t>(tx) * static_cast<size_t>(channels) +
                     static_cast<size_t>(channel)] = static_cast<uint8_t>(sum / count);
      }
    }
  }
  return EncodeFile(small, FileFormat::Jpeg, 80, jpeg);
}

std::string EncodeFile(PageImage &image, FileFormat format, int32_t jpegQuality,
                       std::vector<uint8_t> &file) {
  const ToolkitBitmap bitmap = BitmapOf(image);
  switch (format) {
  case FileFormat::Png:
    return escl::EncodePage(bitmap, escl::DocumentFormat::Png, jpegQuality, file);
  case FileFormat::Jpeg:
    return escl::EncodePage(bitmap, escl::DocumentFormat::Jpeg, jpegQuality, file);
  case FileFormat::Tiff:
    return WriteTiff(image, file);
  case FileFormat::Pdf: {
    // EncodePdf takes a list of pages, so the page is copied into a list of one.
    std::vector<PageImage> one(1, image);
    return EncodePdf(one, jpegQuality, file);
  }
  }
  // Reached only by a value outside the enum.
  return "no such format";
}

std::string EncodePdf(std::vector<PageImage> &pages, int32_t jpegQuality,
                      std::vector<uint8_t> &file) {
  char *memory = nullptr;
  size_t size = 0;
  // The stream grows a buffer on the heap; memory and size can be relied on only once the stream
  // is flushed or closed.
  FILE *stream = open_memstream(&memory, &size);
  if (stream == nullptr) {
    return "no memory for the PDF file";
  }
  std::string problem;
  {
    // The inner block ends the document's life before the stream it was given is closed.
    isisscan::PdfDocument::Settings settings;
    settings.jpegQuality = jpegQuality;
    isisscan::PdfDocument document(settings, stream);
    for (PageImage &page : pages) {
      const ToolkitBitmap bitmap = BitmapOf(page);
      isisscan::Raster raster;
      problem = isisscan::RasterOf(bitmap, raster);
      if (problem.empty()) {
        problem = document.AddPage(raster);
      }
      if (!problem.empty()) {
        break;
      }
    }
    if (problem.empty()) {
      problem = document.Finish();
    }
  }
  // Closing flushes the last bytes and settles memory and size. An earlier problem is kept, as it
  // is nearer the cause.
  if (std::fclose(stream) != 0 && problem.empty()) {
    problem = "no memory for the PDF file";
  }
  if (problem.empty()) {
    file.assign(memory, memory + size);
  }
  // The buffer belongs to the caller of open_memstream, so it is freed after a failure too. In
  // that case file has not been touched.
  std::free(memory);
  return problem;
}

} // namespace web
