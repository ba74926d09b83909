// MSG_END_PAGE: turns the stored page into the caller's bitmap, finishes it
// (inversion, palette, colour order) and, in multi-page mode, writes it out.
// A page is counted as completed only when all of that went well; any
// failure leaves neither a file nor a bitmap that looks like the page.
#include <stdint.h>

#include "element_internal.h"
#include "isisacq.h"
#include "result_codes.h"

namespace {

int32_t IsPlanar(const ScanContext *context) {
  return context->bitsPerPixel == 24 &&
         (context->planarConfig == 2 || context->planarConfig == 5000);
}

// Whether every row of the page arrived. Bytes beyond the page were dropped
// as they came; a page short of rows would look whole with blank rows.
bool AllRowsArrived(const ScanContext *context) {
  if (!IsPlanar(context)) {
    return context->bytesPlaced >= context->bytesExpected;
  }
  if (context->planarConfig == 5000) {
    return context->rowIndex >= context->pageHeight;
  }
  for (int32_t count : context->planeRowCount) {
    if (count < context->pageHeight) {
      return false;
    }
  }
  return true;
}

// Chunky: creates the bitmap and stores the rows of the page buffer.
// Returns 0, or the element's failure status with the page failed.
int32_t BuildChunky(ScanContext *context) {
  const int32_t depth = context->bitsPerPixel == 8 ? 0 : context->bitsPerPixel;
  ToolkitBitmap *target = context->targetBitmap;
  int32_t r = target == nullptr ? int32_t(IMG_ERR_BAD_ARGUMENT)
                                : KernelCreateBitmap(target, 1, context->pageWidth,
                                                     context->pageHeight, depth, 0, 0, 0, 0, 0);
  if (r != 1) {
    return FailPage(context, r, DRV_NO_MEMORY);
  }
  context->targetBuilt = 1;
  const int32_t rowBytes = context->bytesPerRow;
  context->writePtr = context->pageBuffer;
  for (int32_t row = 0; row < context->pageHeight; ++row) {
    if ((r = KernelPutBitmapRow(target, context->writePtr, row, rowBytes)) != 1) {
      return FailPage(context, r, DRV_OUTPUT_FAILED);
    }
    context->writePtr += rowBytes;
  }
  target->xResolution = context->tags.xResolution[0];
  target->yResolution = context->tags.yResolution[0];
  KernelMemFree(context->pageBuffer);
  context->pageBuffer = nullptr;
  context->writePtr = nullptr;
  return 0;
}

// Planar: combines the three plane bitmaps into targetBitmap; a partial row
// still held is dropped with the row buffers.
int32_t BuildPlanar(ScanContext *context) {
  ReleaseRowBuffers(context);
  ToolkitBitmap *planes[3] = {&context->planeBitmap[0], &context->planeBitmap[1],
                              &context->planeBitmap[2]};
  const int32_t r = context->targetBitmap == nullptr
                        ? int32_t(IMG_ERR_BAD_ARGUMENT)
                        : ImageCombinePlanes(context->targetBitmap, planes, 0);
  ReleasePlaneBitmaps(context);
  if (r != 1) {
    return FailPage(context, r, MapDriverStatus(r));
  }
  context->targetBuilt = 1;
  return 0;
}

// Inversion, palette or colour order: 1, or the failure of the operation,
// which leaves the bitmap showing something other than the page.
int32_t Finish(ScanContext *context) {
  ToolkitBitmap *target = context->targetBitmap;
  switch (context->bitsPerPixel) {
  case 1:
  case 8:
    return ImageInvert(target);
  case 3:
    return KernelSetBitmapPalette(target, 0, PALETTE_3BIT_ENTRIES, PALETTE_3BIT);
  case 4:
    return KernelSetBitmapPalette(target, 0, PALETTE_4BIT_ENTRIES, PALETTE_4BIT);
  case 24:
    return KernelConvertColorRes(target, target, 24, 4, 0, 0, 0, 0, 0);
  default:
    return 1;
  }
}

int32_t EndBitmapPage(ScanContext *context) {
  if (!AllRowsArrived(context)) {
    return FailPage(context, RC_DRIVER_ERROR, DRV_PAGE_INCOMPLETE);
  }
  const int32_t status = IsPlanar(context) ? BuildPlanar(context) : BuildChunky(context);
  if (status != 0) {
    return status;
  }
  const int32_t r = Finish(context);
  if (r != 1) {
    return FailPage(context, r, DRV_OUTPUT_FAILED);
  }
  if (context->acquisitionMode == ACQUISITION_MULTI && HasOutputFile(context)) {
    const int32_t saved = FileSaveBitmap(context->outputFileName, context->targetBitmap,
                                         context->outputFormat, context->bitsPerPixel, 2,
                                         context->singleFile != 0 ? FILE_SAVE_APPEND : 0, 0, 0, 0);
    if (saved != 1) {
      // The bitmap stays as built and finished; the page is not written.
      context->pageStatus = saved;
      return DRV_OUTPUT_FAILED;
    }
  }
  return 0;
}

// A raw page's file is finished only now, for a page that went well. A file
// that cannot be finished is a lost page, reported like a failed save.
int32_t EndRawPage(ScanContext *context) {
  if (context->rawOutputOpen == 0) {
    return 0; // no file to write: the page went to the callback alone
  }
  const int32_t r = FileRawEnd(context->rawOutput);
  context->rawOutputOpen = 0;
  context->rawOutput = 0;
  if (r != 1) {
    return FailPage(context, r, DRV_OUTPUT_FAILED);
  }
  return 0;
}

} // namespace

int32_t EndPage(ScanContext *context, PipeHandle pipe, uint32_t message, IsisParam wparam,
                IsisParam lparam) {
  if (context->pageStatus != 1) {
    // A page that already failed is neither built, finished nor written.
    GiveUpPage(context);
    return PassOn(pipe, message, wparam, lparam);
  }
  const int32_t status = IsRawPage(context) ? EndRawPage(context) : EndBitmapPage(context);
  context->pageOpen = 0;
  if (status != 0) {
    return status;
  }
  ++context->pagesCompleted;
  return PassOn(pipe, message, wparam, lparam);
}
