// The file formats isisscan writes itself from a page's pixels. Each writer
// writes the whole file into the stream given (CommitFile's temporary file)
// and returns "" or why it failed. A format this build has no library for
// answers FormatMissing's text.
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
std::string WritePng(const Raster &raster, FILE *out);

// JPEG (baseline, quality 1 to 100): bilevel pages become 8-bit grey.
std::string WriteJpeg(const Raster &raster, int32_t quality, FILE *out);

// Binary PNM: P4 for bilevel pages, P5 grey, P6 colour.
std::string WritePnm(const Raster &raster, FILE *out);

// A bilevel page encoded as CCITT Group 4 by libtiff's encoder, one strip,
// 1 is black, most significant bit first. "" on success.
std::string EncodeGroup4(const Raster &raster, std::vector<uint8_t> &encoded);

// A PDF document of one image page per page: bilevel pages as CCITT Group 4
// images, grey and colour pages Flate-compressed; each page's size is its
// pixels at its resolution.
class PdfDocument {
public:
  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument &) = delete;
  PdfDocument &operator=(const PdfDocument &) = delete;

  // "" when the page was added.
  std::string AddPage(const Raster &raster);
  // Writes the document with its pages so far.
  std::string Save(FILE *out);
  int32_t pages() const { return pages_; }

private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  int32_t pages_ = 0;
};

} // namespace isisscan

#endif
