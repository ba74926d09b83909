/* The common start of every exported API function: the calling thread's
 * record first, then the toolkit's availability. */
#ifndef ISISACQ_FRAME_EXPORT_ENTRY_H
#define ISISACQ_FRAME_EXPORT_ENTRY_H

#include "isisacq.h"
#include "scan_context.h"

/* Sets *context and returns RC_SUCCESS, or returns the code that ends the
 * export: RC_ISIS_UNAVAILABLE when PIXDFLTN.DLL was not loaded, which wins
 * over every other failure, then RC_NO_MEMORY when no record can be made for
 * the thread (*context is then null). */
static inline int32_t BeginExport(ScanContext **context) {
  *context = FetchScanContext();
  if (toolkitModule == nullptr) {
    return RC_ISIS_UNAVAILABLE;
  }
  if (*context == nullptr) {
    return RC_NO_MEMORY;
  }
  return RC_SUCCESS;
}

/* RC_BUSY while an acquisition runs on the calling thread (the call comes
 * from its driver or its page callback): loading, unloading and acquiring
 * would pull the driver or the page out from under it. */
static inline int32_t RefuseWhileAcquiring(const ScanContext *context) {
  return context->acquisition.acquiring != 0 ? RC_BUSY : RC_SUCCESS;
}

#endif
