// Readers of bitmaps for applications and tests, result code texts, and the
// promise that every result is reported.
#include <string.h>

#include "bitmap_storage.h"
#include "imaging_access.h"
#include "pixel_values.h"
#include "swapped_rows.h"

namespace {

// Reads the record without a null test, so callers run OwnsStorage first. In a 10 by 5 bitmap, x 9
// with y 4 is inside and x 10 is not; a bitmap of zero width has no pixel inside.
bool InsideBitmap(const ToolkitBitmap *bitmap, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < bitmap->width && y < bitmap->height;
}

} // namespace

// Clips the request to the stride and still returns IMG_OK, unlike KernelPutBitmapRow, which
// reports a longer row. At a stride of 30, a byteCount of 64 reads 30 bytes and one of 12 reads
// 12.
extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelGetBitmapRow(const ToolkitBitmap *bitmap,
                                                                  int32_t rowIndex, uint8_t *buffer,
                                                                  int32_t byteCount) {
  if (!OwnsStorage(bitmap) || (buffer == nullptr && byteCount > 0) || byteCount < 0) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (rowIndex < 0 || rowIndex >= bitmap->height) {
    return IMG_ERR_BAD_GEOMETRY;
  }
  int32_t copied = byteCount < bitmap->stride ? byteCount : bitmap->stride;
  // Reached with a byteCount of 0, where buffer may be null, or with a zero stride.
  if (copied == 0) {
    return IMG_OK;
  }
  // A 24-bit row may be stored with red and blue exchanged, so a plain copy from data could give
  // the wrong order.
  ReadRowAsShown(bitmap, rowIndex, buffer, static_cast<size_t>(copied));
  return IMG_OK;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelGetBitmapPixel(const ToolkitBitmap *bitmap,
                                                                    int32_t x, int32_t y,
                                                                    uint32_t *value) {
  // OwnsStorage also rejects a null record, so the steps below may dereference it.
  if (!OwnsStorage(bitmap) || value == nullptr) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (!InsideBitmap(bitmap, x, y)) {
    return IMG_ERR_BAD_GEOMETRY;
  }
  *value = PixelValue(bitmap, x, y);
  return IMG_OK;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelGetBitmapColour(const ToolkitBitmap *bitmap,
                                                                     int32_t x, int32_t y,
                                                                     uint8_t rgb[3]) {
  if (!OwnsStorage(bitmap) || rgb == nullptr) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (!InsideBitmap(bitmap, x, y)) {
    return IMG_ERR_BAD_GEOMETRY;
  }
  ValueColour(bitmap, PixelValue(bitmap, x, y), rgb);
  return IMG_OK;
}

// Reads the record alone. KernelFreeBitmap leaves these fields as they were, so a non-zero size
// does not prove that storage is still there; KernelBitmapHasStorage tells that.
extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelGetBitmapGeometry(const ToolkitBitmap *bitmap,
                                                                       int32_t *width,
                                                                       int32_t *height,
                                                                       int32_t *bitsPerPixel,
                                                                       int32_t *stride) {
  if (bitmap == nullptr) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (width != nullptr) {
    *width = bitmap->width;
  }
  if (height != nullptr) {
    *height = bitmap->height;
  }
  if (bitsPerPixel != nullptr) {
    *bitsPerPixel = bitmap->bitsPerPixel;
  }
  if (stride != nullptr) {
    *stride = bitmap->stride;
  }
  return IMG_OK;
}

// MakeBitmap sets both values to 0, so a newly created bitmap reports 0 until its record is given
// others.
extern "C" IMAGING_EXTERN int32_t IMAGING_CALL
KernelGetBitmapResolution(const ToolkitBitmap *bitmap, int32_t *xResolution, int32_t *yResolution) {
  if (bitmap == nullptr) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (xResolution != nullptr) {
    *xResolution = bitmap->xResolution;
  }
  if (yResolution != nullptr) {
    *yResolution = bitmap->yResolution;
  }
  return IMG_OK;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelGetBitmapPalette(const ToolkitBitmap *bitmap,
                                                                      int32_t first, int32_t count,
                                                                      uint8_t *entries,
                                                                      int32_t *entryCount) {
  // The count comes from the caller's record and bounds the copy below, so one outside the palette
  // array is refused before use.
  if (bitmap == nullptr || first < 0 || count < 0 || (entries == nullptr && count > 0) ||
      bitmap->paletteCount < 0 || bitmap->paletteCount > TOOLKIT_MAX_PALETTE) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  // Subtracting avoids the overflow that first + count could cause. With 16 entries, first 10
  // takes a count of 6 but not 7, and first 16 takes only 0.
  if (first > bitmap->paletteCount || count > bitmap->paletteCount - first) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (count > 0) {
    memcpy(entries, bitmap->palette + static_cast<size_t>(first) * 4,
           static_cast<size_t>(count) * 4);
  }
  // This is the size of the whole palette, not the number copied: a call with first 0, count 0 and
  // null entries asks for it. A refused call leaves it unwritten.
  if (entryCount != nullptr) {
    *entryCount = bitmap->paletteCount;
  }
  return IMG_OK;
}

// The ownership flag alone is not enough: the data address must also be registered as live, since
// a copy of the record may have freed it.
extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelBitmapHasStorage(const ToolkitBitmap *bitmap) {
  return OwnsStorage(bitmap) ? 1 : 0;
}

// The code list expands to one case per code, each returning a string literal that the caller must
// not free. Two codes of equal value would not compile.
extern "C" IMAGING_EXTERN const char *IMAGING_CALL ImagingResultName(int32_t code) {
  switch (code) {
#define IMAGING_RESULT_NAME(name, value, text)                                                     \
  case value:                                                                                      \
    return #name;
    IMAGING_ERROR_CODES(IMAGING_RESULT_NAME)
#undef IMAGING_RESULT_NAME
  default:
    return "IMG_UNKNOWN";
  }
}

// Expands the same list as ImagingResultName, so a code added there gains its name and text
// together.
extern "C" IMAGING_EXTERN const char *IMAGING_CALL ImagingResultText(int32_t code) {
  switch (code) {
#define IMAGING_RESULT_TEXT(name, value, text)                                                     \
  case value:                                                                                      \
    return text;
    IMAGING_ERROR_CODES(IMAGING_RESULT_TEXT)
#undef IMAGING_RESULT_TEXT
  default:
    return "unknown result code";
  }
}

// Every operation of this toolkit reports its result, so the library may
// rely on each one.
extern "C" IMAGING_EXTERN int32_t IMAGING_CALL ImagingReportsResults(void) { return 1; }
