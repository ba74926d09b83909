/*
 * isisacq.h -- scanner acquisition through the ISIS driver toolkit.
 *
 * An application loads the isisacq library, chooses a scanner, loads its
 * driver, reads and writes the driver's settings ("tags") and scans pages
 * into imaging-toolkit bitmaps or into image files.
 *
 * Calling convention: every function below and the PageCallback use
 * ISISACQ_CALL, which is __stdcall (WINAPI) in the shipped 32-bit Windows DLL
 * and the platform default elsewhere. The DLL exports each function under
 * its plain, undecorated name.
 *
 * Threads: all state is per thread. A driver loaded on one thread is seen
 * only by calls made on that thread; two threads can drive two scanners at
 * once. No function takes a lock.
 *
 * Results: every function except D_IsISISAvailable returns a 32-bit signed
 * result code: RC_SUCCESS (1) or a negative RC_ code below. Order of checks
 * in every function: RC_ISIS_UNAVAILABLE first, then the function's own.
 */
#ifndef ISISACQ_H
#define ISISACQ_H

#include <stdint.h>

#if defined(_WIN32)
#define ISISACQ_CALL __stdcall
#else
#define ISISACQ_CALL
#endif

#if defined(_WIN32)
#define ISISACQ_EXTERN /* the DLL's exports come from its module definition file */
#elif defined(__GNUC__)
#define ISISACQ_EXTERN __attribute__((visibility("default")))
#else
#define ISISACQ_EXTERN
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct ToolkitBitmap; /* the imaging toolkit's bitmap record (imaging_toolkit.h) */

/* ---- Result codes ------------------------------------------------------ */
/* X(name, value, meaning). One table; D_ISISResultText reads it too. */
#define ISISACQ_RESULT_CODES(X)                                                                    \
  X(RC_SUCCESS, 1, "the operation succeeded")                                                      \
  X(RC_NO_MEMORY, -1, "memory, a page buffer or a bitmap was not available")                       \
  X(RC_NO_BITMAP, -2, "no bitmap was given to scan into")                                          \
  X(RC_INVALID_FORMAT, -9, "the output file format does not fit the scanner's compression")        \
  X(RC_INVALID_PARAMETER, -13,                                                                     \
    "an argument is unusable (not a window, a missing or too long name)")                          \
  X(RC_BAD_BITS_PER_PIXEL, -27, "the page's bits per pixel are not supported")                     \
  X(RC_NO_SCANNER, -160, "no scanner is available to choose or name")                              \
  X(RC_DRIVER_NOT_LOADED, -161,                                                                    \
    "no scanner driver is loaded in this thread, or loading it failed")                            \
  X(RC_CANCELLED, -162, "the user cancelled the scanner choice or the settings dialog")            \
  X(RC_TAG_FAILED, -163, "the driver refused the tag, or the accessor does not handle it")         \
  X(RC_DRIVER_4400, -164, "the driver reported status -4400")                                      \
  X(RC_FEEDER_EMPTY, -165, "no page is waiting in the feeder")                                     \
  X(RC_DRIVER_4426, -166, "the driver reported status -4426")                                      \
  X(RC_DRIVER_ERROR, -167, "the driver reported a failure")                                        \
  X(RC_DRIVER_4437, -168, "the driver reported status -4437")                                      \
  X(RC_DRIVER_RANGE_4501_4517, -169, "the driver or the output failed (status -4517 to -4501)")    \
  X(RC_DRIVER_RANGE_4570_4586, -170, "the driver reported a status from -4586 to -4570")           \
  X(RC_ISIS_UNAVAILABLE, -171, "the ISIS toolkit PIXDFLTN.DLL could not be loaded")                \
  X(RC_BUSY, -172, "an acquisition is running on this thread; load, unload or acquire after it")

enum IsisAcqResult {
#define ISISACQ_RESULT_ENUM(name, value, text) name = value,
  ISISACQ_RESULT_CODES(ISISACQ_RESULT_ENUM)
#undef ISISACQ_RESULT_ENUM
};

/* ---- Flags and special values ------------------------------------------ */
#define ACQ_SHOW_SETTINGS 0x1u  /* show the driver's settings dialog first */
#define ACQ_NO_FILE_OUTPUT 0x2u /* D_ISISAcquireMulti: write no files */
#define FILE_FORMAT_AUTO 100    /* take the file format from the scanner's compression */
#define TAG_VALUE_DEFAULT (-99) /* setter: reset to default; getter: ask for the default */

/* Called after each page of D_ISISAcquireMulti. bitmap: the page (its storage
 * flag is clear for pages streamed compressed into a file); it belongs to the
 * batch, which frees its storage once the callback returns, so copy what you
 * keep. pageNumber from 1; fileName: the page's file, "" without file output.
 * Return 1 or more to go on; a value below 1 stops the batch and becomes the
 * batch's result. */
typedef int32_t(ISISACQ_CALL *PageCallback)(struct ToolkitBitmap *bitmap, int32_t pageNumber,
                                            const char *fileName, intptr_t userData);

/* ---- Availability ------------------------------------------------------ */

/* 1 when the ISIS toolkit PIXDFLTN.DLL was loaded with the library, else 0.
 * Decided once, when the library is loaded. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_IsISISAvailable(void);

/* ---- Scanner selection and driver loading ------------------------------- */

/* Chooses the scanner. window 0 with a nameOut buffer only reports the current
 * choice into nameOut; otherwise the toolkit runs its choice (owned by window,
 * may be 0) and the chosen name is copied into nameOut when it is not null.
 * nameOut: at least 256 bytes, or null.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_CANCELLED, RC_NO_SCANNER. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSelect(void *window, char *nameOut);

/* Loads and initialises the driver of the named scanner (at most 255
 * characters), or of the current choice when driverName is null, and lets it
 * restore its stored settings. A driver already loaded in this thread stays.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_CANCELLED, RC_NO_SCANNER,
 * RC_DRIVER_NOT_LOADED (load or initialisation failed), RC_INVALID_PARAMETER
 * (name longer than 255 characters). */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISLoadDriver(const char *driverName);

/* Lets the driver store its settings and unloads it.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_DRIVER_NOT_LOADED. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISUnloadDriver(void);

/* Shows the loaded driver's settings dialog, owned by window.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_INVALID_PARAMETER (not a
 * window), RC_DRIVER_NOT_LOADED, RC_CANCELLED, or a mapped driver failure. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetScanOptions(void *window);

/* ---- Scanner tags -------------------------------------------------------
 * value TAG_VALUE_DEFAULT (-99) given to a setter resets the tag to the
 * driver's default; held in *value when a getter is called it asks for the
 * default. Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_DRIVER_NOT_LOADED,
 * RC_TAG_FAILED, and for a getter given a null value pointer
 * RC_INVALID_PARAMETER. A getter that fails leaves *value as it was. */

/* Sets any tag; 256 is rounded up to the driver's width step, 282 and 283 are
 * sent as the rational (value, 1). */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetTagLong(uint32_t tag, int32_t value);
/* Reads 256, 257, 282, 283 (numerator), 286, 287 and 1283; RC_TAG_FAILED for
 * other tags unless the default is asked for. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagLong(uint32_t tag, int32_t *value);
/* Sets a tag after checking the value against the driver's choices, when it
 * offers a list (1281, 1282, 1295 and 1404 are set unchecked). */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetTagShort(uint32_t tag, int32_t value);
/* Reads 258, 259, 262, 275, 277, 1281, 1282, 1284, 1293, 1295, 1300 and 1404;
 * other tags return RC_SUCCESS and leave *value unchanged. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagShort(uint32_t tag, int32_t *value);

/* ---- Acquisition --------------------------------------------------------- */

/* Scans one page into the caller's bitmap; the caller then owns its storage
 * and frees it with KernelFreeBitmap. flags: ACQ_SHOW_SETTINGS.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_DRIVER_NOT_LOADED, RC_NO_BITMAP,
 * RC_CANCELLED, or the mapped status of the scan. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISAcquire(void *window, struct ToolkitBitmap *bitmap,
                                                  uint32_t flags);

/* Scans a batch until the feeder is empty or the callback stops it.
 * fileName: numbered files "<base>NNNN<ext>" (split at the last '.'), or the
 * one multi-page file when singleFile is nonzero; may be null with
 * ACQ_NO_FILE_OUTPUT. Names are limited to 259 bytes, numbered ones included.
 * format: an imaging file format identifier or FILE_FORMAT_AUTO.
 * pagesOut: receives the driver's answer when an early stop cancels the
 * waiting pages; written in no other case. userData: passed to callback.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_DRIVER_NOT_LOADED,
 * RC_INVALID_PARAMETER, RC_CANCELLED, RC_INVALID_FORMAT, RC_FEEDER_EMPTY, a
 * mapped driver status, the imaging toolkit's code for a failed page, or the
 * callback's result below 1. Files of earlier pages stay on disk. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISAcquireMulti(void *window, const char *fileName,
                                                       uint32_t flags, int32_t format,
                                                       int32_t singleFile, int32_t *pagesOut,
                                                       PageCallback callback, intptr_t userData);

/* ---- Result text ------------------------------------------------------- */

/* Name ("RC_CANCELLED") and one sentence of meaning for a result code;
 * unknown codes give "RC_UNKNOWN" and a general sentence. Never null. */
ISISACQ_EXTERN const char *ISISACQ_CALL D_ISISResultName(int32_t result);
ISISACQ_EXTERN const char *ISISACQ_CALL D_ISISResultText(int32_t result);

#ifdef __cplusplus
}
#endif

#endif /* ISISACQ_H */
