// The toolkit's nine entry points (a first, minimal toolkit: no scanners yet).
#include "isis_toolkit.h"

#if defined(_WIN32)
#define PIX_EXPORT
#else
#define PIX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

PIX_EXPORT int32_t ISIS_CALL PixDrvLoad(PipeHandle, IsisParam, PipeRecord *record, int32_t) {
  if (record != nullptr) {
    record->loaded = 0;
  }
  return -1;
}

PIX_EXPORT int32_t ISIS_CALL PixDrvInitialize(PipeRecord *, IsisParam, IsisParam) { return -1; }

PIX_EXPORT int32_t ISIS_CALL PixDrvUnload(PipeRecord *record) {
  if (record != nullptr) {
    record->loaded = 0;
  }
  return 0;
}

PIX_EXPORT int32_t ISIS_CALL PixRunZone(PipeRecord *, uint8_t *, int32_t) { return -1; }

PIX_EXPORT int32_t ISIS_CALL PixDrvGetScanName(PipeHandle, char *name) {
  if (name != nullptr) {
    name[0] = '\0';
  }
  return DRV_NO_SCANNER;
}

PIX_EXPORT int32_t ISIS_CALL PixDrvSetScanName(void *) { return DRV_NO_SCANNER; }

PIX_EXPORT int32_t ISIS_CALL PixDrvDefault(PipeHandle, uint32_t, IsisParam, IsisParam) { return 0; }

PIX_EXPORT int32_t ISIS_CALL PixDrvUnloadPipe(PipeRecord *record) { return PixDrvUnload(record); }

PIX_EXPORT int32_t ISIS_CALL PixDrvLoadInitPipe(PipeHandle, IsisParam, PipeRecord *, IsisParam) {
  return -1;
}

} // extern "C"
