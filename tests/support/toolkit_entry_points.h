// The ISIS toolkit's entry points, for tests that call our toolkit
// (PIXDFLTN.DLL) directly rather than through the product, which finds them
// by name. Their types are the contract's (isis_toolkit.h).
#ifndef ISISACQ_TESTS_SUPPORT_TOOLKIT_ENTRY_POINTS_H
#define ISISACQ_TESTS_SUPPORT_TOOLKIT_ENTRY_POINTS_H

#include <cstdint>

#include "isis_toolkit.h"

extern "C" {
int32_t ISIS_CALL PixDrvLoad(PipeHandle parent, IsisParam nameOrProc, PipeRecord *record,
                             int32_t asElement);
int32_t ISIS_CALL PixDrvInitialize(PipeRecord *record, IsisParam value, IsisParam reserved);
int32_t ISIS_CALL PixDrvUnload(PipeRecord *record);
int32_t ISIS_CALL PixRunZone(PipeRecord *driver, uint8_t *buffer, int32_t size);
int32_t ISIS_CALL PixDrvGetScanName(PipeHandle reserved, char *name);
int32_t ISIS_CALL PixDrvSetScanName(void *window);
int32_t ISIS_CALL PixDrvDefault(PipeHandle pipe, uint32_t message, IsisParam wparam,
                                IsisParam lparam);
}

#endif
