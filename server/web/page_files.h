// A job's pages as files: each page is kept as the PNG the scanner's job
// delivered, and decoded again into pixels when it leaves as a thumbnail, a
// PDF, a TIFF, a PNG or a JPEG file.
#ifndef WEB_PAGE_FILES_H
#define WEB_PAGE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "imaging_toolkit.h"

namespace web {

enum class FileFormat { Pdf, Tiff, Png, Jpeg };

// "pdf", "tiff", "png", "jpeg": false for any other word.
bool ParseFileFormat(const std::string &word, FileFormat &format);
const char *FileExtension(FileFormat format);
const char *FileMimeType(FileFormat format);

// A page's pixels in rows a toolkit bitmap can point at: bilevel 1 bit a
// pixel (1 is white), grey a byte a pixel, colour blue, green, red.
struct PageImage {
  enum class Kind { Bilevel, Grey, Colour };
  Kind kind = Kind::Grey;
  int32_t width = 0;
  int32_t height = 0;
  int32_t resolution = 0;
  size_t stride = 0;
  std::vector<uint8_t> pixels;
};

// Decodes a page's PNG; bilevel pages (black and white scans, stored as 1-bit
// grey) come back as 1 bit a pixel. "" on success.
std::string DecodePage(const std::vector<uint8_t> &png, int32_t resolution, bool bilevel,
                       PageImage &image);

// A bitmap over image's pixels (the image must outlive it).
ToolkitBitmap BitmapOf(PageImage &image);

// A JPEG of the page scaled down so that its longer side is at most longest
// pixels.
std::string Thumbnail(const PageImage &image, int32_t longest, std::vector<uint8_t> &jpeg);

// One page as a PNG, JPEG or TIFF file (TIFF: Group 4 for bilevel pages,
// Deflate otherwise).
std::string EncodeFile(PageImage &image, FileFormat format, int32_t jpegQuality,
                       std::vector<uint8_t> &file);

// The pages as one PDF document, in their order.
std::string EncodePdf(std::vector<PageImage> &pages, int32_t jpegQuality,
                      std::vector<uint8_t> &file);

} // namespace web

#endif
