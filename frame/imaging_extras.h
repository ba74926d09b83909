/* What the imaging toolkit offers beyond the sixteen operations the library
 * imports, found at process attach in the module that holds KernelMemAlloc.
 * Written only at process attach and detach, like the ISIS entry points. */
#ifndef ISISACQ_FRAME_IMAGING_EXTRAS_H
#define ISISACQ_FRAME_IMAGING_EXTRAS_H

#include <stdint.h>

#include "imaging_toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ImagingExtras {
  FileRawAbortProc fileRawAbort; /* null: a raw page given up is left unfinished */
  int32_t reportsResults;        /* nonzero: every operation's result may be relied on */
} ImagingExtras;

extern ImagingExtras imagingExtras;

void FindImagingExtras(void);
void ForgetImagingExtras(void);

/* The result of an operation whose result only a toolkit that reports
 * every result gives: r itself there, 1 (success) from any other toolkit,
 * whose answer means nothing. */
int32_t ReportedResult(int32_t r);

#ifdef __cplusplus
}
#endif

#endif
