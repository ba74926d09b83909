// Per-thread fault injection for the imaging toolkit's operations.
#include "fault_injection.h"

#include <string.h>

#include <atomic>

#include "imaging_test_control.h"

namespace {

struct Fault {
  char operation[48];
  int32_t remaining; // calls until it fires, 1 = this call
  int32_t code;
};

// Plain per-thread arrays: thread-local objects with destructors are run at
// thread exit in an order that some Windows toolchains get wrong.
constexpr int kMaxFaults = 32;
thread_local Fault armedFaults[kMaxFaults];
thread_local int32_t armedCount = 0;
thread_local int32_t faultsFired = 0;
// Faults armed in all threads together: while none is, every operation
// answers at once without looking at its thread's faults.
std::atomic<int32_t> armedAnywhere{0};

} // namespace

bool FaultFires(const char *operation, int32_t *code) {
  if (armedAnywhere.load(std::memory_order_relaxed) == 0) {
    return false;
  }
  for (int32_t i = 0; i < armedCount; ++i) {
    Fault &fault = armedFaults[i];
    if (strcmp(fault.operation, operation) != 0) {
      continue;
    }
    if (--fault.remaining == 0) {
      *code = fault.code;
      memmove(&armedFaults[i], &armedFaults[i + 1], sizeof(Fault) * (armedCount - i - 1));
      --armedCount;
      armedAnywhere.fetch_sub(1, std::memory_order_relaxed);
      ++faultsFired;
      return true;
    }
  }
  return false;
}

extern "C" IMAGING_EXTERN void IMAGING_CALL ImagingFailCall(const char *operation, int32_t nth,
                                                            int32_t code) {
  if (operation == nullptr || nth < 1 || armedCount == kMaxFaults ||
      strlen(operation) >= sizeof(armedFaults[0].operation)) {
    return;
  }
  Fault &fault = armedFaults[armedCount++];
  strcpy(fault.operation, operation);
  fault.remaining = nth;
  fault.code = code;
  armedAnywhere.fetch_add(1, std::memory_order_relaxed);
}

extern "C" IMAGING_EXTERN void IMAGING_CALL ImagingClearFaults(void) {
  armedAnywhere.fetch_sub(armedCount, std::memory_order_relaxed);
  armedCount = 0;
  faultsFired = 0;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL ImagingFaultsFired(void) { return faultsFired; }
