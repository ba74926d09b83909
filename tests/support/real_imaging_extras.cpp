// Linked into test programs that run with the contract-only imaging library,
// which has only the sixteen operations of imaging_toolkit.h: our toolkit's
// readers and test controls, defined here and forwarded to our toolkit
// loaded by path, the instance behind that library. The tests' sources stay
// as they are. FileRawAbort and ImagingReportsResults are not among them:
// the library looks for those in the imaging library it runs with.
//
// On Win32 the tests call these through the import slots __imp__Name@N, as
// for any DLL's function; the slots are defined here too, so that nothing is
// imported from the imaging DLL but its sixteen operations.
// These definitions are the functions themselves (on Win32 the program then
// exports them too, which nothing uses).
#define IMAGING_BUILDING
#include "imaging_access.h"
#include "imaging_test_control.h"
#include "real_imaging.h"

// EXTRA(result, name, parameters, arguments, stack bytes of the arguments)
#define IMAGING_EXTRAS(EXTRA)                                                                      \
  EXTRA(int32_t, KernelGetBitmapRow,                                                               \
        (const ToolkitBitmap *bitmap, int32_t rowIndex, uint8_t *buffer, int32_t byteCount),       \
        (bitmap, rowIndex, buffer, byteCount), 16)                                                 \
  EXTRA(int32_t, KernelGetBitmapPixel,                                                             \
        (const ToolkitBitmap *bitmap, int32_t x, int32_t y, uint32_t *value),                      \
        (bitmap, x, y, value), 16)                                                                 \
  EXTRA(int32_t, KernelGetBitmapColour,                                                            \
        (const ToolkitBitmap *bitmap, int32_t x, int32_t y, uint8_t rgb[3]), (bitmap, x, y, rgb),  \
        16)                                                                                        \
  EXTRA(int32_t, KernelGetBitmapGeometry,                                                          \
        (const ToolkitBitmap *bitmap, int32_t *width, int32_t *height, int32_t *bitsPerPixel,      \
         int32_t *stride),                                                                         \
        (bitmap, width, height, bitsPerPixel, stride), 20)                                         \
  EXTRA(int32_t, KernelGetBitmapResolution,                                                        \
        (const ToolkitBitmap *bitmap, int32_t *xResolution, int32_t *yResolution),                 \
        (bitmap, xResolution, yResolution), 12)                                                    \
  EXTRA(int32_t, KernelGetBitmapPalette,                                                           \
        (const ToolkitBitmap *bitmap, int32_t first, int32_t count, uint8_t *entries,              \
         int32_t *entryCount),                                                                     \
        (bitmap, first, count, entries, entryCount), 20)                                           \
  EXTRA(int32_t, KernelBitmapHasStorage, (const ToolkitBitmap *bitmap), (bitmap), 4)               \
  EXTRA(const char *, ImagingResultName, (int32_t code), (code), 4)                                \
  EXTRA(const char *, ImagingResultText, (int32_t code), (code), 4)                                \
  EXTRA(int32_t, FileLastErrorText, (char *buffer, int32_t size), (buffer, size), 8)               \
  EXTRA(int32_t, FileSetExclusiveMode, (int32_t on), (on), 4)                                      \
  EXTRA(void, ImagingFailCall, (const char *operation, int32_t nth, int32_t code),                 \
        (operation, nth, code), 12)                                                                \
  EXTRA(void, ImagingClearFaults, (void), (), 0)                                                   \
  EXTRA(int32_t, ImagingFaultsFired, (void), (), 0)                                                \
  EXTRA(void, ImagingNextRawHandle, (FileRawHandle handle), (handle), 4)                           \
  EXTRA(void, ImagingSetFileSizeLimit, (int64_t bytes), (bytes), 8)                                \
  EXTRA(int64_t, KernelMemOutstanding, (void), (), 0)                                              \
  EXTRA(int64_t, KernelMemOutstandingOnThread, (void), (), 0)

#if defined(_WIN32)
#define IMPORT_SLOT(name, bytes)                                                                   \
  extern "C" decltype(&name) const importSlot_##name __asm__("__imp__" #name "@" #bytes) = &name;
#else
#define IMPORT_SLOT(name, bytes)
#endif

#define DEFINE_EXTRA(result, name, parameters, arguments, bytes)                                   \
  extern "C" IMAGING_EXTERN result IMAGING_CALL name parameters {                                  \
    static const auto real =                                                                       \
        reinterpret_cast<decltype(&name)>(real_imaging::Proc(#name, #name "@" #bytes));            \
    return real arguments;                                                                         \
  }                                                                                                \
  IMPORT_SLOT(name, bytes)

IMAGING_EXTRAS(DEFINE_EXTRA)
