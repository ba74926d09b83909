// Heap blocks with reuse of page-sized ones; see block_reuse.h.
#include "block_reuse.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <unordered_map>

#include "address_sanitizer.h"
#include "large_blocks.h"

#ifdef IMAGING_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Blocks from this size on are tracked and may be kept; smaller ones go
// straight to the heap.
constexpr size_t kLargeBlock = size_t(1) << 20;
// Kept blocks at most: a page's buffer and its bitmap, or the three plane
// bitmaps of a planar page and the bitmap they make. Those kept last are
// the ones kept: the blocks of the pages before a change of page size (grey
// pages before colour ones) would fit no later request, and every later
// page would then fault its memory in afresh.
constexpr int kKept = 4;

struct Kept {
  void *block;
  size_t size;
};

std::mutex blockLock;
Kept kept[kKept];
int keptCount = 0;

// Large blocks handed out, by disguised address: a block its owner never
// frees still shows up as a leak to a leak checker.
std::unordered_map<uintptr_t, size_t> &LargeBlocks() {
  static std::unordered_map<uintptr_t, size_t> blocks;
  return blocks;
}

uintptr_t Disguise(const void *block) { return ~reinterpret_cast<uintptr_t>(block); }

// A kept block is out of bounds until it is handed out again.
void Hide(void *block, size_t size) {
#ifdef IMAGING_ASAN
  ASAN_POISON_MEMORY_REGION(block, size);
#else
  (void)block;
  (void)size;
#endif
}

void Show(void *block, size_t size) {
#ifdef IMAGING_ASAN
  ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
  (void)block;
  (void)size;
#endif
}

} // namespace

void *AllocateBlock(size_t size, bool zeroed) {
  if (size == 0) {
    size = 1;
  }
  if (size < kLargeBlock) {
    return zeroed ? calloc(size, 1) : malloc(size);
  }
  Kept reused{nullptr, 0};
  {
    // The smallest kept block that fits, if it is not more than twice the size.
    std::lock_guard<std::mutex> guard(blockLock);
    int best = -1;
    for (int i = 0; i < keptCount; ++i) {
      if (kept[i].size >= size && kept[i].size / 2 <= size &&
          (best < 0 || kept[i].size < kept[best].size)) {
        best = i;
      }
    }
    if (best >= 0) {
      reused = kept[best];
      for (int i = best + 1; i < keptCount; ++i) {
        kept[i - 1] = kept[i]; // the rest stay oldest first
      }
      --keptCount;
      LargeBlocks()[Disguise(reused.block)] = reused.size;
      Show(reused.block, reused.size);
    }
  }
  if (reused.block != nullptr) {
    if (zeroed) {
      memset(reused.block, 0, size); // outside the lock: the block is this caller's now
    }
    return reused.block;
  }
  void *block = MapLargeBlock(size); // zero-filled in any case
  if (block != nullptr) {
    std::lock_guard<std::mutex> guard(blockLock);
    LargeBlocks()[Disguise(block)] = size;
  }
  return block;
}

void FreeBlock(void *block) {
  if (block == nullptr) {
    return;
  }
  Kept oldest{nullptr, 0};
  {
    std::lock_guard<std::mutex> guard(blockLock);
    auto found = LargeBlocks().find(Disguise(block));
    if (found == LargeBlocks().end()) {
      for (int i = 0; i < keptCount; ++i) {
        if (kept[i].block == block) {
          return; // freed before and kept: not freed twice
        }
      }
    } else {
      const size_t size = found->second;
      LargeBlocks().erase(found);
      if (keptCount == kKept) {
        oldest = kept[0]; // kept (oldest first) in place of the oldest
        for (int i = 1; i < keptCount; ++i) {
          kept[i - 1] = kept[i];
        }
        --keptCount;
      }
      Hide(block, size);
      kept[keptCount++] = Kept{block, size};
      block = nullptr;
    }
  }
  if (oldest.block != nullptr) {
    Show(oldest.block, oldest.size);
    UnmapLargeBlock(oldest.block, oldest.size);
  }
  free(block); // a small block, or null
}
