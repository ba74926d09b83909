/* The pipe element's parts, shared between its files: one file per message
 * it handles, plus the palettes and the helpers below. */
#ifndef ISISACQ_ELEMENT_ELEMENT_INTERNAL_H
#define ISISACQ_ELEMENT_ELEMENT_INTERNAL_H

#include <stdint.h>

#include "imaging_toolkit.h"
#include "isis_toolkit.h"
#include "scan_context.h"

/* Sends a message through a pipe record of the element's record: the
 * upstream one (towards the driver) or the downstream one (the next
 * element). A record without a message function, or no element record at
 * all, sends nothing and answers 0. */
int32_t SendUpstream(PipeHandle pipe, uint32_t message, IsisParam wparam, IsisParam lparam);
int32_t SendDownstream(PipeHandle pipe, uint32_t message, IsisParam wparam, IsisParam lparam);

/* The toolkit's default handling of a message the element passes on, with
 * the element's four arguments unchanged; 0 when the entry point did not
 * resolve. */
int32_t PassOn(PipeHandle pipe, uint32_t message, IsisParam wparam, IsisParam lparam);

/* A page whose compressed bytes go unchanged into a file: a compressed page
 * in multi-page mode, as page start found it. */
int32_t IsRawPage(const ScanContext *context);

/* True when an output file name is set and not empty. */
int32_t HasOutputFile(const ScanContext *context);

/* Frees every piece of page storage the element still holds (page buffer,
 * row buffers, plane bitmaps with storage) and abandons an open raw output,
 * its file left as it was before the page; clears the references, so
 * nothing is freed twice. */
void ReleasePageStorage(ScanContext *context);

/* Ends the open page without writing or finishing anything of it. */
void GiveUpPage(ScanContext *context);

/* Frees the storage the element made in targetBitmap, so that a page that
 * failed never looks complete there. */
void DiscardTarget(ScanContext *context);

/* Fails the open page: gives it up, discards the target's storage, records
 * code in pageStatus and returns status, the element's answer. */
int32_t FailPage(ScanContext *context, int32_t code, int32_t status);

/* Frees the three plane row buffers that are held and clears them. */
void ReleaseRowBuffers(ScanContext *context);

/* Frees each plane bitmap that owns storage, plane 1 first. */
void ReleasePlaneBitmaps(ScanContext *context);

/* Abandons an open raw output (FileRawAbort) and marks it closed. */
void AbandonRawOutput(ScanContext *context);

/* The three messages of a page. Each returns the element's status for the
 * toolkit: 0, a negative DRV_ status, or the toolkit's default result. */
int32_t StartPage(ScanContext *context, PipeHandle pipe);
int32_t TakePageData(ScanContext *context, PipeHandle pipe, uint32_t message, IsisParam wparam,
                     IsisParam lparam);
int32_t EndPage(ScanContext *context, PipeHandle pipe, uint32_t message, IsisParam wparam,
                IsisParam lparam);

/* Constant palettes for 1-, 3- and 4-bit pages: 2, 8 and 16 entries of
 * blue, green, red, reserved. */
#define PALETTE_1BIT_ENTRIES 2
#define PALETTE_3BIT_ENTRIES 8
#define PALETTE_4BIT_ENTRIES 16
extern const uint8_t PALETTE_1BIT[PALETTE_1BIT_ENTRIES * 4];
extern const uint8_t PALETTE_3BIT[PALETTE_3BIT_ENTRIES * 4];
extern const uint8_t PALETTE_4BIT[PALETTE_4BIT_ENTRIES * 4];

#endif
