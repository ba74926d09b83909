// MSG_END_PAGE: turns the stored page into the caller's bitmap, finishes it
// (inversion, palette, colour order) and, in multi-page mode, writes it out.
// A page is counted as completed only when all of that went well; any
// failure leaves neither a file nor a bitmap that looks like the page.
#include <stdint.h>
#include <string.h>

#include "element_internal.h"
#include "imaging_extras.h"
#include "isisacq.h"
#include "result_codes.h"

namespace {

int32_t IsPlanar(const ScanContext *context) {
  return context->page.bitsPerPixel == 24 &&
         (context->page.planarConfig == 2 || context->page.planarConfig == 5000);
}

// Whether every row of the page arrived. Bytes beyond the page were dropped
// as they came.
bool AllRowsArrived(const ScanContext *context) {
  if (!IsPlanar(context)) {
    return context->page.bytesPlaced >= context->page.bytesExpected;
  }
  if (context->page.planarConfig == 5000) {
    return context->page.rowIndex >= context->page.pageHeight;
  }
  for (int32_t count : context->page.planeRowCount) {
    if (count < context->page.pageHeight) {
      return false;
    }
  }
  return true;
}

// What the driver sends for white: 0 below 24 bits (1- and 8-bit data is
// min-is-white, and the palettes start at white), 255 in colour.
uint8_t BlankByte(const ScanContext *context) {
  return context->page.bitsPerPixel == 24 ? 0xFF : 0x00;
}

// The driver ended the page before all its rows came: a page shorter than
// the length it announced. The rows that came stay; the others are blank,
// never what the memory held before (a page buffer is not cleared when it
// is allocated, and a plane bitmap need not be). A partial plane row still
// held is dropped, its row blank. Returns 1, or the failure of a row store
// where the toolkit reports it.
int32_t BlankMissingRows(ScanContext *context) {
  if (!IsPlanar(context)) {
    const int32_t missing = context->page.bytesExpected - context->page.bytesPlaced;
    if (context->page.pageBuffer != nullptr && missing > 0) {
      memset(context->page.pageBuffer + context->page.bytesPlaced, BlankByte(context),
             size_t(missing));
    }
    return 1;
  }
  const int32_t rowLength = context->page.bytesPerRow / 3;
  for (int32_t p = 0; p < 3; ++p) {
    uint8_t *blank = context->page.planeRowBuffer[p];
    int32_t row = context->page.planeRowCount[p];
    if (context->page.planarConfig == 5000) {
      // Planes before currentPlane already have row rowIndex.
      row =
          p < context->page.currentPlane - 1 ? context->page.rowIndex + 1 : context->page.rowIndex;
    }
    if (blank == nullptr || rowLength == 0 || row >= context->page.pageHeight) {
      continue;
    }
    memset(blank, 0xFF, size_t(rowLength));
    ToolkitBitmap *plane = &context->page.planeBitmap[p];
    for (; row < context->page.pageHeight; ++row) {
      (void)KernelAccessBitmap(plane);
      const int32_t r = ReportedResult(KernelPutBitmapRow(plane, blank, row, rowLength));
      (void)KernelReleaseBitmap(plane);
      if (r != 1) {
        return r;
      }
    }
  }
  return 1;
}

// Chunky: creates the bitmap and stores the rows of the page buffer.
// Returns 0, or the element's failure status with the page failed.
int32_t BuildChunky(ScanContext *context) {
  const int32_t depth = context->page.bitsPerPixel == 8 ? 0 : context->page.bitsPerPixel;
  ToolkitBitmap *target = context->page.targetBitmap;
  int32_t r = target == nullptr
                  ? int32_t(IMG_ERR_BAD_ARGUMENT)
                  : KernelCreateBitmap(target, 1, context->page.pageWidth, context->page.pageHeight,
                                       depth, 0, 0, 0, 0, 0);
  if (r != 1) {
    return FailPage(context, r, DRV_NO_MEMORY);
  }
  context->page.targetBuilt = 1;
  const int32_t rowBytes = context->page.bytesPerRow;
  context->page.writePtr = context->page.pageBuffer;
  for (int32_t row = 0; row < context->page.pageHeight; ++row) {
    r = ReportedResult(KernelPutBitmapRow(target, context->page.writePtr, row, rowBytes));
    if (r != 1) {
      return FailPage(context, r, DRV_OUTPUT_FAILED);
    }
    context->page.writePtr += rowBytes;
  }
  target->xResolution = context->page.pageXResolution;
  target->yResolution = context->page.pageYResolution;
  KernelMemFree(context->page.pageBuffer);
  context->page.pageBuffer = nullptr;
  context->page.writePtr = nullptr;
  return 0;
}

// Planar: combines the three plane bitmaps into targetBitmap; a partial row
// still held is dropped with the row buffers.
int32_t BuildPlanar(ScanContext *context) {
  ReleaseRowBuffers(context);
  ToolkitBitmap *planes[3] = {&context->page.planeBitmap[0], &context->page.planeBitmap[1],
                              &context->page.planeBitmap[2]};
  const int32_t r = context->page.targetBitmap == nullptr
                        ? int32_t(IMG_ERR_BAD_ARGUMENT)
                        : ImageCombinePlanes(context->page.targetBitmap, planes, 0);
  ReleasePlaneBitmaps(context);
  if (r != 1) {
    return FailPage(context, r, MapDriverStatus(r));
  }
  context->page.targetBuilt = 1;
  return 0;
}

// Inversion, palette or colour order: 1, or the failure of the operation
// where the toolkit reports it, which leaves the bitmap showing something
// other than the page.
int32_t Finish(ScanContext *context) {
  ToolkitBitmap *target = context->page.targetBitmap;
  switch (context->page.bitsPerPixel) {
  case 1:
  case 8:
    return ReportedResult(ImageInvert(target));
  case 3:
    return ReportedResult(KernelSetBitmapPalette(target, 0, PALETTE_3BIT_ENTRIES, PALETTE_3BIT));
  case 4:
    return ReportedResult(KernelSetBitmapPalette(target, 0, PALETTE_4BIT_ENTRIES, PALETTE_4BIT));
  case 24:
    return ReportedResult(KernelConvertColorRes(target, target, 24, 4, 0, 0, 0, 0, 0));
  default:
    return 1;
  }
}

int32_t EndBitmapPage(ScanContext *context) {
  if (!AllRowsArrived(context)) {
    const int32_t blanked = BlankMissingRows(context);
    if (blanked != 1) {
      return FailPage(context, blanked, DRV_OUTPUT_FAILED);
    }
  }
  const int32_t status = IsPlanar(context) ? BuildPlanar(context) : BuildChunky(context);
  if (status != 0) {
    return status;
  }
  const int32_t r = Finish(context);
  if (r != 1) {
    return FailPage(context, r, DRV_OUTPUT_FAILED);
  }
  if (context->acquisition.acquisitionMode == ACQUISITION_MULTI && HasOutputFile(context)) {
    const int32_t saved =
        FileSaveBitmap(context->page.outputFileName, context->page.targetBitmap,
                       context->page.pageFormat, context->page.bitsPerPixel, FILE_SAVE_MODE,
                       context->page.singleFile != 0 ? FILE_SAVE_APPEND : 0, 0, 0, 0);
    if (saved != 1) {
      // The bitmap stays as built and finished; the page is not written.
      context->page.pageStatus = saved;
      return DRV_OUTPUT_FAILED;
    }
  }
  return 0;
}

// A raw page's file is finished only now, for a page that went well. A file
// that cannot be finished is a lost page, reported like a failed save, where
// the toolkit reports it.
int32_t EndRawPage(ScanContext *context) {
  if (context->page.rawOutputOpen == 0) {
    return 0; // no file to write: the page went to the callback alone
  }
  const int32_t r = ReportedResult(FileRawEnd(context->page.rawOutput));
  context->page.rawOutputOpen = 0;
  context->page.rawOutput = 0;
  if (r != 1) {
    return FailPage(context, r, DRV_OUTPUT_FAILED);
  }
  return 0;
}

} // namespace

int32_t EndPage(ScanContext *context, PipeHandle pipe, uint32_t message, IsisParam wparam,
                IsisParam lparam) {
  if (context->page.pageStatus != 1) {
    // A page that already failed is neither built, finished nor written.
    GiveUpPage(context);
    return PassOn(pipe, message, wparam, lparam);
  }
  const int32_t status = IsRawPage(context) ? EndRawPage(context) : EndBitmapPage(context);
  context->page.pageOpen = 0;
  if (status != 0) {
    return status;
  }
  ++context->page.pagesCompleted;
  ++context->page.pagesCompletedInZone;
  return PassOn(pipe, message, wparam, lparam);
}
