// An imaging toolkit that gives only what the contract promises. It is built
// under our toolkit's own file name into a folder of its own, exports the
// sixteen operations of imaging_toolkit.h and nothing else, and forwards each
// to our toolkit, loaded by path, so that pages are really made. What the
// contract leaves open it makes as unhelpful as it can:
// - the operations whose result the library may not rely on answer 0,
//   IMG_ERR_WRITE_FAILED and INT32_MAX in turn, never 1;
// - KernelMemCalloc blocks come uncleared, filled with CONTRACT_CALLOC_BYTE,
//   KernelMemAlloc blocks with CONTRACT_ALLOC_BYTE, and the storage of a new
//   bitmap with CONTRACT_BITMAP_BYTE.
// The operations whose result the library relies on answer what ours does.
#include <cstdint>
#include <cstring>

#include "contract_imaging.h"
#include "imaging_toolkit.h"
#include "real_imaging.h"

namespace {

// Our toolkit's function of the same name and type.
template <typename Proc> Proc Real(const char *plain, const char *decorated) {
  return reinterpret_cast<Proc>(real_imaging::Proc(plain, decorated));
}
#define REAL(name, bytes) static const auto real = Real<decltype(&name)>(#name, #name "@" #bytes)

// An answer of operation that means nothing: never success, sometimes an
// error code, sometimes a value no toolkit returns. Each operation gives
// them in turn on each thread, so that a few calls of it meet every one.
template <auto operation> int32_t Garbage() {
  static const int32_t answers[] = CONTRACT_GARBAGE_ANSWERS;
  static thread_local uint32_t turn = 0;
  return answers[turn++ % (sizeof answers / sizeof answers[0])];
}

} // namespace

extern "C" {

IMAGING_EXTERN void *IMAGING_CALL KernelMemCalloc(uint32_t count, uint32_t size) {
  REAL(KernelMemCalloc, 8);
  void *block = real(count, size);
  if (block != nullptr) {
    std::memset(block, CONTRACT_CALLOC_BYTE, size_t(count) * size);
  }
  return block;
}

IMAGING_EXTERN void *IMAGING_CALL KernelMemAlloc(uint32_t byteCount) {
  REAL(KernelMemAlloc, 4);
  void *block = real(byteCount);
  if (block != nullptr) {
    std::memset(block, CONTRACT_ALLOC_BYTE, byteCount);
  }
  return block;
}

IMAGING_EXTERN void IMAGING_CALL KernelMemFree(void *block) {
  REAL(KernelMemFree, 4);
  real(block);
}

IMAGING_EXTERN int32_t IMAGING_CALL KernelCreateBitmap(ToolkitBitmap *bitmap, int32_t kind,
                                                       int32_t width, int32_t height,
                                                       int32_t bitsPerPixel, int32_t reserved1,
                                                       int32_t reserved2, int32_t reserved3,
                                                       int32_t reserved4, int32_t reserved5) {
  REAL(KernelCreateBitmap, 40);
  const int32_t r = real(bitmap, kind, width, height, bitsPerPixel, reserved1, reserved2, reserved3,
                         reserved4, reserved5);
  if (r == IMG_OK && bitmap->data != nullptr) {
    std::memset(bitmap->data, CONTRACT_BITMAP_BYTE,
                size_t(bitmap->height) * size_t(bitmap->stride));
  }
  return r;
}

IMAGING_EXTERN int32_t IMAGING_CALL KernelPutBitmapRow(ToolkitBitmap *bitmap, const uint8_t *row,
                                                       int32_t rowIndex, int32_t byteCount) {
  REAL(KernelPutBitmapRow, 16);
  real(bitmap, row, rowIndex, byteCount);
  return Garbage<&KernelPutBitmapRow>();
}

IMAGING_EXTERN int32_t IMAGING_CALL KernelAccessBitmap(ToolkitBitmap *bitmap) {
  REAL(KernelAccessBitmap, 4);
  real(bitmap);
  return Garbage<&KernelAccessBitmap>();
}

IMAGING_EXTERN int32_t IMAGING_CALL KernelReleaseBitmap(ToolkitBitmap *bitmap) {
  REAL(KernelReleaseBitmap, 4);
  real(bitmap);
  return Garbage<&KernelReleaseBitmap>();
}

IMAGING_EXTERN int32_t IMAGING_CALL KernelSetBitmapPalette(ToolkitBitmap *bitmap, int32_t first,
                                                           int32_t count, const uint8_t *entries) {
  REAL(KernelSetBitmapPalette, 16);
  real(bitmap, first, count, entries);
  return Garbage<&KernelSetBitmapPalette>();
}

IMAGING_EXTERN int32_t IMAGING_CALL KernelConvertColorRes(
    ToolkitBitmap *destination, ToolkitBitmap *source, int32_t bitsPerPixel, int32_t flags,
    int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t reserved4, int32_t reserved5) {
  REAL(KernelConvertColorRes, 36);
  real(destination, source, bitsPerPixel, flags, reserved1, reserved2, reserved3, reserved4,
       reserved5);
  return Garbage<&KernelConvertColorRes>();
}

IMAGING_EXTERN int32_t IMAGING_CALL KernelFreeBitmap(ToolkitBitmap *bitmap) {
  REAL(KernelFreeBitmap, 4);
  real(bitmap);
  return Garbage<&KernelFreeBitmap>();
}

IMAGING_EXTERN int32_t IMAGING_CALL FileSaveBitmap(const char *fileName, ToolkitBitmap *bitmap,
                                                   int32_t format, int32_t bitsPerPixel,
                                                   int32_t mode, int32_t flag, int32_t reserved1,
                                                   int32_t reserved2, int32_t reserved3) {
  REAL(FileSaveBitmap, 36);
  return real(fileName, bitmap, format, bitsPerPixel, mode, flag, reserved1, reserved2, reserved3);
}

IMAGING_EXTERN int32_t IMAGING_CALL FileRawBegin(FileRawHandle *handle, const char *fileName,
                                                 int32_t compression, int32_t planarConfig,
                                                 int32_t photometricFlag, int32_t width,
                                                 int32_t height, int32_t bitsPerPixel,
                                                 const uint8_t *palette, int32_t paletteCount,
                                                 int32_t xResolution, int32_t yResolution,
                                                 int32_t singleFile, int32_t reserved) {
  REAL(FileRawBegin, 56);
  return real(handle, fileName, compression, planarConfig, photometricFlag, width, height,
              bitsPerPixel, palette, paletteCount, xResolution, yResolution, singleFile, reserved);
}

IMAGING_EXTERN int32_t IMAGING_CALL FileRawWrite(FileRawHandle handle, const uint8_t *bytes,
                                                 int32_t byteCount) {
  REAL(FileRawWrite, 12);
  return real(handle, bytes, byteCount);
}

IMAGING_EXTERN int32_t IMAGING_CALL FileRawEnd(FileRawHandle handle) {
  REAL(FileRawEnd, 4);
  real(handle);
  return Garbage<&FileRawEnd>();
}

IMAGING_EXTERN int32_t IMAGING_CALL ImageCombinePlanes(ToolkitBitmap *colour,
                                                       ToolkitBitmap *planes[3], int32_t reserved) {
  REAL(ImageCombinePlanes, 12);
  return real(colour, planes, reserved);
}

IMAGING_EXTERN int32_t IMAGING_CALL ImageInvert(ToolkitBitmap *bitmap) {
  REAL(ImageInvert, 4);
  real(bitmap);
  return Garbage<&ImageInvert>();
}

} // extern "C"
