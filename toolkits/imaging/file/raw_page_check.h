// Internal: whether the bytes a raw page received are the page it announced.
// A scanner's compressed data is written as it comes; before the page is
// made part of its file, its strip is read back and decoded with libtiff, so
// that a page cut short, of another width or not in its compression at all
// is never kept.
#ifndef IMAGING_FILE_RAW_PAGE_CHECK_H
#define IMAGING_FILE_RAW_PAGE_CHECK_H

#include <stdint.h>

#include <tiffio.h>

#include <string>

// What FileRawBegin announced for the page.
struct RawPageShape {
  uint16_t compression = COMPRESSION_NONE;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
};

// Reads strip 0 of the page being written through tif back and checks it:
// an uncompressed strip holds exactly the page's bytes, a compressed one
// decodes to exactly its rows of its width, without a complaint of the
// decoder. IMG_OK, or IMG_ERR_BAD_PAGE_DATA with *reason saying what is
// wrong; IMG_ERR_WRITE_FAILED when the strip cannot be read back;
// IMG_ERR_NO_MEMORY.
int32_t CheckRawStrip(TIFF *tif, const RawPageShape &shape, std::string *reason);

#endif
