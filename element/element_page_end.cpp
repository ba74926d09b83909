// MSG_END_PAGE: turns the stored page into the caller's bitmap, finishes it
// (inversion, palette, colour order) and, in multi-page mode, writes it out.
#include <stdint.h>

#include "element_internal.h"
#include "isisacq.h"
#include "result_codes.h"

namespace {

// A page that is not raw: its storage becomes targetBitmap.
enum BuildOutcome { BUILD_DONE, BUILD_FAILED };

int32_t IsChunky(const ScanContext *context) {
  return context->bitsPerPixel != 24 || context->planarConfig == 1;
}

int32_t IsPlanar(const ScanContext *context) {
  return context->bitsPerPixel == 24 &&
         (context->planarConfig == 2 || context->planarConfig == 5000);
}

// Chunky: creates the bitmap and stores the rows of the page buffer. Only
// the bytes that arrived are stored; the rest of a short page stays as the
// toolkit made it (zero), never the buffer's unwritten bytes.
int32_t BuildChunky(ScanContext *context, int32_t *status) {
  if (context->pageBuffer == nullptr) {
    return BUILD_DONE;
  }
  const int32_t depth = context->bitsPerPixel == 8 ? 0 : context->bitsPerPixel;
  ToolkitBitmap *target = context->targetBitmap;
  const int32_t r = target == nullptr
                        ? int32_t(IMG_ERR_BAD_ARGUMENT)
                        : KernelCreateBitmap(target, 1, context->pageWidth, context->pageHeight,
                                             depth, 0, 0, 0, 0, 0);
  if (r != 1) {
    KernelMemFree(context->pageBuffer);
    context->pageBuffer = nullptr;
    context->writePtr = nullptr;
    context->pageStatus = r;
    *status = DRV_NO_MEMORY;
    return BUILD_FAILED;
  }
  const int32_t rowBytes = context->bytesPerRow;
  int32_t remaining = context->bytesPlaced;
  context->writePtr = context->pageBuffer;
  for (int32_t row = 0; row < context->pageHeight && remaining > 0; ++row) {
    const int32_t length = remaining < rowBytes ? remaining : rowBytes;
    KernelPutBitmapRow(target, context->writePtr, row, length);
    context->writePtr += length;
    remaining -= length;
  }
  target->xResolution = context->tags.xResolution[0];
  target->yResolution = context->tags.yResolution[0];
  KernelMemFree(context->pageBuffer);
  context->pageBuffer = nullptr;
  context->writePtr = nullptr;
  return BUILD_DONE;
}

// Planar: combines the three plane bitmaps into targetBitmap. A partial row
// still held is dropped. A page whose status already records a failure is
// not combined; its storage is freed all the same and the end of the page
// goes on with finishing and output skipped, like any other failed page.
int32_t BuildPlanar(ScanContext *context, int32_t *status) {
  ReleaseRowBuffers(context);
  int32_t r = 1;
  const int32_t combine = context->pageStatus == 1;
  if (combine) {
    ToolkitBitmap *planes[3] = {&context->planeBitmap[0], &context->planeBitmap[1],
                                &context->planeBitmap[2]};
    r = context->targetBitmap == nullptr ? int32_t(IMG_ERR_BAD_ARGUMENT)
                                         : ImageCombinePlanes(context->targetBitmap, planes, 0);
  }
  ReleasePlaneBitmaps(context);
  if (combine && r != 1) {
    context->pageStatus = r;
    *status = MapDriverStatus(r);
    return BUILD_FAILED;
  }
  return BUILD_DONE;
}

void Finish(ScanContext *context) {
  ToolkitBitmap *target = context->targetBitmap;
  switch (context->bitsPerPixel) {
  case 1:
  case 8:
    ImageInvert(target);
    break;
  case 3:
    KernelSetBitmapPalette(target, 0, PALETTE_3BIT_ENTRIES, PALETTE_3BIT);
    break;
  case 4:
    KernelSetBitmapPalette(target, 0, PALETTE_4BIT_ENTRIES, PALETTE_4BIT);
    break;
  case 24:
    KernelConvertColorRes(target, target, 24, 4, 0, 0, 0, 0, 0);
    break;
  default:
    break;
  }
}

} // namespace

int32_t EndPage(ScanContext *context, PipeHandle pipe, uint32_t message, IsisParam wparam,
                IsisParam lparam) {
  const int32_t raw = IsRawPage(context);
  int32_t status = 0;
  if (!raw) {
    if (IsChunky(context) && BuildChunky(context, &status) == BUILD_FAILED) {
      return status;
    }
    if (IsPlanar(context) && BuildPlanar(context, &status) == BUILD_FAILED) {
      return status;
    }
    if (context->pageStatus == 1 && context->targetBitmap != nullptr) {
      Finish(context);
    }
  }
  const int32_t writeOutput = context->acquisitionMode == ACQUISITION_MULTI &&
                              HasOutputFile(context) && context->pageStatus == 1;
  if (writeOutput && !raw && context->targetBitmap != nullptr) {
    const int32_t r = FileSaveBitmap(context->outputFileName, context->targetBitmap,
                                     context->outputFormat, context->bitsPerPixel, 2,
                                     context->singleFile != 0 ? FILE_SAVE_APPEND : 0, 0, 0, 0);
    if (r != 1) {
      context->pageStatus = r;
      return DRV_OUTPUT_FAILED;
    }
  }
  // A raw page's file is finished here when the page went well. A file that
  // cannot be finished is a lost page: reported like a failed save.
  if (writeOutput && raw && context->rawOutput != 0) {
    const int32_t r = FileRawEnd(context->rawOutput);
    context->rawOutput = 0;
    if (r != 1) {
      context->pageStatus = r;
      return DRV_OUTPUT_FAILED;
    }
  }
  // Otherwise an output still open is released, its file left as it is.
  EndRawOutput(context);
  return PassOn(pipe, message, wparam, lparam);
}
