// The file formats isisscan writes itself from a page's pixels, read a row
// at a time from the raster. Each writer writes the whole file into the
// stream given (CommitFile's temporary file) and returns "" or why it failed. A format this build
// has no library for answers FormatMissing's text.
#ifndef ISISSCAN_PAGE_WRITERS_H
#define ISISSCAN_PAGE_WRITERS_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "page_raster.h"

namespace isisscan {

// PNG: bilevel pages 1 bit grey, grey 8 bits, colour 8 bits a channel; the
// resolution in the pHYs chunk.
std::string WritePng(Raster &raster, FILE *out);

// JPEG (baseline, quality 1 to 100): bilevel pages become 8-bit grey.
std::string WriteJpeg(Raster &raster, int32_t quality, FILE *out);

// The same JPEG data into memory.
std::string EncodeJpeg(Raster &raster, int32_t quality, std::vector<uint8_t> &encoded);

// Binary PNM: P4 for bilevel pages, P5 grey, P6 colour.
std::string WritePnm(Raster &raster, FILE *out);

// A bilevel page encoded as CCITT Group 4 by libtiff's encoder, one strip,
// 1 is black, most significant bit first. "" on success.
std::string EncodeGroup4(Raster &raster, std::vector<uint8_t> &encoded);

// A PDF document of one image page per page: bilevel pages as CCITT Group 4
// images, grey and colour pages as JPEG images of the quality given, or
// Flate-compressed when lossless; each page's size is its pixels at its
// resolution.
class PdfDocument {
public:
  struct Settings {
    int32_t jpegQuality = 90;
    bool lossless = false;
  };
  explicit PdfDocument(const Settings &settings);
  ~PdfDocument();
  PdfDocument(const PdfDocument &) = delete;
  PdfDocument &operator=(const PdfDocument &) = delete;

  // "" when the page was added.
  std::string AddPage(Raster &raster);
  // Writes the document with its pages so far.
  std::string Save(FILE *out);
  int32_t pages() const { return pages_; }

private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  Settings settings_;
  int32_t pages_ = 0;
};

} // namespace isisscan

#endif
