// Internal: bitmap storage and the pixel layout shared by the kernel, image
// and file libraries.
#ifndef IMAGING_KERNEL_BITMAP_STORAGE_H
#define IMAGING_KERNEL_BITMAP_STORAGE_H

#include <stdint.h>

#include "imaging_toolkit.h"

// Bits per pixel as stored: 0 becomes 8; unsupported depths give 0.
int32_t StoredDepth(int32_t bitsPerPixel);

// Bytes of one stored row of width pixels at a supported depth, or -1 when
// the width is below 0. 3-bit rows hold two pixels to a byte, like 4-bit ones.
int64_t RowBytes(int32_t width, int32_t depth);

// Allocates storage of byteCount bytes, zero-filled unless zeroed is false,
// counted by KernelMemOutstanding and registered as the toolkit's own. Null
// on failure. The storage starts with no row marked swapped (below).
uint8_t *AllocateStorage(int64_t byteCount, bool zeroed = true);

// Releases storage that AllocateStorage made. Returns false (and does
// nothing) for a block the toolkit does not know, such as one already freed
// through a copy of the record.
bool ReleaseStorage(uint8_t *block);

// True when the record holds storage the toolkit made and has not freed.
bool OwnsStorage(const ToolkitBitmap *bitmap);

// Fills bitmap with fresh storage of the given geometry; on success releases
// the storage the record owned before. Width, height and depth must be valid.
// zeroed false leaves the storage as it comes, for a caller that writes
// every byte of it at once.
int32_t MakeBitmap(ToolkitBitmap *bitmap, int32_t width, int32_t height, int32_t depth,
                   bool zeroed = true);

// Rows of 24-bit storage kept with red and blue exchanged against what the
// bitmap shows: KernelPutBitmapRow stores a 24-bit row in the order that
// KernelConvertColorRes makes, so that the conversion of a page of stored
// rows only forgets the marks (see swapped_rows.h). Null while no row of
// the storage is marked; else one bit a row, row y at bit y % 64 of word
// y / 64. Storage is found live (OwnsStorage) before its marks are used.
uint64_t *SwappedRowMarks(const ToolkitBitmap *bitmap);
void SetSwappedRowMarks(const ToolkitBitmap *bitmap, uint64_t *marks);

#endif
