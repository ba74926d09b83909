/*
 * isisacq.h -- scanner acquisition through the ISIS driver toolkit.
 *
 * An application loads the isisacq library, chooses a scanner, loads its
 * driver, reads and writes the driver's settings ("tags") and scans pages
 * into imaging-toolkit bitmaps or into image files.
 *
 * Calling convention: every function below, the PageCallback and the
 * ProgressCallback use ISISACQ_CALL, which is __stdcall (WINAPI) in the
 * shipped 32-bit Windows DLL and the platform default elsewhere. The DLL
 * exports each function under its plain, undecorated name.
 *
 * Threads: all state is per thread. A driver loaded on one thread is seen
 * only by calls made on that thread; two threads can drive two scanners at
 * once. No function takes a lock.
 *
 * Results: every function except D_IsISISAvailable and D_ISISVersion
 * returns a 32-bit signed result code: RC_SUCCESS (1) or a negative RC_ code
 * below. Order of checks in every function: RC_ISIS_UNAVAILABLE first, then
 * the function's own.
 *
 * Beyond the core API. The core is DllMain, ISISData2DRAV, D_IsISISAvailable,
 * D_ISISSelect, D_ISISLoadDriver, D_ISISUnloadDriver, D_ISISSetScanOptions,
 * the four tag accessors, D_ISISAcquire and D_ISISAcquireMulti, with the
 * result codes from RC_SUCCESS to RC_ISIS_UNAVAILABLE. Added to it, each
 * additive (no core function changes for them):
 * - D_ISISVersion: which library is loaded, so that an application can tell
 *   a library older than its header.
 * - D_ISISResultName, D_ISISResultText: a name and a sentence for any code,
 *   for messages, so that no application keeps its own table.
 * - D_ISISGetTagChoiceCount, D_ISISGetTagChoice, D_ISISGetTagStep: what a
 *   tag accepts, the same lists D_ISISSetTagShort checks against and the step
 *   D_ISISSetTagLong rounds to, so that a front end offers only valid values.
 * - D_ISISSetProgressCallback: progress within a page, for long scans.
 * - RC_BUSY: a call from inside an acquisition that would pull the driver or
 *   the page away (unload, acquire) is refused rather than crash the scan.
 * - RC_TOO_MANY_PAGES: a batch stops before its page number wraps.
 * - RC_BAD_GEOMETRY: a page whose width or height is below 1, or whose size
 *   does not fit 32 bits, is refused as such, not as missing memory or as a
 *   page without pixels.
 * - D_ISISGetScannerCount, D_ISISGetScannerInfo and RC_NOT_OFFERED: the
 *   scanners the toolkit knows, so that an application can offer a choice
 *   without the toolkit's own dialog; found in the toolkit at run time (an
 *   entry point beyond its nine), RC_NOT_OFFERED where it has none.
 * - D_ISISGetTagRange: a tag's lowest and highest value (a scanner's largest
 *   area), so that a front end clamps sizes instead of guessing.
 * - D_ISISGetTagText, D_ISISSetTagText: a driver's own options that no ISIS
 *   tag stands for (a SANE device's), so that every device option can be
 *   reached.
 *
 * Imaging toolkits. The library imports from the imaging toolkit only its
 * sixteen operations (KernelMemCalloc, KernelMemAlloc, KernelMemFree,
 * KernelCreateBitmap, KernelPutBitmapRow, KernelAccessBitmap,
 * KernelReleaseBitmap, KernelSetBitmapPalette, KernelConvertColorRes,
 * KernelFreeBitmap, FileSaveBitmap, FileRawBegin, FileRawWrite, FileRawEnd,
 * ImageCombinePlanes, ImageInvert), and looks up two more at load time in
 * the module that holds them: ImagingReportsResults, by which a toolkit
 * promises that it reports the result of every operation, and FileRawAbort.
 * The imaging toolkit built with this library has both. What follows from
 * each is said below under "What the library promises about pages".
 */
#ifndef ISISACQ_H
#define ISISACQ_H

#include <stdint.h>

/* ISISACQ_VERSION_MAJOR, _MINOR, _PATCH, ISISACQ_VERSION_STRING ("0.2.0") and
 * ISISACQ_VERSION_NUMBER (200): the version of this header. D_ISISVersion
 * gives the version of the library actually loaded. */
#include "isisacq_version.h"

/* ISIS_TAG_ constants for the tags below, and the values of compression,
 * photometric interpretation and planar configuration. */
#include "isis_tags.h"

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
  X(RC_BAD_BITS_PER_PIXEL, -27, "the page's bits per pixel or sample layout are not supported")    \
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
  X(RC_BUSY, -172, "an acquisition is running on this thread; load, unload or acquire after it")   \
  X(RC_TOO_MANY_PAGES, -173, "the batch reached the largest page number, 2147483647")              \
  X(RC_BAD_GEOMETRY, -174,                                                                         \
    "the page's geometry is unusable: no rows or no columns, below 0, or too large to hold")       \
  X(RC_NOT_OFFERED, -175,                                                                          \
    "the ISIS toolkit does not offer this (a scanner list); D_ISISSelect still names the "         \
    "current scanner")

enum IsisAcqResult {
#define ISISACQ_RESULT_ENUM(name, value, text) name = value,
  ISISACQ_RESULT_CODES(ISISACQ_RESULT_ENUM)
#undef ISISACQ_RESULT_ENUM
};

/* ---- Flags and special values ------------------------------------------
 * Example: D_ISISAcquireMulti(window, "scan.tif", ACQ_SHOW_SETTINGS, FILE_FORMAT_AUTO, 0,
 *                             NULL, NULL, 0);
 * The file format identifiers (FILE_FORMAT_TIFF, FILE_FORMAT_TIFF_LZW, ...)
 * are the imaging toolkit's, in imaging_toolkit.h. */
#define ACQ_SHOW_SETTINGS 0x1u  /* show the driver's settings dialog first */
#define ACQ_NO_FILE_OUTPUT 0x2u /* D_ISISAcquireMulti: write no files */
#define FILE_FORMAT_AUTO 100    /* take the file format from the scanner's compression */
#define TAG_VALUE_DEFAULT (-99) /* setter: reset to default; getter: ask for the default */

/* Called after each page of D_ISISAcquireMulti. bitmap: the page (its storage
 * flag is clear for pages streamed compressed into a file); it belongs to the
 * batch, which frees its storage once the callback returns 1 or more, so copy
 * what you keep. pageNumber from 1; fileName: the page's file, "" without
 * file output. Return 1 or more to go on; a value below 1 stops the batch and
 * becomes the batch's result, and the page's storage is then the caller's:
 * copy the record before returning and free it with KernelFreeBitmap. */
typedef int32_t(ISISACQ_CALL *PageCallback)(struct ToolkitBitmap *bitmap, int32_t pageNumber,
                                            const char *fileName, intptr_t userData);

/* Called on the scanning thread after each block of image data the library
 * took for a page, while the page arrives. page: the page's number within
 * the acquisition call, from 1 (always 1 for D_ISISAcquire). bytesSoFar: the
 * page's bytes received up to and with this block; it can pass bytesExpected
 * when a driver sends more than the page holds (the excess is dropped).
 * bytesExpected: the page's size, rows x bytes per row, for an uncompressed
 * page; 0 when it is not known beforehand (compressed data streamed into a
 * file). The callback cannot stop the scan; like the page callback it may
 * use the tag calls, and its calls that load, unload or acquire get RC_BUSY.
 * It is not called for a block that failed the page. */
typedef void(ISISACQ_CALL *ProgressCallback)(int32_t page, int64_t bytesSoFar,
                                             int64_t bytesExpected, intptr_t userData);

/* ---- Availability ------------------------------------------------------ */

/* 1 when the ISIS toolkit PIXDFLTN.DLL was loaded with the library, else 0.
 * Decided once, when the library is loaded. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_IsISISAvailable(void);

/* The loaded library's version as text ("0.2.0"); when number is not null,
 * also as MAJOR * 10000 + MINOR * 100 + PATCH (200) in *number. Compare it
 * with ISISACQ_VERSION_NUMBER to find a library older than the header.
 * Returns no result code: it always works, with or without the ISIS
 * toolkit, on any thread, and the text is static and never null. */
ISISACQ_EXTERN const char *ISISACQ_CALL D_ISISVersion(int32_t *number);

/* ---- Scanner selection and driver loading ------------------------------- */

/* Scanner and driver names travel in buffers of this size, NUL included. */
#define ISISACQ_NAME_SIZE 256

/* What a scanner of the list is (D_ISISGetScannerInfo). */
#define ISISACQ_SCANNER_KIND_OTHER 0   /* a driver the toolkit does not describe */
#define ISISACQ_SCANNER_KIND_BUILTIN 1 /* built into the toolkit (the virtual scanner) */
#define ISISACQ_SCANNER_KIND_PROFILE 2 /* a virtual scanner described by a profile file */
#define ISISACQ_SCANNER_KIND_MODULE 3  /* a device of a driver module (the SANE bridge) */
#define ISISACQ_SCANNER_KIND_PROGRAM 4 /* a driver the running program registered */

/* The number of scanners the ISIS toolkit knows now, into *count; reads the
 * toolkit's list afresh (it may ask the hardware, so it can take a while).
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_INVALID_PARAMETER (count
 * null), RC_NOT_OFFERED (the toolkit has no scanner list: D_ISISSelect with
 * window 0 still names the current scanner).
 * Example:
 *   int32_t n = 0;
 *   char name[ISISACQ_NAME_SIZE];
 *   if (D_ISISGetScannerCount(&n) == RC_SUCCESS)
 *     for (int32_t i = 0; i < n; ++i)
 *       if (D_ISISGetScannerInfo(i, name, NULL, NULL) == RC_SUCCESS) puts(name);
 */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetScannerCount(int32_t *count);

/* Entry index (0 to the count less 1) of the list that D_ISISGetScannerCount
 * read: its name into nameOut (ISISACQ_NAME_SIZE bytes; the name to give
 * D_ISISLoadDriver), its ISISACQ_SCANNER_KIND_ into *kindOut and a line
 * about it into detailsOut (ISISACQ_NAME_SIZE bytes: a profile's file, a
 * module's name), each when not null. Index 0 reads the list afresh.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_NOT_OFFERED,
 * RC_INVALID_PARAMETER (nameOut null, index below 0 or past the end). */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetScannerInfo(int32_t index, char *nameOut,
                                                         int32_t *kindOut, char *detailsOut);

/* Chooses the scanner. window 0 with a nameOut buffer only reports the current
 * choice into nameOut; otherwise the toolkit runs its choice (owned by window,
 * may be 0) and the chosen name is copied into nameOut when it is not null.
 * nameOut: at least 256 bytes, or null.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_CANCELLED, RC_NO_SCANNER. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSelect(void *window, char *nameOut);

/* Loads and initialises the driver of the named scanner (at most 255
 * characters), or of the current choice when driverName is null, and lets it
 * restore its stored settings. A driver already loaded in this thread stays
 * and the call succeeds at once, during an acquisition too.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_CANCELLED, RC_NO_SCANNER,
 * RC_DRIVER_NOT_LOADED (load or initialisation failed), RC_INVALID_PARAMETER
 * (name longer than 255 characters). */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISLoadDriver(const char *driverName);

/* Lets the driver store its settings and unloads it.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_DRIVER_NOT_LOADED, RC_BUSY
 * (called during an acquisition of this thread). */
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

/* ---- What a tag accepts -------------------------------------------------
 * The driver may offer a list of the values a tag accepts (its choices,
 * which D_ISISSetTagShort checks a value against) and, for ImageWidth (256),
 * the step that D_ISISSetTagLong rounds a width up to. Each call sends one
 * message to the driver and changes no cached tag. Like the other tag
 * calls they may be made during an acquisition, from the driver or the page
 * callback. Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_DRIVER_NOT_LOADED,
 * RC_INVALID_PARAMETER (a null pointer, a tag above 65535, an index out of
 * range), RC_TAG_FAILED (the driver refused: see each call). A call that
 * fails leaves its answer variable as it was. */

/* The number of choices the driver offers for tag (0 to 65535) into *count.
 * 0 is a list that admits no value. RC_TAG_FAILED: the driver offers no
 * list, so D_ISISSetTagShort sets any value of the tag unchecked. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagChoiceCount(uint32_t tag, int32_t *count);
/* Choice index (from 0 to the count less 1) of tag into *value. index must
 * be 0 to 65532 (RC_INVALID_PARAMETER otherwise: higher indexes are the
 * toolkit's own queries, the step among them). RC_TAG_FAILED: the driver has
 * no such choice (an index past its list, or no list). */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagChoice(uint32_t tag, int32_t index, int32_t *value);
/* The step (1 or more) that a value of tag is rounded up to into *step; for
 * 256 the step of D_ISISSetTagLong's rounding. RC_TAG_FAILED: the driver
 * gives no step for the tag (refused, or answered one below 1), and
 * D_ISISSetTagLong sends widths unrounded. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagStep(uint32_t tag, int32_t *step);
/* The lowest and highest value of tag into *minimum and *maximum; for
 * ImageWidth (256) and ImageLength (257) the highest is the scanner's largest
 * area in pixels at the current resolution. RC_TAG_FAILED: the driver gives
 * no range for the tag (both are left as they were). */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagRange(uint32_t tag, int32_t *minimum,
                                                      int32_t *maximum);

/* ---- A driver's own options ----------------------------------------------
 * Tags from 0x8000 on are the driver's own options that no ISIS tag stands
 * for (a SANE device's options), read and set as text. D_ISISGetTagText
 * writes a NUL-terminated line of tab-separated fields into text (size bytes,
 * cut to fit): name, title, type (int, fixed, bool, string, button, group),
 * unit, what it accepts ("1..100 step 1", "a|b|c" or ""), value and state
 * (active, inactive, read-only). D_ISISSetTagText sets the option to value,
 * which must fit what it accepts. RC_TAG_FAILED: the driver has no such
 * option, or refused the value; RC_INVALID_PARAMETER: a null pointer, a size
 * below 1 or a tag above 65535. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagText(uint32_t tag, char *text, int32_t size);
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetTagText(uint32_t tag, const char *value);

/* ---- Acquisition ---------------------------------------------------------
 * What the library promises about pages:
 * - A page reported as scanned (D_ISISAcquire's RC_SUCCESS, a page handed to
 *   the callback, a file or directory written) is the page the driver
 *   delivered and ended: every row that came was stored, inverted, given its
 *   palette or colour order; bytes a driver sends beyond the page's
 *   declared size are dropped (the ISIS toolkit built with this library
 *   ends such a zone as a failure instead). A page the driver ends before
 *   its declared length (a sheet shorter than the length announced) keeps
 *   the rows that came and is white after them, never what the memory held
 *   before.
 * - A page that is not whole is never kept: when any step of it fails (the
 *   driver's data stops without the page's end, an imaging operation fails)
 *   the call fails with a code, no file or directory is written for the
 *   page (a numbered file is not left behind; the one multi-page file keeps
 *   exactly the pages before it), the callback is not called for it, and
 *   D_ISISAcquire leaves the bitmap without storage.
 * - Which imaging failures are seen depends on the toolkit. With one that
 *   promises to report every result (ImagingReportsResults, as the toolkit
 *   built with this library does), every operation's failure fails the page,
 *   and a raw page given up is rolled back with FileRawAbort. With one that
 *   gives only its sixteen operations, the library relies only on the results
 *   of KernelMemAlloc, KernelMemCalloc, KernelCreateBitmap,
 *   ImageCombinePlanes, FileSaveBitmap, FileRawBegin and FileRawWrite; the
 *   answers of the others are ignored, a raw page given up is not finished
 *   (no FileRawEnd), and without FileRawAbort what it wrote stays in its
 *   file.
 * - Page layouts the library cannot hold (bits per sample x samples per
 *   pixel other than 1x1, 4x1, 8x1, 8x3 and the 3-bit page as 1x3 or 3x1;
 *   a colour page in a planar configuration other than 1, 2 or 5000) fail
 *   with RC_BAD_BITS_PER_PIXEL before anything is written.
 * - A zone whose page the library failed, or a page begun and never ended,
 *   ends a batch (RC_DRIVER_ERROR, or the page's own code), whatever status
 *   the toolkit gave for it; a positive zone status with a whole page is a
 *   warning and the batch goes on. Files of earlier pages stay on disk.
 * - A zone that begins no page (a driver that skips blank sheets) is no
 *   page: no number, no callback, no file, and the batch asks the feeder
 *   again; 1,000 such zones in a row end it with RC_DRIVER_ERROR.
 * - One zone is one page: a second page begun in the same zone is refused
 *   before it touches anything; the first page is handed to the callback
 *   and kept in its file, and the batch ends with RC_DRIVER_ERROR.
 * - While an acquisition runs on a thread, that thread's calls from the
 *   driver or the page callback that unload or acquire are refused with
 *   RC_BUSY; loading finds the driver loaded and succeeds without touching
 *   it; the tag accessors stay usable. */

/* Scans one page into the caller's bitmap; the caller then owns its storage
 * and frees it with KernelFreeBitmap. After a failed scan the bitmap holds
 * no storage made by the scan, but for a whole page whose zone answered a
 * positive status (a warning): RC_DRIVER_ERROR, and the page is the
 * caller's. flags: ACQ_SHOW_SETTINGS.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_BUSY, RC_DRIVER_NOT_LOADED,
 * RC_NO_BITMAP, RC_CANCELLED, the mapped status of the scan, or
 * RC_DRIVER_ERROR when the zone brought no whole page. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISAcquire(void *window, struct ToolkitBitmap *bitmap,
                                                  uint32_t flags);

/* Scans a batch until the feeder is empty or the callback stops it.
 * fileName: numbered files "<base>NNNN<ext>", or the one multi-page file
 * when singleFile is nonzero; may be null with ACQ_NO_FILE_OUTPUT. The name
 * is split at its last '.' anywhere, a folder's name included: "scan.tif"
 * gives scan0001.tif, scan0002.tif, ...; "page" gives page0001, ...; but
 * "C:\in.old\page" gives C:\in0001.old\page, a file in another folder, so
 * give the file part an extension ("C:\in.old\page.tif"). Names are limited
 * to 259 bytes, numbered ones included. Each file is whole or absent: it is
 * written under a temporary name beside it and renamed into place once its
 * page is complete; a page added to the one file is locked against other
 * writers and rolled back when it fails (see the imaging toolkit).
 * format: an imaging file format identifier or FILE_FORMAT_AUTO.
 * pagesOut: receives the driver's answer when an early stop cancels the
 * waiting pages; written in no other case. userData: passed to callback.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE, RC_DRIVER_NOT_LOADED,
 * RC_INVALID_PARAMETER, RC_CANCELLED, RC_INVALID_FORMAT, RC_FEEDER_EMPTY, a
 * mapped driver status, RC_DRIVER_ERROR for a page begun and not ended, a
 * second page in one zone, or 1,000 zones in a row without a page, RC_BUSY,
 * RC_TOO_MANY_PAGES, the imaging toolkit's code for a failed page, or the
 * callback's result below 1. Files of earlier pages stay on disk. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISAcquireMulti(void *window, const char *fileName,
                                                       uint32_t flags, int32_t format,
                                                       int32_t singleFile, int32_t *pagesOut,
                                                       PageCallback callback, intptr_t userData);

/* Sets the calling thread's progress callback, called by its later
 * acquisitions with userData; a null callback clears it. It stays set until
 * changed, across driver loads and acquisitions. It may be changed during an
 * acquisition (from the driver, the page callback or the progress callback
 * itself): the change applies from the next block.
 * Results: RC_SUCCESS, RC_ISIS_UNAVAILABLE. */
ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetProgressCallback(ProgressCallback callback,
                                                              intptr_t userData);

/* ---- Result text ------------------------------------------------------- */

/* Name ("RC_CANCELLED") and one sentence of meaning for a result code;
 * unknown codes give "RC_UNKNOWN" and a general sentence. Never null. */
ISISACQ_EXTERN const char *ISISACQ_CALL D_ISISResultName(int32_t result);
ISISACQ_EXTERN const char *ISISACQ_CALL D_ISISResultText(int32_t result);

#ifdef __cplusplus
}
#endif

#endif /* ISISACQ_H */
