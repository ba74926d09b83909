// Kernel bitmap operations: creation, rows, palettes, colour order, freeing.
#include <string.h>

#include "bitmap_storage.h"
#include "fault_injection.h"
#include "imaging_toolkit.h"
#include "pixel_runs.h"
#include "swapped_rows.h"

namespace {

// Rows put one after another into one bitmap are a stream that the
// processor fetches ahead for by itself. Rows put to several bitmaps in turn
// (the three planes of a page, a row of each) are not: every store waited
// for its line, and the planes took twice as long. A put that does not
// continue the last one asks for the lines of the row this far below it, so
// that they are in the cache when that row comes.
constexpr int32_t kRowsAhead = 2;
thread_local const uint8_t *lastRowEnd = nullptr;

void PrefetchForWrite(const uint8_t *from, size_t count) {
  for (size_t at = 0; at < count; at += 64) {
    __builtin_prefetch(from + at, 1, 3);
  }
}

} // namespace

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelCreateBitmap(
    ToolkitBitmap *bitmap, int32_t kind, int32_t width, int32_t height, int32_t bitsPerPixel,
    int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t reserved4, int32_t reserved5) {
  (void)kind;
  (void)reserved1;
  (void)reserved2;
  (void)reserved3;
  (void)reserved4;
  (void)reserved5;
  int32_t code;
  if (FaultFires("KernelCreateBitmap", &code)) {
    return code;
  }
  if (bitmap == nullptr) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (width < 0 || height < 0) {
    return IMG_ERR_BAD_GEOMETRY;
  }
  int32_t depth = StoredDepth(bitsPerPixel);
  if (depth == 0) {
    return IMG_ERR_BAD_DEPTH;
  }
  return MakeBitmap(bitmap, width, height, depth);
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelPutBitmapRow(ToolkitBitmap *bitmap,
                                                                  const uint8_t *row,
                                                                  int32_t rowIndex,
                                                                  int32_t byteCount) {
  int32_t code;
  if (FaultFires("KernelPutBitmapRow", &code)) {
    return code;
  }
  if (!OwnsStorage(bitmap) || (row == nullptr && byteCount > 0) || byteCount < 0) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (rowIndex < 0 || rowIndex >= bitmap->height) {
    return IMG_ERR_BAD_GEOMETRY;
  }
  int32_t stored = byteCount < bitmap->stride ? byteCount : bitmap->stride;
  if (stored > 0) {
    const size_t stride = static_cast<size_t>(bitmap->stride);
    uint8_t *at = bitmap->data + static_cast<size_t>(rowIndex) * stride;
    if (at != lastRowEnd && rowIndex < bitmap->height - kRowsAhead) {
      PrefetchForWrite(at + kRowsAhead * stride, static_cast<size_t>(stored));
    }
    if (bitmap->bitsPerPixel == 24) {
      PutRowSwapped(bitmap, row, rowIndex, static_cast<size_t>(stored));
    } else {
      CopyRun(row, at, static_cast<size_t>(stored));
    }
    lastRowEnd = at + stride;
  }
  // A longer row keeps its first stride bytes; the rest is reported as dropped.
  return byteCount > bitmap->stride ? IMG_ERR_BAD_GEOMETRY : IMG_OK;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelAccessBitmap(ToolkitBitmap *bitmap) {
  int32_t code;
  if (FaultFires("KernelAccessBitmap", &code)) {
    return code;
  }
  if (!OwnsStorage(bitmap)) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  StoreRowsAsShown(bitmap); // the caller may read the rows through data now
  return IMG_OK;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelReleaseBitmap(ToolkitBitmap *bitmap) {
  int32_t code;
  if (FaultFires("KernelReleaseBitmap", &code)) {
    return code;
  }
  return OwnsStorage(bitmap) ? IMG_OK : IMG_ERR_BAD_ARGUMENT;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelSetBitmapPalette(ToolkitBitmap *bitmap,
                                                                      int32_t first, int32_t count,
                                                                      const uint8_t *entries) {
  int32_t code;
  if (FaultFires("KernelSetBitmapPalette", &code)) {
    return code;
  }
  if (bitmap == nullptr || first < 0 || count < 0 || (entries == nullptr && count > 0)) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  int32_t limit = TOOLKIT_MAX_PALETTE;
  if (OwnsStorage(bitmap)) {
    if (bitmap->bitsPerPixel > 8) {
      return IMG_ERR_BAD_DEPTH;
    }
    limit = 1 << bitmap->bitsPerPixel;
  }
  if (first > limit || count > limit - first) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (count > 0) {
    memcpy(bitmap->palette + static_cast<size_t>(first) * 4, entries,
           static_cast<size_t>(count) * 4);
  }
  if (first + count > bitmap->paletteCount) {
    bitmap->paletteCount = first + count;
  }
  return IMG_OK;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelConvertColorRes(
    ToolkitBitmap *destination, ToolkitBitmap *source, int32_t bitsPerPixel, int32_t flags,
    int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t reserved4, int32_t reserved5) {
  (void)reserved1;
  (void)reserved2;
  (void)reserved3;
  (void)reserved4;
  (void)reserved5;
  int32_t code;
  if (FaultFires("KernelConvertColorRes", &code)) {
    return code;
  }
  if (destination == nullptr || destination != source || !OwnsStorage(source)) {
    return IMG_ERR_BAD_ARGUMENT; // only conversion in place is offered
  }
  if (StoredDepth(bitsPerPixel) != source->bitsPerPixel) {
    return IMG_ERR_BAD_DEPTH; // no change of depth
  }
  if (flags == 0) {
    return IMG_OK;
  }
  if (flags != 4) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if (source->bitsPerPixel != 24) {
    return IMG_ERR_BAD_DEPTH;
  }
  // Red, green, blue as scanned become blue, green, red: rows put were
  // stored so already.
  ConvertRowsInPlace(source);
  return IMG_OK;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL KernelFreeBitmap(ToolkitBitmap *bitmap) {
  int32_t code;
  if (FaultFires("KernelFreeBitmap", &code)) {
    return code;
  }
  if (bitmap == nullptr) {
    return IMG_ERR_BAD_ARGUMENT;
  }
  if ((bitmap->flags & TOOLKIT_BITMAP_OWNS_STORAGE) == 0) {
    return IMG_OK; // nothing owned: left alone
  }
  // Storage the toolkit does not know (freed through a copy of the record,
  // or never made here) is not freed; the record is cleared all the same.
  bool known = ReleaseStorage(bitmap->data);
  bitmap->flags &= ~TOOLKIT_BITMAP_OWNS_STORAGE;
  bitmap->data = nullptr;
  return known ? IMG_OK : IMG_ERR_BAD_ARGUMENT;
}
