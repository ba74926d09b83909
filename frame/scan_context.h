/* The per-thread ScanContext, its thread-local slot, and the process-wide
 * state written only at process attach and detach. */
#ifndef ISISACQ_FRAME_SCAN_CONTEXT_H
#define ISISACQ_FRAME_SCAN_CONTEXT_H

#include <stdint.h>

#include "imaging_toolkit.h"
#include "isis_toolkit.h"
#include "isisacq.h"
#include "win32_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cached scanner tags of a thread. TAG_VALUE_DEFAULT (-99) means unknown.
 * Each rational's denominator follows its numerator: the driver writes both
 * through one pointer. */
typedef struct TagSnapshot {
  int32_t samplesPerPixel; /* 277 */
  int32_t bitsPerSample;   /* 258 */
  int32_t tag275;
  int32_t tag1283;
  int32_t tag1293;
  int32_t tag1404;
  int32_t tag1284;
  int32_t compression; /* 259 */
  int32_t tag1281;
  int32_t tag1282;
  int32_t tag1295;
  int32_t photometric;    /* 262 */
  int32_t xResolution[2]; /* 282: numerator, denominator */
  int32_t yResolution[2]; /* 283: numerator, denominator */
  int32_t xPosition;      /* 286 */
  int32_t yPosition;      /* 287 */
  int32_t imageWidth;     /* 256 */
  int32_t imageLength;    /* 257 */
  int32_t tag1300;
} TagSnapshot;

/* Everything a thread's scanning conversation needs. The fields from
 * targetBitmap on are the PageState, owned by the pipe element. */
typedef struct ScanContext {
  HINSTANCE moduleInstance;
  char scannerName[255]; /* at most 254 characters */
  TagSnapshot tags;
  int32_t pagePhotometric; /* tag 262 as read at page start */
  int32_t acquisitionMode; /* 1 single page, 2 multi-page */
  int32_t acquiring;       /* nonzero while an acquisition call runs on this thread */
  PipeRecord driverPipe;
  ProgressCallback progressCallback; /* null: none; the element tests it once a block */
  intptr_t progressUserData;

  /* PageState */
  ToolkitBitmap *targetBitmap;
  int32_t pageWidth;
  int32_t pageHeight;
  int32_t samplesPerPixel;
  int32_t bitsPerSample;
  int32_t bitsPerPixel;
  int32_t planarConfig; /* 1 chunky, 2 planes one after another, 5000 planes row by row */
  int32_t pendingBytes;
  int32_t rowIndex;
  int32_t planeRowCount[3];
  int32_t bytesPerRow;
  uint8_t *writePtr;
  uint8_t *pageBuffer;
  int32_t carryPlane;
  ToolkitBitmap planeBitmap[3];
  uint8_t *planeRowBuffer[3];
  int32_t currentPlane;
  int32_t bytesPlaced;
  int32_t bytesExpected;
  int64_t bytesReceived; /* the page's data bytes so far, kept or dropped */
  FileRawHandle rawOutput;
  char *outputFileName;
  int32_t singleFile;
  int32_t outputFormat;
  int32_t pageStatus; /* 1 while no failure is recorded */

  /* The element's own bookkeeping, so that every page is accounted for. */
  int32_t pageOpen;       /* a page started and has not ended or been given up */
  int32_t rawOutputOpen;  /* rawOutput is open; any handle value, 0 included, may be one */
  int32_t targetBuilt;    /* the element made storage in targetBitmap since MSG_INIT_ELEMENT */
  int32_t pagesCompleted; /* pages ended whole since MSG_INIT_ELEMENT */
  /* What page start took for the page, fixed until its end: a tag call
   * during the page (from a callback or the driver) refreshes the snapshot
   * and changes only what the next page reads. */
  int32_t pageCompression; /* 1 uncompressed */
  int32_t pageXResolution;
  int32_t pageYResolution;
  int32_t pageFormat;           /* the file format the page is saved in */
  int32_t pageRaw;              /* compressed bytes go to the file unchanged */
  int32_t pagesStartedInZone;   /* pages begun in the running zone; cleared before each zone */
  int32_t pagesCompletedInZone; /* of them, pages ended whole */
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
