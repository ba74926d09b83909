// The file formats isisscan writes itself from a page's pixels, read a row
// at a time from the raster. Each writer writes the whole file into the
// stream given (CommitFile's temporary file) and returns "" or why it failed. A format this build
// has no library for answers FormatMissing's text.
#ifndef ISISSCAN_PAGE_WRITERS_H
#define ISISSCAN_PAGE_WRITERS_H

#include <cstdint>
#include <cstdio>
#include <map>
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

// A word that text recognition found on a page, its box in the page's
// pixels (left and top inclusive, right and bottom exclusive).
struct PageWord {
  std::string text; // UTF-8
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool lineEnd = true; // the last word of its line
};

struct PageText {
  std::vector<PageWord> words;
};

// A PDF document of one image page per page, written into out as the pages
// come: bilevel pages as CCITT Group 4 images, grey and colour pages as JPEG
// images of the quality given, or Flate-compressed when lossless; each
// page's size is its pixels at its resolution. A page may have a text layer
// under its image. Archival files carry the colour profile given and XMP
// metadata.
class PdfDocument {
public:
  struct Settings {
    int32_t jpegQuality = 90;
    bool lossless = false;
    bool archival = false;
    std::string colourProfile; // an ICC profile's bytes, for archival files
  };
  PdfDocument(const Settings &settings, FILE *out);
  ~PdfDocument();
  PdfDocument(const PdfDocument &) = delete;
  PdfDocument &operator=(const PdfDocument &) = delete;

  // Writes the page's image; *image (OUT) names it for AddPage. "" on
  // success.
  std::string AddImage(Raster &raster, int32_t *image);
  // Writes the page of an image written before, with its text when not
  // null. Pages come in the order of these calls.
  std::string AddPage(int32_t image, const PageText *text);
  // Both at once.
  std::string AddPage(Raster &raster, const PageText *text = nullptr);
  // Writes the page tree, the catalog, the cross-reference table and the
  // trailer; the document is then whole. The stream is not closed.
  std::string Finish();
  int32_t pages() const { return static_cast<int32_t>(pages_.size()); }

private:
  struct Image {
    uint32_t object = 0;
    int32_t width = 0;
    int32_t height = 0;
    double pointsWide = 0;
    double pointsHigh = 0;
  };
  std::string Start();
  bool Put(const void *bytes, size_t size);
  bool Put(const std::string &text);
  uint32_t NewObject();
  bool BeginObject(uint32_t object);
  bool WriteObject(uint32_t object, const std::string &body);
  bool WriteStream(uint32_t object, const std::string &dictionary, const void *bytes, size_t size);
  uint32_t TextFont();

  Settings settings_;
  FILE *out_;
  bool started_ = false;
  bool failed_ = false;
  uint64_t written_ = 0;
  std::vector<uint64_t> offsets_;   // of each object, by number; 0 is the free head
  std::vector<uint32_t> pages_;     // the pages' objects
  std::map<int32_t, Image> images_; // written, waiting for their page
  int32_t nextImage_ = 1;
  uint32_t font_ = 0; // the text layer's font, once written
};

} // namespace isisscan

#endif
