#include "tiff_encoder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <tiffio.h>

namespace escl {

namespace {

bool Fields(TIFF *tif, const isisscan::Raster &raster) {
  using Kind = isisscan::Raster::Kind;
  const bool bilevel = raster.kind == Kind::Bilevel;
  const bool colour = raster.kind == Kind::Rgb;
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(raster.width)) == 1 &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(raster.height)) == 1 &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8) == 1 &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1) == 1 &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                         bilevel  ? PHOTOMETRIC_MINISWHITE
                         : colour ? PHOTOMETRIC_RGB
                                  : PHOTOMETRIC_MINISBLACK) == 1 &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION,
                         bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW) == 1;
  if (ok && !bilevel) {
    ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
  }
  // Group 4 data is one strip; the others in strips of about 8 KiB.
  const uint32_t rows =
      bilevel ? static_cast<uint32_t>(raster.height) : TIFFDefaultStripSize(tif, 0);
  ok = ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows) == 1;
  if (ok && raster.xResolution > 0 && raster.yResolution > 0) {
    ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(raster.xResolution)) == 1 &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(raster.yResolution)) == 1 &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1;
  }
  return ok;
}

bool Rows(TIFF *tif, isisscan::Raster &raster) {
  const bool colour = raster.kind == isisscan::Raster::Kind::Rgb;
  // libtiff's predictor changes the row it is given, and a row may be the
  // bitmap's own: each goes through a copy.
  std::vector<uint8_t> line(raster.stride);
  for (int32_t y = 0; y < raster.height; ++y) {
    const uint8_t *row = colour ? raster.RgbRow(y) : raster.Row(y);
    std::copy(row, row + raster.stride, line.begin());
    if (TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0) != 1) {
      return false;
    }
  }
  return true;
}

// The whole content of the file descriptor, from its start.
bool ReadAll(int fd, std::vector<uint8_t> &bytes) {
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0 || lseek(fd, 0, SEEK_SET) != 0) {
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

} // namespace

std::string EncodeTiff(isisscan::Raster &raster, std::vector<uint8_t> &encoded) {
  // libtiff writes through a descriptor, so the file is anonymous memory:
  // it has no name and never reaches a disk.
  const int fd = memfd_create("escl-page.tif", MFD_CLOEXEC);
  if (fd < 0) {
    return "no memory for the page's file";
  }
  // TIFFClose closes the descriptor it was given, so it gets its own copy.
  const int copy = dup(fd);
  TIFF *tif = copy >= 0 ? TIFFFdOpen(copy, "escl-page.tif", "w") : nullptr;
  if (tif == nullptr) {
    if (copy >= 0) {
      close(copy);
    }
    close(fd);
    return "libtiff did not open the page's file";
  }
  bool ok = Fields(tif, raster) && Rows(tif, raster) && TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  ok = ok && ReadAll(fd, encoded);
  close(fd);
  return ok ? "" : "libtiff did not write the page";
}

} // namespace escl
