// Internal: rows of 24-bit bitmaps stored in the colour order that
// KernelConvertColorRes makes. A 24-bit row is stored as it comes with red
// and blue exchanged (one pass, the copy itself) and marked; the conversion
// of flag 4 then only forgets the marks of a page whose rows were all put,
// where it would otherwise exchange them in place, a pass over the page.
// Every reader here shows a marked row as it was put: row and pixel reads,
// the file library, and KernelAccessBitmap, after which the record's data
// holds every row as the bitmap shows it.
#ifndef IMAGING_KERNEL_SWAPPED_ROWS_H
#define IMAGING_KERNEL_SWAPPED_ROWS_H

#include <stddef.h>
#include <stdint.h>

#include "imaging_toolkit.h"

// Whether row y of a bitmap that owns storage is stored swapped.
bool RowIsSwapped(const ToolkitBitmap *bitmap, int32_t y);

// Whether rows first to first + count - 1 are all stored swapped.
bool RowsAreSwapped(const ToolkitBitmap *bitmap, int32_t first, int32_t count);

// Stores the count bytes of row (count at most the stride) as row y of a
// 24-bit bitmap, swapped, and marks it; the rest of the row shows what it
// showed. Without memory for the marks the row is stored as it is.
void PutRowSwapped(ToolkitBitmap *bitmap, const uint8_t *row, int32_t y, size_t count);

// The first count bytes of row y as the bitmap shows them, into out.
void ReadRowAsShown(const ToolkitBitmap *bitmap, int32_t y, uint8_t *out, size_t count);

// Rows first to first + count - 1 of a 24-bit bitmap as the bitmap shows
// them with red and blue exchanged (a TIFF file's red, green, blue), into
// out; a marked row is that already and is copied.
void ReadRowsSwapped(const ToolkitBitmap *bitmap, int32_t first, int32_t count, uint8_t *out);

// Stores every row as the bitmap shows it: marked rows swapped back in
// place, the marks dropped.
void StoreRowsAsShown(ToolkitBitmap *bitmap);

// The conversion of flag 4 of a 24-bit bitmap: a marked row already holds
// its result and loses its mark; the others are swapped in place.
void ConvertRowsInPlace(ToolkitBitmap *bitmap);

#endif
