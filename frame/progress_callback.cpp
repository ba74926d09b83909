// D_ISISSetProgressCallback: the thread's per-block progress callback.
#include "export_entry.h"

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetProgressCallback(ProgressCallback callback,
                                                                         intptr_t userData) {
  ScanContext *context;
  const int32_t result = BeginExport(&context);
  if (result != RC_SUCCESS) {
    return result;
  }
  // Allowed while acquiring: the element reads both fields afresh each block.
  context->acquisition.progressCallback = callback;
  context->acquisition.progressUserData = callback != nullptr ? userData : 0;
  return RC_SUCCESS;
}
