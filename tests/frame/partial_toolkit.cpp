// A toolkit that lacks PixDrvDefault, one of the nine entry points.
#include "isis_toolkit.h"

#if defined(_WIN32)
#define PIX_EXPORT
#else
// Outside Windows the exports carry default visibility, so a lookup by name finds them even in a
// build that hides symbols.
#define PIX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// The stubs use none of their arguments: the load, initialise and run calls fail with -1, and the
// unload calls return 0.
PIX_EXPORT int32_t ISIS_CALL PixDrvLoad(PipeHandle, IsisParam, PipeRecord *, int32_t) { return -1; }
PIX_EXPORT int32_t ISIS_CALL PixDrvInitialize(PipeRecord *, IsisParam, IsisParam) { return -1; }
PIX_EXPORT int32_t ISIS_CALL PixDrvUnload(PipeRecord *) { return 0; }
PIX_EXPORT int32_t ISIS_CALL PixRunZone(PipeRecord *, uint8_t *, int32_t) { return -1; }
PIX_EXPORT int32_t ISIS_CALL PixDrvGetScanName(PipeHandle, char *) { return DRV_NO_SCANNER; }
PIX_EXPORT int32_t ISIS_CALL PixDrvSetScanName(void *) { return DRV_NO_SCANNER; }
PIX_EXPORT int32_t ISIS_CALL PixDrvUnloadPipe(PipeRecord *) { return 0; }
PIX_EXPORT int32_t ISIS_CALL PixDrvLoadInitPipe(PipeHandle, IsisParam, PipeRecord *, IsisParam) {
  return -1;
}
}
