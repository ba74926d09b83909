// Kernel memory: counted allocations, with injectable failures.
#include <stdlib.h>

#include <atomic>

#include "fault_injection.h"
#include "imaging_test_control.h"
#include "imaging_toolkit.h"
#include "kernel_memory_count.h"

static std::atomic<int64_t> outstandingBlocks{0};

void CountBlock(int64_t delta) { outstandingBlocks.fetch_add(delta); }

extern "C" IMAGING_EXTERN void *IMAGING_CALL KernelMemCalloc(uint32_t count, uint32_t size) {
  int32_t code;
  if (FaultFires("KernelMemCalloc", &code)) {
    return nullptr;
  }
  void *block = calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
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
  void *block = malloc(byteCount == 0 ? 1 : byteCount);
  if (block != nullptr) {
    CountBlock(1);
  }
  return block;
}

extern "C" IMAGING_EXTERN void IMAGING_CALL KernelMemFree(void *block) {
  if (block != nullptr) {
    CountBlock(-1);
    free(block);
  }
}

extern "C" IMAGING_EXTERN int64_t IMAGING_CALL KernelMemOutstanding(void) {
  return outstandingBlocks.load();
}
