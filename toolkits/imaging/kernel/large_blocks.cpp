// Page-sized blocks from the system; see large_blocks.h.
#include "large_blocks.h"

#include <stdint.h>
#include <stdlib.h>

#include "address_sanitizer.h"

#if defined(IMAGING_ASAN) || !defined(__linux__)
#define IMAGING_LARGE_BLOCKS_ON_HEAP 1
#endif

#ifndef IMAGING_LARGE_BLOCKS_ON_HEAP
#include <sys/mman.h>

#include <atomic>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Smaller blocks (the strip buffer of a small page) come from the heap: a
// huge page of their own would be zeroed whole at its first touch. A huge
// page's fault (about 31 us here) pays from about 100 KiB of small pages'
// faults up (339 us a MiB); the 1 MiB strips of large pages stay mapped.
constexpr size_t kSmallestMapped = size_t(256) << 10;

// Blocks start this far past a huge page's boundary, times 0 to 15 in
// turn. Blocks that all began on the boundary would put the same row of
// each at the same cache sets: the three planes of a page, written a row
// of each in turn, kept evicting each other (planes row by row took a
// fifth longer).
constexpr size_t kColourStep = 4096 + 64;
constexpr size_t kColours = 16;
std::atomic<size_t> nextColour{0};

size_t RoundUp(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

} // namespace

void *MapLargeBlock(size_t size) {
  if (size < kSmallestMapped) {
    return calloc(size == 0 ? 1 : size, 1);
  }
  const size_t offset = (nextColour.fetch_add(1) % kColours) * kColourStep;
  if (size > SIZE_MAX - offset - 2 * kHugePage) {
    return nullptr;
  }
  // Whole huge pages from a boundary on, so that no part of one is shared
  // with another mapping: one more than needed is mapped, then the ends cut
  // off.
  const size_t mapped = RoundUp(offset + size);
  void *region =
      mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    return nullptr;
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(region);
  const uintptr_t base = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (base > start) {
    munmap(region, base - start);
  }
  const uintptr_t end = start + mapped + kHugePage;
  if (end > base + mapped) {
    munmap(reinterpret_cast<void *>(base + mapped), end - (base + mapped));
  }
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void *>(base), mapped, MADV_HUGEPAGE); // without it, small pages
#endif
  return reinterpret_cast<void *>(base + offset);
}

void UnmapLargeBlock(void *block, size_t size) {
  if (block == nullptr) {
    return;
  }
  if (size < kSmallestMapped) {
    free(block);
    return;
  }
  // The offset is below a huge page, so the mapping starts at the boundary
  // below the block.
  const uintptr_t at = reinterpret_cast<uintptr_t>(block);
  const uintptr_t base = at & ~uintptr_t(kHugePage - 1);
  munmap(reinterpret_cast<void *>(base), RoundUp(at - base + size));
}

#else

void *MapLargeBlock(size_t size) { return calloc(size == 0 ? 1 : size, 1); }

void UnmapLargeBlock(void *block, size_t) { free(block); }

#endif
