// Rows stored in the converted colour order; see swapped_rows.h.
#include "swapped_rows.h"

#include <stdlib.h>
#include <string.h>

#include "bitmap_storage.h"
#include "pixel_runs.h"

namespace {

constexpr int32_t kRowsAWord = 64;

bool Marked(const uint64_t *marks, int32_t y) {
  return (marks[y / kRowsAWord] >> (y % kRowsAWord) & 1u) != 0;
}

uint8_t *RowAt(const ToolkitBitmap *bitmap, int32_t y) {
  return bitmap->data + static_cast<size_t>(y) * static_cast<size_t>(bitmap->stride);
}

// Exchanges the first and third byte of each pixel of rows first to
// first + count - 1 in place; rows are not padded, so they are one run.
void SwapRowsInPlace(const ToolkitBitmap *bitmap, int32_t first, int32_t count) {
  SwapRedBlue(RowAt(bitmap, first), RowAt(bitmap, first),
              static_cast<size_t>(bitmap->width) * static_cast<size_t>(count));
}

// Swaps in place every run of rows whose mark is marked.
void SwapRowsMarked(const ToolkitBitmap *bitmap, const uint64_t *marks, bool marked) {
  int32_t y = 0;
  while (y < bitmap->height) {
    if (Marked(marks, y) != marked) {
      ++y;
      continue;
    }
    const int32_t first = y;
    while (y < bitmap->height && Marked(marks, y) == marked) {
      ++y;
    }
    SwapRowsInPlace(bitmap, first, y - first);
  }
}

void DropMarks(const ToolkitBitmap *bitmap) {
  free(SwappedRowMarks(bitmap));
  SetSwappedRowMarks(bitmap, nullptr);
}

} // namespace

bool RowIsSwapped(const ToolkitBitmap *bitmap, int32_t y) {
  const uint64_t *marks = SwappedRowMarks(bitmap);
  return marks != nullptr && Marked(marks, y);
}

bool RowsAreSwapped(const ToolkitBitmap *bitmap, int32_t first, int32_t count) {
  const uint64_t *marks = SwappedRowMarks(bitmap);
  if (marks == nullptr) {
    return count <= 0;
  }
  for (int32_t y = first; y < first + count; ++y) {
    if (!Marked(marks, y)) {
      return false;
    }
  }
  return true;
}

void PutRowSwapped(ToolkitBitmap *bitmap, const uint8_t *row, int32_t y, size_t count) {
  uint8_t *at = RowAt(bitmap, y);
  uint64_t *marks = SwappedRowMarks(bitmap);
  if (marks == nullptr) {
    const size_t words = (static_cast<size_t>(bitmap->height) + kRowsAWord - 1) / kRowsAWord;
    marks = static_cast<uint64_t *>(calloc(words, sizeof(uint64_t)));
    if (marks == nullptr) {
      memcpy(at, row, count);
      return;
    }
    SetSwappedRowMarks(bitmap, marks);
  }
  if (!Marked(marks, y)) {
    if (count < static_cast<size_t>(bitmap->stride)) {
      SwapRowsInPlace(bitmap, y, 1); // the bytes the row keeps, in the stored order
    }
    marks[y / kRowsAWord] |= uint64_t(1) << (y % kRowsAWord);
  }
  const size_t whole = count / 3;
  SwapRedBlue(row, at, whole);
  for (size_t i = 3 * whole; i < count; ++i) { // a pixel's first bytes only
    at[3 * whole + 2 - (i - 3 * whole)] = row[i];
  }
}

void ReadRowAsShown(const ToolkitBitmap *bitmap, int32_t y, uint8_t *out, size_t count) {
  const uint8_t *at = RowAt(bitmap, y);
  if (!RowIsSwapped(bitmap, y)) {
    memcpy(out, at, count);
    return;
  }
  const size_t whole = count / 3;
  SwapRedBlue(at, out, whole);
  for (size_t i = 3 * whole; i < count; ++i) {
    out[i] = at[3 * whole + 2 - (i - 3 * whole)];
  }
}

void ReadRowsSwapped(const ToolkitBitmap *bitmap, int32_t first, int32_t count, uint8_t *out) {
  const size_t stride = static_cast<size_t>(bitmap->stride);
  int32_t y = first;
  while (y < first + count) {
    const bool marked = RowIsSwapped(bitmap, y);
    const int32_t from = y;
    while (y < first + count && RowIsSwapped(bitmap, y) == marked) {
      ++y;
    }
    uint8_t *to = out + static_cast<size_t>(from - first) * stride;
    if (marked) {
      memcpy(to, RowAt(bitmap, from), static_cast<size_t>(y - from) * stride);
    } else {
      SwapRedBlue(RowAt(bitmap, from), to,
                  static_cast<size_t>(bitmap->width) * static_cast<size_t>(y - from));
    }
  }
}

void StoreRowsAsShown(ToolkitBitmap *bitmap) {
  const uint64_t *marks = SwappedRowMarks(bitmap);
  if (marks == nullptr) {
    return;
  }
  SwapRowsMarked(bitmap, marks, true);
  DropMarks(bitmap);
}

void ConvertRowsInPlace(ToolkitBitmap *bitmap) {
  const uint64_t *marks = SwappedRowMarks(bitmap);
  if (marks == nullptr) {
    SwapRowsInPlace(bitmap, 0, bitmap->height);
    return;
  }
  SwapRowsMarked(bitmap, marks, false);
  DropMarks(bitmap);
}
