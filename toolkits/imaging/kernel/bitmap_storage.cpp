// Bitmap storage: zero-filled blocks the toolkit registers, so that a record
// copied and freed twice, or never initialised, cannot free foreign memory.
#include "bitmap_storage.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "block_reuse.h"
#include "kernel_memory_count.h"

namespace {

std::mutex storageLock;

// Blocks found live lately, for the many calls on one page's rows (a row
// store each, for the page and its three planes) to answer without the lock
// and the set. Entries change only under storageLock, and a block leaves
// them before it is freed, so a block found here is live.
constexpr int kKnownLive = 4;
std::atomic<const uint8_t *> knownLive[kKnownLive];
int nextKnown = 0; // under storageLock

std::unordered_set<const uint8_t *> &LiveStorage() {
  static std::unordered_set<const uint8_t *> live;
  return live;
}

// What the toolkit keeps about a bitmap's storage, just before its first
// byte: with the storage, not the record, so that copies of a record agree.
// 64 bytes keep the rows as aligned as the block is.
struct StorageState {
  uint64_t *swappedRows;
};
constexpr size_t kStateBytes = 64;
static_assert(sizeof(StorageState) <= kStateBytes, "the state fits before the storage");

StorageState *StateOf(const uint8_t *storage) {
  return reinterpret_cast<StorageState *>(const_cast<uint8_t *>(storage) - kStateBytes);
}

} // namespace

int32_t StoredDepth(int32_t bitsPerPixel) {
  switch (bitsPerPixel) {
  case 0:
    return 8;
  case 1:
  case 3:
  case 4:
  case 8:
  case 24:
    return bitsPerPixel;
  default:
    return 0;
  }
}

int64_t RowBytes(int32_t width, int32_t depth) {
  if (width < 0) {
    return -1;
  }
  int64_t w = width;
  switch (depth) {
  case 1:
    return (w + 7) / 8;
  case 3:
  case 4:
    return (w + 1) / 2;
  case 8:
    return w;
  case 24:
    return w * 3;
  default:
    return -1;
  }
}

uint8_t *AllocateStorage(int64_t byteCount, bool zeroed) {
  if (byteCount < 0 || static_cast<uint64_t>(byteCount) > SIZE_MAX - kStateBytes) {
    return nullptr;
  }
  auto *start =
      static_cast<uint8_t *>(AllocateBlock(static_cast<size_t>(byteCount) + kStateBytes, zeroed));
  if (start == nullptr) {
    return nullptr;
  }
  uint8_t *block = start + kStateBytes;
  StateOf(block)->swappedRows = nullptr;
  {
    std::lock_guard<std::mutex> guard(storageLock);
    LiveStorage().insert(block);
  }
  CountBlock(1);
  return block;
}

bool ReleaseStorage(uint8_t *block) {
  {
    std::lock_guard<std::mutex> guard(storageLock);
    if (block == nullptr || LiveStorage().erase(block) == 0) {
      return false;
    }
    for (std::atomic<const uint8_t *> &known : knownLive) {
      if (known.load(std::memory_order_relaxed) == block) {
        known.store(nullptr, std::memory_order_release);
      }
    }
  }
  CountBlock(-1);
  free(StateOf(block)->swappedRows);
  FreeBlock(block - kStateBytes);
  return true;
}

uint64_t *SwappedRowMarks(const ToolkitBitmap *bitmap) {
  return StateOf(bitmap->data)->swappedRows;
}

void SetSwappedRowMarks(const ToolkitBitmap *bitmap, uint64_t *marks) {
  StateOf(bitmap->data)->swappedRows = marks;
}

bool OwnsStorage(const ToolkitBitmap *bitmap) {
  if (bitmap == nullptr || (bitmap->flags & TOOLKIT_BITMAP_OWNS_STORAGE) == 0 ||
      bitmap->data == nullptr) {
    return false;
  }
  // All entries looked at, without a branch on each: the rows of a page's
  // three planes come in turn and would hit a different entry every time.
  bool known = false;
  for (const std::atomic<const uint8_t *> &entry : knownLive) {
    known |= entry.load(std::memory_order_acquire) == bitmap->data;
  }
  if (known) {
    return true;
  }
  std::lock_guard<std::mutex> guard(storageLock);
  if (LiveStorage().count(bitmap->data) == 0) {
    return false;
  }
  knownLive[nextKnown].store(bitmap->data, std::memory_order_release);
  nextKnown = (nextKnown + 1) % kKnownLive;
  return true;
}

int32_t MakeBitmap(ToolkitBitmap *bitmap, int32_t width, int32_t height, int32_t depth,
                   bool zeroed) {
  int64_t stride = RowBytes(width, depth);
  if (stride < 0 || height < 0) {
    return IMG_ERR_BAD_GEOMETRY;
  }
  if (depth == 0) {
    return IMG_ERR_BAD_DEPTH;
  }
  // Byte counts must fit the record's 32-bit stride and every 32-bit caller.
  if (stride > INT32_MAX || (stride != 0 && height > INT32_MAX / stride)) {
    return IMG_ERR_BAD_GEOMETRY;
  }
  uint8_t *storage = AllocateStorage(stride * height, zeroed);
  if (storage == nullptr) {
    return IMG_ERR_NO_MEMORY;
  }
  if (OwnsStorage(bitmap)) {
    ReleaseStorage(bitmap->data);
  }
  bitmap->flags |= TOOLKIT_BITMAP_OWNS_STORAGE;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bitsPerPixel = depth;
  bitmap->stride = static_cast<int32_t>(stride);
  bitmap->xResolution = 0;
  bitmap->yResolution = 0;
  bitmap->paletteCount = 0;
  memset(bitmap->palette, 0, sizeof bitmap->palette);
  bitmap->data = storage;
  return IMG_OK;
}
