/* What the acquisition functions keep for a thread: the acquisition's record
 * in each thread's ScanContext. */
#ifndef ISISACQ_ACQUIRE_ACQUISITION_STATE_H
#define ISISACQ_ACQUIRE_ACQUISITION_STATE_H

#include <stdint.h>

#include "isisacq.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AcquisitionState {
  int32_t acquisitionMode;           /* 1 single page, 2 multi-page */
  int32_t acquiring;                 /* nonzero while an acquisition call runs on this thread */
  ProgressCallback progressCallback; /* null: none; the element tests it once a block */
  intptr_t progressUserData;
} AcquisitionState;

#ifdef __cplusplus
}
#endif

#endif
