// The page's storage and its failure: what page start, data and page end
// share about the page in hand.
#include "element_internal.h"
#include "imaging_extras.h"

int32_t IsRawPage(const ScanContext *context) { return context->pageRaw; }

int32_t HasOutputFile(const ScanContext *context) {
  return context->outputFileName != nullptr && context->outputFileName[0] != '\0';
}

void ReleaseRowBuffers(ScanContext *context) {
  for (uint8_t *&buffer : context->planeRowBuffer) {
    if (buffer != nullptr) {
      KernelMemFree(buffer);
      buffer = nullptr;
    }
  }
}

void ReleasePlaneBitmaps(ScanContext *context) {
  for (ToolkitBitmap &plane : context->planeBitmap) {
    if ((plane.flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
      KernelFreeBitmap(&plane);
    }
  }
}

void AbandonRawOutput(ScanContext *context) {
  if (context->rawOutputOpen != 0) {
    // Without FileRawAbort the page is simply not finished: FileRawEnd is
    // what makes a raw page part of its file.
    if (imagingExtras.fileRawAbort != nullptr) {
      (void)imagingExtras.fileRawAbort(context->rawOutput);
    }
    context->rawOutputOpen = 0;
    context->rawOutput = 0;
  }
}

void ReleasePageStorage(ScanContext *context) {
  if (context->pageBuffer != nullptr) {
    KernelMemFree(context->pageBuffer);
    context->pageBuffer = nullptr;
  }
  context->writePtr = nullptr;
  ReleaseRowBuffers(context);
  ReleasePlaneBitmaps(context);
  AbandonRawOutput(context);
}

void GiveUpPage(ScanContext *context) {
  ReleasePageStorage(context);
  context->pageOpen = 0;
}

void DiscardTarget(ScanContext *context) {
  ToolkitBitmap *target = context->targetBitmap;
  if (context->targetBuilt != 0 && target != nullptr &&
      (target->flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
    (void)KernelFreeBitmap(target);
  }
  context->targetBuilt = 0;
}

int32_t FailPage(ScanContext *context, int32_t code, int32_t status) {
  GiveUpPage(context);
  DiscardTarget(context);
  context->pageStatus = code;
  return status;
}
