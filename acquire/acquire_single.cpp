// Single-page acquisition (to be completed).
#include "export_entry.h"

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISAcquire(void *, ToolkitBitmap *, uint32_t) {
  ScanContext *context;
  int32_t result = BeginExport(&context);
  return result != RC_SUCCESS ? result : RC_DRIVER_NOT_LOADED;
}
