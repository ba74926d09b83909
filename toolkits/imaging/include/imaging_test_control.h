/* Test controls of our imaging toolkit: fault injection and allocation
 * accounting, so that every failure path of a caller can be reached without
 * mocks. Faults are per thread: they affect only calls made on the thread
 * that armed them. */
#ifndef IMAGING_TEST_CONTROL_H
#define IMAGING_TEST_CONTROL_H

#include "imaging_toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the nth call from now (1 = the very next) of the named operation
 * ("KernelMemAlloc", "KernelCreateBitmap", "FileRawWrite", ...) fail: it
 * returns code (allocations return null and ignore code) and does nothing
 * else. Several faults may be armed at once, for different operations.
 * FileRawWrite alone goes on as a real write failure does: its page is
 * abandoned (see imaging_access.h), so no open file is left behind.
 * "FileWrite" is no operation of its own: it fails the nth write of bytes
 * into any file, as a failing disk does, inside whichever operation makes
 * it (code is not used; the system's reason is an I/O error). */
IMAGING_EXTERN void IMAGING_CALL ImagingFailCall(const char *operation, int32_t nth, int32_t code);
/* Disarms every fault of the calling thread. */
IMAGING_EXTERN void IMAGING_CALL ImagingClearFaults(void);
/* How many armed faults have fired on the calling thread since the last
 * ImagingClearFaults. */
IMAGING_EXTERN int32_t IMAGING_CALL ImagingFaultsFired(void);
/* The next FileRawBegin, on any thread, hands out handle (0 included), and
 * the ones after it count on from there: so that callers can be shown not
 * to take a handle value for "no output". */
IMAGING_EXTERN void IMAGING_CALL ImagingNextRawHandle(FileRawHandle handle);
/* The size in bytes no file may grow past; 0 goes back to the default,
 * 4 GiB less one byte, the most the 32-bit offsets of a TIFF file address.
 * For all threads. */
IMAGING_EXTERN void IMAGING_CALL ImagingSetFileSizeLimit(int64_t bytes);
/* Blocks from KernelMemAlloc/KernelMemCalloc, bitmap storages and raw file
 * outputs (FileRawBegin) not yet freed or ended, across all threads. */
IMAGING_EXTERN int64_t IMAGING_CALL KernelMemOutstanding(void);
/* The same count for the calling thread alone: blocks it took less blocks it
 * gave back (a block freed on another thread counts there). Unmoved by
 * threads that come and go meanwhile, as a platform's own threads do: each
 * of them gets a scan context when it starts. */
IMAGING_EXTERN int64_t IMAGING_CALL KernelMemOutstandingOnThread(void);

#ifdef __cplusplus
}
#endif

#endif
