// Scanner tag accessors (to be completed).
#include "export_entry.h"

static int32_t TagStub(void) {
  ScanContext *context;
  int32_t result = BeginExport(&context);
  return result != RC_SUCCESS ? result : RC_DRIVER_NOT_LOADED;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetTagLong(uint32_t, int32_t) {
  return TagStub();
}
extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagLong(uint32_t, int32_t *) {
  return TagStub();
}
extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetTagShort(uint32_t, int32_t) {
  return TagStub();
}
extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagShort(uint32_t, int32_t *) {
  return TagStub();
}
