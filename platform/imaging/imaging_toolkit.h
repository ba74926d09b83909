/* The imaging toolkit's kernel, file and image libraries as the library and
 * our toolkit both see them. One definition, included by both sides.
 *
 * Results: 1 is success; any other value is one of the toolkit's own error
 * codes below (negative, from -2000 down, apart from every isisacq result
 * code and ISIS driver status). */
#ifndef ISISACQ_PLATFORM_IMAGING_TOOLKIT_H
#define ISISACQ_PLATFORM_IMAGING_TOOLKIT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define IMAGING_CALL __stdcall
#else
#define IMAGING_CALL
#endif

#if defined(_WIN32) && defined(IMAGING_BUILDING)
#define IMAGING_EXTERN __declspec(dllexport)
#elif defined(_WIN32)
#define IMAGING_EXTERN __declspec(dllimport)
#elif defined(__GNUC__)
#define IMAGING_EXTERN __attribute__((visibility("default")))
#else
#define IMAGING_EXTERN
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes ------------------------------------------------------- */
#define IMAGING_ERROR_CODES(X)                                                                     \
  X(IMG_OK, 1, "success")                                                                          \
  X(IMG_ERR_NO_MEMORY, -2001, "out of memory")                                                     \
  X(IMG_ERR_BAD_ARGUMENT, -2002, "a null or unusable argument")                                    \
  X(IMG_ERR_BAD_GEOMETRY, -2003, "width or height below 0, or a byte count that overflows")        \
  X(IMG_ERR_BAD_DEPTH, -2004, "bits per pixel not supported")                                      \
  X(IMG_ERR_MISMATCH, -2005, "bitmaps that must match do not")                                     \
  X(IMG_ERR_BAD_FORMAT, -2006, "file format identifier unknown or unfit for the bitmap")           \
  X(IMG_ERR_OPEN_FAILED, -2007, "the file could not be opened or created")                         \
  X(IMG_ERR_WRITE_FAILED, -2008, "writing the file failed (disk full?)")                           \
  X(IMG_ERR_NOT_BEGUN, -2009, "raw output was not begun")                                          \
  X(IMG_ERR_UNSUPPORTED, -2010, "file output is not available in this build")                      \
  X(IMG_ERR_FILE_TOO_LARGE, -2011,                                                                 \
    "the page would take the file past the 4 GiB a TIFF can address")                              \
  X(IMG_ERR_BAD_PAGE_DATA, -2012, "a raw page's data does not decode to its rows and width")       \
  X(IMG_ERR_INJECTED, -2099, "failure injected by a test")

enum ImagingResult {
#define IMAGING_RESULT_ENUM(name, value, text) name = value,
  IMAGING_ERROR_CODES(IMAGING_RESULT_ENUM)
#undef IMAGING_RESULT_ENUM
};

/* ---- Bitmaps ----------------------------------------------------------- */
#define TOOLKIT_BITMAP_OWNS_STORAGE 0x1u
#define TOOLKIT_MAX_PALETTE 256

/* A bitmap. Rows are stored top row first, each stride bytes. 1- and 4-bit
 * rows pack pixels most significant bits first; 3-bit rows hold two pixels
 * to a byte (high nibble first); 24-bit pixels are blue, green, red. */
typedef struct ToolkitBitmap {
  uint32_t flags;       /* bit 0: owns storage */
  int32_t width;        /* pixels */
  int32_t height;       /* rows */
  int32_t bitsPerPixel; /* 1, 3, 4, 8 or 24 */
  int32_t stride;       /* bytes per stored row */
  int32_t xResolution;  /* dots per inch */
  int32_t yResolution;
  int32_t paletteCount;                     /* entries in palette */
  uint8_t palette[TOOLKIT_MAX_PALETTE * 4]; /* blue, green, red, reserved */
  uint8_t *data;                            /* height * stride bytes while owning storage */
} ToolkitBitmap;

/* Raw-output context filled in by FileRawBegin. */
typedef uintptr_t FileRawHandle;

/* ---- Kernel ------------------------------------------------------------ */
IMAGING_EXTERN void *IMAGING_CALL KernelMemCalloc(uint32_t count, uint32_t size);
IMAGING_EXTERN void *IMAGING_CALL KernelMemAlloc(uint32_t byteCount);
IMAGING_EXTERN void IMAGING_CALL KernelMemFree(void *block);

/* Makes zero-filled storage of width x height at bitsPerPixel (0 means 8).
 * kind is 1; the five trailing arguments are 0. */
IMAGING_EXTERN int32_t IMAGING_CALL KernelCreateBitmap(ToolkitBitmap *bitmap, int32_t kind,
                                                       int32_t width, int32_t height,
                                                       int32_t bitsPerPixel, int32_t reserved1,
                                                       int32_t reserved2, int32_t reserved3,
                                                       int32_t reserved4, int32_t reserved5);
/* Stores byteCount bytes as row rowIndex; bounded to the row and the bitmap. */
IMAGING_EXTERN int32_t IMAGING_CALL KernelPutBitmapRow(ToolkitBitmap *bitmap, const uint8_t *row,
                                                       int32_t rowIndex, int32_t byteCount);
IMAGING_EXTERN int32_t IMAGING_CALL KernelAccessBitmap(ToolkitBitmap *bitmap);
IMAGING_EXTERN int32_t IMAGING_CALL KernelReleaseBitmap(ToolkitBitmap *bitmap);
IMAGING_EXTERN int32_t IMAGING_CALL KernelSetBitmapPalette(ToolkitBitmap *bitmap, int32_t first,
                                                           int32_t count, const uint8_t *entries);
/* flags 4: rows hold red, green, blue and become blue, green, red in place. */
IMAGING_EXTERN int32_t IMAGING_CALL KernelConvertColorRes(
    ToolkitBitmap *destination, ToolkitBitmap *source, int32_t bitsPerPixel, int32_t flags,
    int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t reserved4, int32_t reserved5);
/* Frees the storage and clears bit 0; a record without storage is left alone. */
IMAGING_EXTERN int32_t IMAGING_CALL KernelFreeBitmap(ToolkitBitmap *bitmap);

/* ---- File --------------------------------------------------------------
 * Saving a bitmap as its own file, and adding it to a multi-page one:
 *   FileSaveBitmap("page.tif", &bitmap, FILE_FORMAT_TIFF_LZW, bitmap.bitsPerPixel,
 *                  FILE_SAVE_MODE, 0, 0, 0, 0);
 *   FileSaveBitmap("all.tif", &bitmap, FILE_FORMAT_TIFF, bitmap.bitsPerPixel,
 *                  FILE_SAVE_MODE, FILE_SAVE_APPEND, 0, 0, 0);
 * Format identifiers (TIFF files). */
#define FILE_FORMAT_TIFF 3
#define FILE_FORMAT_TIFF_LZW 17
#define FILE_FORMAT_TIFF_CCITT_RLE 25
#define FILE_FORMAT_TIFF_CCITT_G3 27
#define FILE_FORMAT_TIFF_CCITT_G4 29
#define FILE_FORMAT_TIFF_CCITT_RLEW 87
/* The mode argument of FileSaveBitmap; any other is refused. */
#define FILE_SAVE_MODE 2
/* flag FILE_SAVE_APPEND adds the page to the file as a new page. */
#define FILE_SAVE_APPEND 4

IMAGING_EXTERN int32_t IMAGING_CALL FileSaveBitmap(const char *fileName, ToolkitBitmap *bitmap,
                                                   int32_t format, int32_t bitsPerPixel,
                                                   int32_t mode, int32_t flag, int32_t reserved1,
                                                   int32_t reserved2, int32_t reserved3);
IMAGING_EXTERN int32_t IMAGING_CALL FileRawBegin(FileRawHandle *handle, const char *fileName,
                                                 int32_t compression, int32_t planarConfig,
                                                 int32_t photometricFlag, int32_t width,
                                                 int32_t height, int32_t bitsPerPixel,
                                                 const uint8_t *palette, int32_t paletteCount,
                                                 int32_t xResolution, int32_t yResolution,
                                                 int32_t singleFile, int32_t reserved);
IMAGING_EXTERN int32_t IMAGING_CALL FileRawWrite(FileRawHandle handle, const uint8_t *bytes,
                                                 int32_t byteCount);
IMAGING_EXTERN int32_t IMAGING_CALL FileRawEnd(FileRawHandle handle);

/* ---- Image ------------------------------------------------------------- */
IMAGING_EXTERN int32_t IMAGING_CALL ImageCombinePlanes(ToolkitBitmap *colour,
                                                       ToolkitBitmap *planes[3], int32_t reserved);
IMAGING_EXTERN int32_t IMAGING_CALL ImageInvert(ToolkitBitmap *bitmap);

/* ---- Optional operations ------------------------------------------------
 * The sixteen operations above are all the library imports. A toolkit may
 * offer more; the library looks these up at run time in the module that
 * holds KernelMemAlloc (by the plain name, then by the stdcall-decorated
 * one) and does without them when they are absent. */

/* Gives a raw output up without its page: a file the page created is
 * removed, a file the page was being added to is put back as it was before
 * the page. Returns 1, or IMG_ERR_NOT_BEGUN for a handle that is not open.
 * A handle may be any value, 0 included. */
#define IMAGING_FILE_RAW_ABORT_NAME "FileRawAbort"
#define IMAGING_FILE_RAW_ABORT_DECORATED "FileRawAbort@4"
typedef int32_t(IMAGING_CALL *FileRawAbortProc)(FileRawHandle handle);

/* Returns 1 when the toolkit reports the result of every operation above,
 * those of row stores, palettes, colour conversion, inversion, freeing and
 * FileRawEnd included, so that the library may rely on them. */
#define IMAGING_REPORTS_RESULTS_NAME "ImagingReportsResults"
#define IMAGING_REPORTS_RESULTS_DECORATED "ImagingReportsResults@0"
typedef int32_t(IMAGING_CALL *ImagingReportsResultsProc)(void);

#ifdef __cplusplus
}
#endif

#endif
