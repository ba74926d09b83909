// Page-sized blocks from the system; see large_blocks.h.
#include "large_blocks.h"

#include <stdint.h>
#include <stdlib.h>

#if defined(__SANITIZE_ADDRESS__)
#define IMAGING_LARGE_BLOCKS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGING_LARGE_BLOCKS_ON_HEAP 1
#endif
#endif
#if !defined(__linux__)
#define IMAGING_LARGE_BLOCKS_ON_HEAP 1
#endif

#ifndef IMAGING_LARGE_BLOCKS_ON_HEAP
#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// The bytes mapped for a block of size bytes: whole huge pages, so that no
// part of the last one is shared with another mapping. 0 on overflow.
size_t MappedBytes(size_t size) {
  if (size == 0) {
    size = 1;
  }
  return size > SIZE_MAX - kHugePage ? 0 : (size + kHugePage - 1) & ~(kHugePage - 1);
}

} // namespace

void *MapLargeBlock(size_t size) {
  const size_t mapped = MappedBytes(size);
  if (mapped == 0 || mapped > SIZE_MAX - kHugePage) {
    return nullptr;
  }
  // One huge page more than needed, then the ends cut off so that the block
  // starts on a huge page's boundary.
  void *region =
      mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    return nullptr;
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(region);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > start) {
    munmap(region, aligned - start);
  }
  const uintptr_t end = start + mapped + kHugePage;
  if (end > aligned + mapped) {
    munmap(reinterpret_cast<void *>(aligned + mapped), end - (aligned + mapped));
  }
  auto *block = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(block, mapped, MADV_HUGEPAGE); // advice: without it, small pages
#endif
  return block;
}

void UnmapLargeBlock(void *block, size_t size) {
  if (block != nullptr) {
    munmap(block, MappedBytes(size));
  }
}

#else

void *MapLargeBlock(size_t size) { return calloc(size == 0 ? 1 : size, 1); }

void UnmapLargeBlock(void *block, size_t) { free(block); }

#endif
