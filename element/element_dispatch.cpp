// Pipe element message dispatch (to be completed).
#include "element.h"
#include "scan_context.h"

extern "C" ISISACQ_EXTERN int32_t ISIS_CALL ISISData2DRAV(PipeHandle pipe, uint32_t message,
                                                          IsisParam wparam, IsisParam lparam) {
  if (FetchScanContext() == nullptr) {
    return DRV_NO_MEMORY;
  }
  if (isisToolkit.PixDrvDefault == nullptr) {
    return 0;
  }
  return isisToolkit.PixDrvDefault(pipe, message, wparam, lparam);
}
