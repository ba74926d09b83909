// Scanner selection and driver loading (to be completed).
#include "export_entry.h"

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSelect(void *window, char *nameOut) {
  (void)window;
  (void)nameOut;
  ScanContext *context;
  int32_t result = BeginExport(&context);
  return result != RC_SUCCESS ? result : RC_DRIVER_ERROR;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISLoadDriver(const char *driverName) {
  (void)driverName;
  ScanContext *context;
  int32_t result = BeginExport(&context);
  return result != RC_SUCCESS ? result : RC_DRIVER_NOT_LOADED;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISUnloadDriver(void) {
  ScanContext *context;
  int32_t result = BeginExport(&context);
  return result != RC_SUCCESS ? result : RC_DRIVER_NOT_LOADED;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetScanOptions(void *window) {
  (void)window;
  ScanContext *context;
  int32_t result = BeginExport(&context);
  return result != RC_SUCCESS ? result : RC_DRIVER_NOT_LOADED;
}
