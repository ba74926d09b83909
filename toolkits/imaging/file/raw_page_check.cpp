// A raw page's strip, read back from its file and decoded row by row by
// libtiff from a one-page TIFF made in memory. libtiff's CCITT decoders
// carry on past a short or damaged strip (white rows, a warning), so any
// complaint of the decoder counts as a failed page, as does a row it cannot
// give. LZW and PackBits have no rows of their own: data of wider or more
// rows decodes without a complaint, and shows in a row past the page.
#include "raw_page_check.h"

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging_toolkit.h"

// The widest compressed page that is decoded to be checked.
constexpr uint32_t kMaxDecodedWidth = uint32_t(1) << 20;

namespace {

// The most a checked page may decode to, as much as the library holds of
// an uncompressed page, and the most a row of it may be: a few bytes of
// CCITT data can announce any size, and decoding costs what the rows do.
constexpr uint64_t kLargestDecodedPage = INT32_MAX;
constexpr uint64_t kLargestDecodedRow = uint64_t(64) << 20;

// A TIFF file held in memory, for libtiff's client procedures.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  uint64_t position = 0;
};

tmsize_t MemoryRead(thandle_t handle, void *buffer, tmsize_t size) {
  auto *file = static_cast<MemoryFile *>(handle);
  const uint64_t left =
      file->position < file->bytes.size() ? file->bytes.size() - file->position : 0;
  const size_t count = size_t(std::min<uint64_t>(left, uint64_t(size)));
  std::memcpy(buffer, file->bytes.data() + file->position, count);
  file->position += count;
  return tmsize_t(count);
}

tmsize_t MemoryWrite(thandle_t handle, void *buffer, tmsize_t size) {
  auto *file = static_cast<MemoryFile *>(handle);
  const uint64_t end = file->position + uint64_t(size);
  if (end > file->bytes.max_size()) {
    return -1; // past what memory holds (a 32-bit build)
  }
  try {
    if (end > file->bytes.size()) {
      file->bytes.resize(size_t(end));
    }
  } catch (const std::bad_alloc &) {
    return -1;
  }
  std::memcpy(file->bytes.data() + file->position, buffer, size_t(size));
  file->position = end;
  return size;
}

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto *file = static_cast<MemoryFile *>(handle);
  const uint64_t base = whence == SEEK_CUR   ? file->position
                        : whence == SEEK_END ? file->bytes.size()
                                             : 0;
  file->position = base + offset;
  return file->position;
}

int MemoryClose(thandle_t) { return 0; }

toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile *>(handle)->bytes.size(); }

// Mapped, so that the reader decodes the strip where it lies.
int MemoryMap(thandle_t handle, void **base, toff_t *size) {
  auto *file = static_cast<MemoryFile *>(handle);
  *base = file->bytes.data();
  *size = file->bytes.size();
  return 1;
}

void MemoryUnmap(thandle_t, void *, toff_t) {}

// libtiff's errors and warnings about the page: the first one is kept as
// the reason.
struct Complaints {
  bool any = false;
  char first[256] = "";
};

int Complain(TIFF *, void *data, const char *, const char *format, va_list arguments) {
  auto *complaints = static_cast<Complaints *>(data);
  if (!complaints->any) {
    vsnprintf(complaints->first, sizeof(complaints->first), format, arguments);
  }
  complaints->any = true;
  return 1;
}

TIFF *OpenMemory(MemoryFile *file, const char *mode, Complaints *complaints) {
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    return nullptr;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, Complain, complaints);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Complain, complaints);
  TIFF *tif = TIFFClientOpenExt("raw page", mode, file, MemoryRead, MemoryWrite, MemorySeek,
                                MemoryClose, MemorySize, MemoryMap, MemoryUnmap, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

// The page's strip 0 as its file holds it so far. The channel's position
// is put back, so that libtiff goes on writing where it was.
int32_t ReadStripBack(TIFF *tif, std::vector<uint8_t> *strip) {
  const uint64_t offset = TIFFGetStrileOffset(tif, 0);
  const uint64_t count = TIFFGetStrileByteCount(tif, 0);
  try {
    strip->resize(size_t(count));
  } catch (const std::bad_alloc &) {
    return IMG_ERR_NO_MEMORY;
  }
  thandle_t channel = TIFFClientdata(tif);
  TIFFSeekProc seek = TIFFGetSeekProc(tif);
  TIFFReadWriteProc read = TIFFGetReadProc(tif);
  const toff_t before = seek(channel, 0, SEEK_CUR);
  bool whole = seek(channel, offset, SEEK_SET) == offset;
  constexpr uint64_t kPiece = uint64_t(1) << 30;
  for (uint64_t at = 0; whole && at < count;) {
    const tmsize_t got = read(channel, strip->data() + at, tmsize_t(std::min(kPiece, count - at)));
    whole = got > 0;
    at += whole ? uint64_t(got) : 0;
  }
  seek(channel, before, SEEK_SET);
  return whole ? IMG_OK : IMG_ERR_WRITE_FAILED;
}

std::string Rows(const RawPageShape &shape) {
  return std::to_string(shape.height) + " rows of " + std::to_string(shape.width) + " pixels";
}

// The strip as a one-page TIFF in memory, with the fields decoding needs,
// announcing one row more than the page: the row past the page must not
// decode, or the strip holds more than the page.
bool MakePage(const std::vector<uint8_t> &strip, const RawPageShape &shape, MemoryFile *file) {
  Complaints ignored;
  TIFF *tif = OpenMemory(file, "w", &ignored);
  if (tif == nullptr) {
    return false;
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, shape.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, shape.height + 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, shape.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, shape.samplesPerPixel);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               shape.samplesPerPixel == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, shape.compression);
  if (shape.compression == COMPRESSION_CCITTFAX3) {
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0u); // as FileRawBegin writes the page
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, shape.height + 1);
  const auto size = tmsize_t(strip.size());
  const bool made = TIFFWriteRawStrip(tif, 0, const_cast<uint8_t *>(strip.data()), size) == size &&
                    TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  return made;
}

// Every row of the page decoded in turn, then the one past it: IMG_OK when
// the page's rows came without a complaint and nothing came after them.
int32_t DecodeRows(const std::vector<uint8_t> &strip, const RawPageShape &shape,
                   std::string *reason) {
  MemoryFile file;
  if (shape.height == UINT32_MAX || !MakePage(strip, shape, &file)) {
    return IMG_ERR_NO_MEMORY;
  }
  file.position = 0;
  Complaints complaints;
  TIFF *tif = OpenMemory(&file, "r", &complaints);
  if (tif == nullptr) {
    *reason = "it cannot be read back";
    return IMG_ERR_BAD_PAGE_DATA;
  }
  std::vector<uint8_t> row;
  try {
    row.resize(size_t(TIFFScanlineSize64(tif)));
  } catch (const std::bad_alloc &) {
    TIFFClose(tif);
    return IMG_ERR_NO_MEMORY;
  }
  uint32_t rows = 0;
  while (rows < shape.height && !complaints.any &&
         TIFFReadScanline(tif, row.data(), rows, 0) == 1) {
    ++rows;
  }
  const bool whole = rows == shape.height && !complaints.any;
  const bool more = whole && TIFFReadScanline(tif, row.data(), rows, 0) == 1 && !complaints.any;
  TIFFClose(tif);
  if (whole && !more) {
    return IMG_OK;
  }
  *reason = more ? "its data holds more than its " + Rows(shape)
                 : "its data does not decode to its " + Rows(shape) + " (" + complaints.first + ")";
  return IMG_ERR_BAD_PAGE_DATA;
}

} // namespace

int32_t CheckRawStrip(TIFF *tif, const RawPageShape &shape, std::string *reason) {
  const uint64_t rowBytes =
      (uint64_t(shape.width) * shape.bitsPerSample * shape.samplesPerPixel + 7) / 8;
  if (shape.compression == COMPRESSION_NONE) {
    // Nothing to decode: the rows are the bytes.
    const uint64_t expected = rowBytes * shape.height;
    const uint64_t received = TIFFGetStrileByteCount(tif, 0);
    if (received == expected) {
      return IMG_OK;
    }
    *reason = "it received " + std::to_string(received) + " bytes, not the " +
              std::to_string(expected) + " of its " + Rows(shape);
    return IMG_ERR_BAD_PAGE_DATA;
  }
  if (shape.compression == COMPRESSION_CCITTRLEW) {
    // libtiff's decoder loses the word alignment of such rows within one
    // strip, so these pages are held to what every row takes at least: one
    // word.
    const uint64_t received = TIFFGetStrileByteCount(tif, 0);
    if (received >= uint64_t(shape.height) * 2) {
      return IMG_OK;
    }
    *reason = "its " + std::to_string(received) + " bytes cannot hold its " + Rows(shape);
    return IMG_ERR_BAD_PAGE_DATA;
  }
  // The decoders take memory in proportion to the width and the rows: a page
  // wider than any scanner makes (a million pixels is 87 inches at 12,000
  // dpi), or larger than a page this library holds, is not decoded but
  // refused, so that a driver's absurd geometry cannot take the memory.
  if (shape.width > kMaxDecodedWidth || rowBytes > kLargestDecodedRow ||
      rowBytes * shape.height > kLargestDecodedPage) {
    *reason = "its " + Rows(shape) + " are more than a page this library holds can be";
    return IMG_ERR_BAD_PAGE_DATA;
  }
  std::vector<uint8_t> strip;
  const int32_t read = ReadStripBack(tif, &strip);
  if (read != IMG_OK) {
    *reason = "its data cannot be read back";
    return read;
  }
  return DecodeRows(strip, shape, reason);
}
