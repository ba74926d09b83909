// Per-thread fault injection for the imaging toolkit's operations.
#include "fault_injection.h"

#include <string>
#include <vector>

#include "imaging_test_control.h"

namespace {

struct Fault {
  std::string operation;
  int32_t remaining; // calls until it fires, 1 = this call
  int32_t code;
};

thread_local std::vector<Fault> armedFaults;
thread_local int32_t faultsFired = 0;

} // namespace

bool FaultFires(const char *operation, int32_t *code) {
  for (auto it = armedFaults.begin(); it != armedFaults.end(); ++it) {
    if (it->operation != operation) {
      continue;
    }
    if (--it->remaining == 0) {
      *code = it->code;
      armedFaults.erase(it);
      ++faultsFired;
      return true;
    }
  }
  return false;
}

extern "C" IMAGING_EXTERN void IMAGING_CALL ImagingFailCall(const char *operation, int32_t nth,
                                                            int32_t code) {
  if (operation == nullptr || nth < 1) {
    return;
  }
  armedFaults.push_back(Fault{operation, nth, code});
}

extern "C" IMAGING_EXTERN void IMAGING_CALL ImagingClearFaults(void) {
  armedFaults.clear();
  faultsFired = 0;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL ImagingFaultsFired(void) { return faultsFired; }
