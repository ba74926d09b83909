// File library: bitmaps saved as TIFF pages, and compressed scanner data
// streamed into the single strip of a TIFF page, through libtiff. Where the
// bytes go, and how a file stays whole, is page_file's business.
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "bitmap_storage.h"
#include "fault_injection.h"
#include "file_errors.h"
#include "imaging_access.h"
#include "imaging_test_control.h"
#include "imaging_toolkit.h"
#include "kernel_memory_count.h"
#include "large_blocks.h"
#include "page_file.h"
#include "pixel_runs.h"
#include "pixel_values.h"
#include "raw_page_check.h"
#include "swapped_rows.h"

namespace {

void SetResolution(TIFF *tif, int32_t xResolution, int32_t yResolution) {
  if (xResolution > 0 && yResolution > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(xResolution));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(yResolution));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
}

// A TIFF colour map of 2^bits entries; entries past those given are black.
struct ColourMap {
  std::vector<uint16_t> red, green, blue;
  explicit ColourMap(int32_t bits)
      : red(size_t{1} << bits), green(size_t{1} << bits), blue(size_t{1} << bits) {}
  void Set(size_t index, const uint8_t rgb[3]) {
    red[index] = static_cast<uint16_t>(rgb[0] * 257);
    green[index] = static_cast<uint16_t>(rgb[1] * 257);
    blue[index] = static_cast<uint16_t>(rgb[2] * 257);
  }
  void Write(TIFF *tif) {
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
};

// ---- FileSaveBitmap ------------------------------------------------------

struct SaveFormat {
  int32_t identifier;
  uint16_t compression;
  bool bilevelOnly;
};

constexpr SaveFormat saveFormats[] = {
    {FILE_FORMAT_TIFF, COMPRESSION_NONE, false},
    {FILE_FORMAT_TIFF_LZW, COMPRESSION_LZW, false},
    {FILE_FORMAT_TIFF_CCITT_RLE, COMPRESSION_CCITTRLE, true},
    {FILE_FORMAT_TIFF_CCITT_G3, COMPRESSION_CCITTFAX3, true},
    {FILE_FORMAT_TIFF_CCITT_G4, COMPRESSION_CCITTFAX4, true},
    {FILE_FORMAT_TIFF_CCITT_RLEW, COMPRESSION_CCITTRLEW, true},
};

const SaveFormat *FindSaveFormat(int32_t identifier) {
  for (const SaveFormat &format : saveFormats) {
    if (format.identifier == identifier) {
      return &format;
    }
  }
  return nullptr;
}

int Luminance(const uint8_t rgb[3]) { return 299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]; }

// How a bitmap's rows become TIFF rows so that the file shows the pixel
// colours the bitmap shows.
struct PageLayout {
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t bitsPerSample = 8;
  uint16_t samplesPerPixel = 1;
  uint8_t bilevelXor = 0; // 1-bit rows: bits turned so that 1 is black
  bool swapRedBlue = false;
  bool hasColourMap = false;
};

PageLayout LayoutOf(const ToolkitBitmap *bitmap, ColourMap *map) {
  PageLayout layout;
  uint8_t rgb0[3], rgb1[3];
  switch (bitmap->bitsPerPixel) {
  case 1:
    // Min-is-white, as bilevel documents are kept; value 1 turns black.
    ValueColour(bitmap, 0, rgb0);
    ValueColour(bitmap, 1, rgb1);
    layout.photometric = PHOTOMETRIC_MINISWHITE;
    layout.bitsPerSample = 1;
    layout.bilevelXor = Luminance(rgb1) > Luminance(rgb0) ? 0xFF : 0x00;
    break;
  case 24:
    layout.photometric = PHOTOMETRIC_RGB;
    layout.samplesPerPixel = 3;
    layout.swapRedBlue = true;
    break;
  default: // 3, 4 and 8 bits
    layout.bitsPerSample = bitmap->bitsPerPixel == 8 ? 8 : 4;
    if (bitmap->paletteCount > 0 || bitmap->bitsPerPixel == 3) {
      layout.photometric = PHOTOMETRIC_PALETTE;
      layout.hasColourMap = true;
      uint32_t values = bitmap->bitsPerPixel == 3 ? 8u : 1u << layout.bitsPerSample;
      for (uint32_t v = 0; v < values; ++v) {
        uint8_t rgb[3];
        ValueColour(bitmap, v, rgb);
        map->Set(v, rgb);
      }
    }
    break;
  }
  return layout;
}

// True when the bitmap's rows are the TIFF rows as they stand.
bool RowsAsStored(const ToolkitBitmap *bitmap, const PageLayout &layout) {
  return !layout.swapRedBlue && layout.bilevelXor == 0 &&
         !(bitmap->bitsPerPixel == 1 && bitmap->width % 8 != 0);
}

// Rows first to first + rows - 1 of the bitmap as TIFF rows, into out. Rows
// are not padded, so a run of them is one run of pixels or bytes.
void TiffRows(const ToolkitBitmap *bitmap, const PageLayout &layout, uint32_t first, uint32_t rows,
              uint8_t *out) {
  const size_t stride = static_cast<size_t>(bitmap->stride);
  const uint8_t *in = bitmap->data + first * stride;
  if (layout.swapRedBlue) {
    ReadRowsSwapped(bitmap, static_cast<int32_t>(first), static_cast<int32_t>(rows), out);
    return;
  }
  XorBytes(in, out, stride * rows, layout.bilevelXor);
  if (bitmap->bitsPerPixel == 1 && bitmap->width % 8 != 0) {
    const auto keep = static_cast<uint8_t>(0xFF << (8 - bitmap->width % 8));
    for (uint32_t r = 1; r <= rows; ++r) {
      out[r * stride - 1] &= keep;
    }
  }
}

// Strips of about this many bytes: few enough writes that the system's cost
// per call does not show, small enough for the turned rows of one strip to
// stay in the processor's cache. A smaller page is one strip.
constexpr uint64_t kStripBytes = uint64_t(1) << 20;

uint32_t RowsPerStrip(uint64_t rowBytes, uint32_t height) {
  const uint64_t rows = rowBytes == 0 ? height : std::max<uint64_t>(1, kStripBytes / rowBytes);
  return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint32_t>(height, 1), rows));
}

// The strip buffer of the last page written, kept for the next: a fresh
// one of about 1 MiB would be mapped anew by the system, a memory page at a
// time as it is first written, on every page.
class StripBuffer {
public:
  explicit StripBuffer(size_t size) {
    {
      std::lock_guard<std::mutex> guard(spareLock);
      if (spareSize >= size) {
        bytes_ = spare;
        size_ = spareSize;
        spare = nullptr;
        spareSize = 0;
      }
    }
    if (bytes_ == nullptr) {
      bytes_ = static_cast<uint8_t *>(MapLargeBlock(size));
      size_ = bytes_ == nullptr ? 0 : size;
    }
  }
  ~StripBuffer() {
    uint8_t *unused = bytes_;
    size_t unusedSize = size_;
    {
      std::lock_guard<std::mutex> guard(spareLock);
      if (size_ > spareSize) {
        std::swap(unused, spare);
        std::swap(unusedSize, spareSize);
      }
    }
    UnmapLargeBlock(unused, unusedSize);
  }
  StripBuffer(const StripBuffer &) = delete;
  StripBuffer &operator=(const StripBuffer &) = delete;
  // Null when there was no memory for it.
  uint8_t *get() const { return bytes_; }

private:
  static std::mutex spareLock;
  static uint8_t *spare;
  static size_t spareSize;
  uint8_t *bytes_ = nullptr;
  size_t size_ = 0;
};

std::mutex StripBuffer::spareLock;
uint8_t *StripBuffer::spare = nullptr;
size_t StripBuffer::spareSize = 0;

// Uncompressed and LZW pages are written a strip at a time, one write to
// the file each: straight from the bitmap when its rows need no change
// (libtiff appends an uncompressed strip to the file as it stands and
// only reads the rows it encodes), else through one strip of turned rows.
int32_t WriteStrips(TIFF *tif, const ToolkitBitmap *bitmap, const PageLayout &layout,
                    uint32_t rowsPerStrip) {
  const size_t stride = static_cast<size_t>(bitmap->stride);
  const bool asStored = RowsAsStored(bitmap, layout);
  std::optional<StripBuffer> strip;
  if (!asStored) {
    strip.emplace(stride * rowsPerStrip);
    if (strip->get() == nullptr) {
      return IMG_ERR_NO_MEMORY;
    }
  }
  const uint32_t height = static_cast<uint32_t>(bitmap->height);
  for (uint32_t first = 0, index = 0; first < height; first += rowsPerStrip, ++index) {
    const uint32_t rows = height - first < rowsPerStrip ? height - first : rowsPerStrip;
    uint8_t *bytes = bitmap->data + first * stride;
    // Rows stored swapped hold the file's red, green, blue as they stand.
    if (!asStored && !(layout.swapRedBlue && RowsAreSwapped(bitmap, static_cast<int32_t>(first),
                                                            static_cast<int32_t>(rows)))) {
      TiffRows(bitmap, layout, first, rows, strip->get());
      bytes = strip->get();
    }
    const tmsize_t size = static_cast<tmsize_t>(rows * stride);
    if (TIFFWriteEncodedStrip(tif, index, bytes, size) != size) {
      return IMG_ERR_WRITE_FAILED;
    }
  }
  return IMG_OK;
}

int32_t WriteBitmapPage(TIFF *tif, const ToolkitBitmap *bitmap, const SaveFormat &format) {
  ColourMap map(bitmap->bitsPerPixel == 8 ? 8 : 4);
  PageLayout layout = LayoutOf(bitmap, &map);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(bitmap->width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bitmap->height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, format.compression);
  if (format.compression == COMPRESSION_CCITTFAX3) {
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0u);
  }
  if (layout.hasColourMap) {
    map.Write(tif);
  }
  SetResolution(tif, bitmap->xResolution, bitmap->yResolution);
  const bool byStrips =
      (format.compression == COMPRESSION_NONE || format.compression == COMPRESSION_LZW) &&
      TIFFScanlineSize64(tif) == static_cast<uint64_t>(bitmap->stride);
  if (byStrips) {
    const uint32_t rowsPerStrip =
        RowsPerStrip(static_cast<uint64_t>(bitmap->stride), static_cast<uint32_t>(bitmap->height));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    return WriteStrips(tif, bitmap, layout, rowsPerStrip);
  }
  // libtiff decodes word-aligned CCITT RLE only one row to a strip.
  uint32_t rowsPerStrip =
      format.compression == COMPRESSION_CCITTRLEW ? 1u : TIFFDefaultStripSize(tif, 0);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  std::vector<uint8_t> row(static_cast<size_t>(bitmap->stride));
  for (int32_t y = 0; y < bitmap->height; ++y) {
    TiffRows(bitmap, layout, static_cast<uint32_t>(y), 1, row.data());
    if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) {
      return IMG_ERR_WRITE_FAILED;
    }
  }
  return IMG_OK;
}

// ---- Raw output ----------------------------------------------------------

struct RawOutput {
  PageFile *file = nullptr; // null once the page is given up
  std::string name;
  RawPageShape shape; // what the page's data must decode to
  int64_t bytesWritten = 0;
  int32_t failure = IMG_OK; // once a write failed: its code, and the file is closed
};

std::mutex rawLock;
FileRawHandle lastRawHandle = 0;

std::map<FileRawHandle, std::unique_ptr<RawOutput>> &RawOutputs() {
  static std::map<FileRawHandle, std::unique_ptr<RawOutput>> outputs;
  return outputs;
}

// Gives up the page: the file is closed without it and the output no longer
// counts as outstanding; its handle answers with code until it is ended.
void FailRawOutput(RawOutput *output, int32_t code) {
  AbandonPage(output->file);
  output->file = nullptr;
  CountBlock(-1);
  output->failure = code;
}

struct RawCompression {
  int32_t compression;
  bool bilevelOnly;
};

constexpr RawCompression rawCompressions[] = {
    {COMPRESSION_NONE, false},     {COMPRESSION_CCITTRLE, true}, {COMPRESSION_CCITTFAX3, true},
    {COMPRESSION_CCITTFAX4, true}, {COMPRESSION_LZW, false},     {COMPRESSION_CCITTRLEW, true},
    {COMPRESSION_PACKBITS, false},
};

const RawCompression *FindRawCompression(int32_t compression) {
  for (const RawCompression &c : rawCompressions) {
    if (c.compression == compression) {
      return &c;
    }
  }
  return nullptr;
}

} // namespace

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileSaveBitmap(
    const char *fileName, ToolkitBitmap *bitmap, int32_t format, int32_t bitsPerPixel, int32_t mode,
    int32_t flag, int32_t reserved1, int32_t reserved2, int32_t reserved3) {
  (void)reserved1;
  (void)reserved2;
  (void)reserved3;
  int32_t code;
  if (FaultFires("FileSaveBitmap", &code)) {
    return code;
  }
  if (fileName == nullptr || fileName[0] == '\0' || !OwnsStorage(bitmap) || mode != 2 ||
      (flag != 0 && flag != FILE_SAVE_APPEND)) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (bitsPerPixel != 0 && StoredDepth(bitsPerPixel) != bitmap->bitsPerPixel) {
    return IMG_ERR_BAD_DEPTH;
  }
  const SaveFormat *saveFormat = FindSaveFormat(format);
  if (saveFormat == nullptr || (saveFormat->bilevelOnly && bitmap->bitsPerPixel != 1)) {
    return IMG_ERR_BAD_FORMAT;
  }
  if (bitmap->width == 0 || bitmap->height == 0) {
    return IMG_ERR_BAD_GEOMETRY;
  }
  // An uncompressed page's size is known before a byte is written.
  const uint64_t pageBytes = saveFormat->compression == COMPRESSION_NONE
                                 ? uint64_t(bitmap->stride) * uint64_t(bitmap->height)
                                 : 0;
  PageFile *file = nullptr;
  const SaveFormat &chosen = *saveFormat;
  const PageMeasure measure = [bitmap, &chosen](TIFF *tif) {
    return WriteBitmapPage(tif, bitmap, chosen) == IMG_OK && TIFFWriteDirectory(tif) == 1;
  };
  int32_t result = OpenPageFile(fileName, flag == FILE_SAVE_APPEND, pageBytes, measure, &file);
  if (result != IMG_OK) {
    return result;
  }
  if (WriteBitmapPage(PageTiff(file), bitmap, *saveFormat) != IMG_OK) {
    result = PageWriteFailure(file);
    AbandonPage(file);
    return result;
  }
  return CommitPage(file);
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL
FileRawBegin(FileRawHandle *handle, const char *fileName, int32_t compression, int32_t planarConfig,
             int32_t photometricFlag, int32_t width, int32_t height, int32_t bitsPerPixel,
             const uint8_t *palette, int32_t paletteCount, int32_t xResolution, int32_t yResolution,
             int32_t singleFile, int32_t reserved) {
  (void)reserved;
  int32_t code;
  if (FaultFires("FileRawBegin", &code)) {
    return code;
  }
  if (handle == nullptr) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  *handle = 0;
  int32_t depth = StoredDepth(bitsPerPixel);
  if (fileName == nullptr || fileName[0] == '\0' ||
      (photometricFlag != 0 && photometricFlag != 1) || paletteCount < 0 ||
      (palette == nullptr && paletteCount > 0)) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (depth == 0) {
    return IMG_ERR_BAD_DEPTH;
  }
  if (depth == 24 && planarConfig != PLANARCONFIG_CONTIG) {
    return IMG_ERR_BAD_ARGUMENT; // one strip holds one chunky page only
  }
  bool colourMapped = (depth == 3 || depth == 4) && paletteCount > 0;
  if (colourMapped && paletteCount > (1 << depth)) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  const RawCompression *rawCompression = FindRawCompression(compression);
  if (rawCompression == nullptr || !TIFFIsCODECConfigured(static_cast<uint16_t>(compression)) ||
      (rawCompression->bilevelOnly && depth != 1)) {
    return IMG_ERR_BAD_FORMAT;
  }
  if (width <= 0 || height <= 0) {
    return IMG_ERR_BAD_GEOMETRY;
  }

  auto output = std::make_unique<RawOutput>();
  int32_t result = OpenPageFile(fileName, singleFile != 0, 0, PageMeasure(), &output->file);
  if (result != IMG_OK) {
    return result;
  }
  output->name = fileName;
  TIFF *tif = PageTiff(output->file);
  uint16_t bitsPerSample = depth == 24 ? 8 : depth == 3 ? 4 : static_cast<uint16_t>(depth);
  output->shape = RawPageShape{static_cast<uint16_t>(compression), static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height), bitsPerSample,
                               static_cast<uint16_t>(depth == 24 ? 3 : 1)};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(depth == 24 ? 3 : 1));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression));
  if (compression == COMPRESSION_CCITTFAX3) {
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0u);
  }
  if (depth == 24) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  } else if (colourMapped) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    ColourMap map(bitsPerSample);
    for (int32_t i = 0; i < paletteCount; ++i) {
      const uint8_t *entry = palette + static_cast<size_t>(i) * 4; // blue, green, red
      const uint8_t rgb[3] = {entry[2], entry[1], entry[0]};
      map.Set(static_cast<size_t>(i), rgb);
    }
    map.Write(tif);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 photometricFlag == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
  }
  SetResolution(tif, xResolution, yResolution);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));

  std::lock_guard<std::mutex> guard(rawLock);
  FileRawHandle id = ++lastRawHandle;
  RawOutputs()[id] = std::move(output);
  CountBlock(1);
  *handle = id;
  return IMG_OK;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileRawWrite(FileRawHandle handle,
                                                            const uint8_t *bytes,
                                                            int32_t byteCount) {
  std::lock_guard<std::mutex> guard(rawLock);
  auto found = RawOutputs().find(handle);
  RawOutput *output = found == RawOutputs().end() ? nullptr : found->second.get();
  int32_t code;
  if (FaultFires("FileRawWrite", &code)) {
    // Fails as a real write would: the page is abandoned.
    if (output != nullptr && output->failure == IMG_OK) {
      FailRawOutput(output, code);
    }
    return code;
  }
  if (output == nullptr) {
    return IMG_ERR_NOT_BEGUN;
  }
  if (output->failure != IMG_OK) {
    return output->failure; // the page is lost: nothing more is written
  }
  if (byteCount < 0 || (bytes == nullptr && byteCount > 0)) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (byteCount == 0) {
    return IMG_OK;
  }
  // Every piece goes on the end of strip 0.
  if (TIFFWriteRawStrip(PageTiff(output->file), 0, const_cast<uint8_t *>(bytes), byteCount) !=
      byteCount) {
    const int32_t failure = PageWriteFailure(output->file, uint64_t(byteCount));
    FailRawOutput(output, failure);
    return failure;
  }
  output->bytesWritten += byteCount;
  return IMG_OK;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileRawAbort(FileRawHandle handle) {
  std::lock_guard<std::mutex> guard(rawLock);
  auto found = RawOutputs().find(handle);
  if (found == RawOutputs().end()) {
    return IMG_ERR_NOT_BEGUN;
  }
  RawOutput *output = found->second.get();
  if (output->failure == IMG_OK) {
    FailRawOutput(output, IMG_ERR_WRITE_FAILED);
  }
  RawOutputs().erase(found);
  return IMG_OK;
}

extern "C" IMAGING_EXTERN void IMAGING_CALL ImagingNextRawHandle(FileRawHandle handle) {
  std::lock_guard<std::mutex> guard(rawLock);
  lastRawHandle = handle - 1; // FileRawBegin hands out the one after the last
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileRawEnd(FileRawHandle handle) {
  int32_t code;
  const bool injected = FaultFires("FileRawEnd", &code);
  // The handle is forgotten at once; the page is checked and written
  // without holding up other threads' raw outputs.
  std::unique_ptr<RawOutput> output;
  {
    std::lock_guard<std::mutex> guard(rawLock);
    auto found = RawOutputs().find(handle);
    if (found == RawOutputs().end()) {
      return injected ? code : IMG_ERR_NOT_BEGUN;
    }
    output = std::move(found->second);
    RawOutputs().erase(found);
  }
  int32_t result = output->failure;
  if (injected) {
    // Ends like a real failure to finish: the page is given up.
    if (result == IMG_OK) {
      FailRawOutput(output.get(), code);
    }
    return code;
  }
  if (result != IMG_OK) {
    return result;
  }
  if (output->bytesWritten == 0) {
    SetFileError("cannot write", output->name, "the page received no data");
    FailRawOutput(output.get(), IMG_ERR_WRITE_FAILED); // a page without data would be unreadable
    return IMG_ERR_WRITE_FAILED;
  }
  // A page whose data is not the page it announced is never kept.
  std::string reason;
  result = CheckRawStrip(PageTiff(output->file), output->shape, &reason);
  if (result != IMG_OK) {
    SetFileError("cannot write", output->name, "the page is not whole: " + reason);
    FailRawOutput(output.get(), result);
    return result;
  }
  result = CommitPage(output->file);
  output->file = nullptr;
  CountBlock(-1);
  return result;
}
