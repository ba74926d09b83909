// Kernel memory: counted allocations, with injectable failures.
#include <stdint.h>
#include <stdlib.h>

#include <atomic>

#include "block_reuse.h"
#include "fault_injection.h"
#include "imaging_test_control.h"
#include "imaging_toolkit.h"
#include "kernel_memory_count.h"

static std::atomic<int64_t> outstandingBlocks{0};
// A plain value: thread-local objects with destructors are run at thread
// exit in an order that some Windows toolchains get wrong.
static thread_local int64_t blocksOfThisThread = 0;

// Bitmap storage is counted through here as well. A block taken on one thread and freed on another
// leaves them at 1 and -1 while the total returns to 0, so a thread's own count may be negative.
void CountBlock(int64_t delta) {
  outstandingBlocks.fetch_add(delta);
  blocksOfThisThread += delta;
}

extern "C" IMAGING_EXTERN void *IMAGING_CALL KernelMemCalloc(uint32_t count, uint32_t size) {
  int32_t code;
  if (FaultFires("KernelMemCalloc", &code)) {
    return nullptr;
  }
  // Multiplied in 64 bits because 65536 * 65536 would wrap to 0 in 32. A zero factor counts as 1,
  // so 0 items of 100 bytes still yield a block of 100.
  const uint64_t bytes = uint64_t{count == 0 ? 1 : count} * (size == 0 ? 1 : size);
  void *block = bytes > SIZE_MAX ? nullptr : AllocateBlock(static_cast<size_t>(bytes), true);
  if (block != nullptr) {
    CountBlock(1);
  }
  return block;
}

extern "C" IMAGING_EXTERN void *IMAGING_CALL KernelMemAlloc(uint32_t byteCount) {
  int32_t code;
  if (FaultFires("KernelMemAlloc", &code)) {
    return nullptr;
  }
  // The contents are undefined and may be left over from an earlier block.
  void *block = AllocateBlock(byteCount, false);
  if (block != nullptr) {
    CountBlock(1);
  }
  return block;
}

// No register is consulted, unlike in ReleaseStorage, so the block must come from KernelMemAlloc
// or KernelMemCalloc and be freed once.
extern "C" IMAGING_EXTERN void IMAGING_CALL KernelMemFree(void *block) {
  if (block != nullptr) {
    CountBlock(-1);
    FreeBlock(block);
  }
}

extern "C" IMAGING_EXTERN int64_t IMAGING_CALL KernelMemOutstanding(void) {
  return outstandingBlocks.load();
}

extern "C" IMAGING_EXTERN int64_t IMAGING_CALL KernelMemOutstandingOnThread(void) {
  return blocksOfThisThread;
}
