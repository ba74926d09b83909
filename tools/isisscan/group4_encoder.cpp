// Group 4 data from libtiff's own encoder: the page is written as a
// one-strip TIFF into memory and its strip read back as stored.
#include <algorithm>
#include <cstring>

#include <tiffio.h>

#include "page_writers.h"

namespace isisscan {

namespace {

// A TIFF file in memory for libtiff's client I/O.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  uint64_t position = 0;
};

extern "C" tmsize_t MemoryRead(thandle_t handle, void *buffer, tmsize_t size) {
  auto *file = static_cast<MemoryFile *>(handle);
  // A seek may leave position past the end; left is then 0, read as end of file, where a plain
  // unsigned difference would wrap.
  const uint64_t left =
      file->bytes.size() > file->position ? file->bytes.size() - file->position : 0;
  const auto count = static_cast<size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(size)));
  std::memcpy(buffer, file->bytes.data() + file->position, count);
  file->position += count;
  return static_cast<tmsize_t>(count);
}

extern "C" tmsize_t MemoryWrite(thandle_t handle, void *buffer, tmsize_t size) {
  auto *file = static_cast<MemoryFile *>(handle);
  const auto count = static_cast<size_t>(size);
  // Grows the file only as far as needed; a write inside it overwrites, as when libtiff goes back
  // to patch an offset. With 8 bytes and position 10, writing 4 gives 14 bytes, 8 and 9 being
  // zero.
  if (file->bytes.size() < file->position + count) {
    file->bytes.resize(static_cast<size_t>(file->position) + count);
  }
  std::memcpy(file->bytes.data() + file->position, buffer, count);
  file->position += count;
  return size;
}

extern "C" toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto *file = static_cast<MemoryFile *>(handle);
  // SEEK_SET counts from 0. A negative offset arrives as a huge unsigned number, and the sum wraps
  // to the right place: 10 with -4 gives 6.
  uint64_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->bytes.size() : 0;
  file->position = base + offset;
  return file->position;
}

// Nothing to release: the MemoryFile belongs to EncodeGroup4 and outlives the TIFF handle, so its
// bytes can be opened again for reading.
extern "C" int MemoryClose(thandle_t) { return 0; }

extern "C" toff_t MemorySize(thandle_t handle) {
  return static_cast<MemoryFile *>(handle)->bytes.size();
}

// 0 means the file cannot be mapped, so libtiff reads through MemoryRead.
extern "C" int MemoryMap(thandle_t, void **, toff_t *) { return 0; }

extern "C" void MemoryUnmap(thandle_t, void *, toff_t) {}

TIFF *OpenMemory(MemoryFile &file, const char *mode) {
  // The writing pass leaves position elsewhere; the reading pass must start at the header.
  file.position = 0;
  return TIFFClientOpen("page", mode, &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                        MemorySize, MemoryMap, MemoryUnmap);
}

bool WriteStrip(MemoryFile &file, Raster &raster) {
  TIFF *tif = OpenMemory(file, "w");
  if (tif == nullptr) {
    return false;
  }
  // Rows per strip equal to the height puts the page in one strip, which ReadStrip insists on.
  // MINISWHITE makes a 1 bit black, as in the raster. The chain stops at the first field refused,
  // and no row is then written.
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(raster.width)) == 1 &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(raster.height)) == 1 &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) == 1 &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
            TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == 1 &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) == 1 &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(raster.height)) == 1;
  std::vector<uint8_t> row(raster.stride);
  for (int32_t y = 0; ok && y < raster.height; ++y) {
    const uint8_t *bits = raster.Row(y); // libtiff's encoder may change the row it is given
    std::copy(bits, bits + raster.stride, row.begin());
    ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  // Flushes the encoder's last data and stores the strip's byte count, which ReadStrip sizes its
  // buffer by.
  ok = ok && TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  return ok;
}

bool ReadStrip(MemoryFile &file, std::vector<uint8_t> &encoded) {
  TIFF *tif = OpenMemory(file, "r");
  if (tif == nullptr) {
    return false;
  }
  bool ok = TIFFNumberOfStrips(tif) == 1;
  if (ok) {
    toff_t *counts = nullptr;
    // The array belongs to libtiff and is valid only until TIFFClose.
    ok = TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 && counts != nullptr;
    if (ok) {
      encoded.resize(static_cast<size_t>(counts[0]));
      // The raw read copies the stored bytes without decoding them; a short read counts as
      // failure.
      ok = encoded.empty() ||
           TIFFReadRawStrip(tif, 0, encoded.data(), static_cast<tmsize_t>(encoded.size())) ==
               static_cast<tmsize_t>(encoded.size());
    }
  }
  TIFFClose(tif);
  return ok;
}

} // namespace

// The caller may use encoded only when the returned text is empty, as a failed read can leave it
// already resized.
std::string EncodeGroup4(Raster &raster, std::vector<uint8_t> &encoded) {
  if (raster.kind != Raster::Kind::Bilevel) {
    return "Group 4 takes bilevel pages only";
  }
  MemoryFile file;
  if (!WriteStrip(file, raster) || !ReadStrip(file, encoded)) {
    return "libtiff could not encode the page as Group 4";
  }
  return "";
}

} // namespace isisscan
