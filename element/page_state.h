/* The page the pipe element is assembling: the element's record in each
 * thread's ScanContext. Multi-page acquisition sets the output fields
 * (outputFileName, singleFile, outputFormat) and clears the zone counts
 * before each zone; everything else is the element's. */
#ifndef ISISACQ_ELEMENT_PAGE_STATE_H
#define ISISACQ_ELEMENT_PAGE_STATE_H

#include <stdint.h>

#include "imaging_toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PageState {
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
  int32_t pageStatus;      /* 1 while no failure is recorded */
  int32_t pagePhotometric; /* tag 262 as read at page start */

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
} PageState;

#ifdef __cplusplus
}
#endif

#endif
