/* The working storage of one acquisition call and the steps that put the
 * pipe element behind the thread's driver and take it away again. */
#ifndef ISISACQ_ACQUIRE_ELEMENT_BUFFER_H
#define ISISACQ_ACQUIRE_ELEMENT_BUFFER_H

#include <stdint.h>

#include "imaging_toolkit.h"
#include "isis_toolkit.h"
#include "scan_context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer through which the toolkit moves image data. */
#define TRANSFER_BUFFER_SIZE 8192

/* Lives on the acquiring function's stack for one call and is never kept. */
typedef struct ElementBuffer {
  PipeRecord elementPipe; /* ISISData2DRAV as loaded by PixDrvLoad */
  uint8_t transfer[TRANSFER_BUFFER_SIZE];
} ElementBuffer;

/* Loads ISISData2DRAV into buffer's element pipe, initialises it with the
 * target bitmap (the element then takes it as the page's target) and attaches
 * it behind the thread's driver. The results are not looked at. */
void LoadElement(ScanContext *context, ElementBuffer *buffer, ToolkitBitmap *target);

/* Detaches the element from the driver and unloads it. The thread's record
 * then no longer refers to the caller's stack: the target bitmap and the
 * output file name are cleared. */
void DetachAndUnloadElement(ScanContext *context, ElementBuffer *buffer);

/* Sends a message to the thread's driver and returns its status. */
int32_t SendToDriver(const ScanContext *context, uint32_t message, IsisParam wparam,
                     IsisParam lparam);

/* The settings dialog owned by window, when flags ask for it: RC_CANCELLED
 * when the user cancelled it, else RC_SUCCESS (a dialog that fails otherwise
 * does not stop the scan); after the dialog the driver stores its settings. */
int32_t RunSettingsDialog(const ScanContext *context, void *window, uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif
