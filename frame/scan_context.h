/* The per-thread ScanContext, its thread-local slot, and the process-wide
 * state written only at process attach and detach. */
#ifndef ISISACQ_FRAME_SCAN_CONTEXT_H
#define ISISACQ_FRAME_SCAN_CONTEXT_H

#include <stdint.h>

#include "acquisition_state.h"
#include "imaging_toolkit.h"
#include "isis_toolkit.h"
#include "isisacq.h"
#include "page_state.h"
#include "tag_snapshot_record.h"
#include "win32_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Everything a thread's scanning conversation needs. Each folder owns its
 * record: settings/ the tag snapshot, acquire/ the acquisition state, element/
 * the page state. */
typedef struct ScanContext {
  HINSTANCE moduleInstance;
  char scannerName[255]; /* at most 254 characters */
  PipeRecord driverPipe;
  TagSnapshot tags;
  AcquisitionState acquisition;
  PageState page;
} ScanContext;

#define ACQUISITION_SINGLE 1
#define ACQUISITION_MULTI 2

/* Process-wide state: written only at process attach and detach. */
extern DWORD contextSlot;     /* TLS_OUT_OF_INDEXES (-1) when none is held */
extern HMODULE toolkitModule; /* PIXDFLTN.DLL, or null when unavailable */
extern IsisEntryPoints isisToolkit;
extern HINSTANCE libraryInstance;

/* Gives the calling thread a fresh record. allocateSlot nonzero allocates a
 * new slot even if one is held. Returns 1, or 0 on failure. */
int32_t CreateScanContext(int32_t allocateSlot, HINSTANCE instance);

/* processDetach 0: frees the calling thread's record. Nonzero: releases the
 * slot. */
void ReleaseScanContext(int32_t processDetach);

/* The calling thread's record. A thread that has none yet (it existed before
 * the library was loaded, or its attach failed) gets one now. Null only when
 * no record can be made. */
ScanContext *FetchScanContext(void);

#ifdef __cplusplus
}
#endif

#endif
