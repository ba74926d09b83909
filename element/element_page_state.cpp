// The page's storage and its failure: what page start, data and page end
// share about the page in hand.
#include "element_internal.h"
#include "imaging_extras.h"

int32_t IsRawPage(const ScanContext *context) { return context->page.pageRaw; }

int32_t HasOutputFile(const ScanContext *context) {
  return context->page.outputFileName != nullptr && context->page.outputFileName[0] != '\0';
}

void ReleaseRowBuffers(ScanContext *context) {
  for (uint8_t *&buffer : context->page.planeRowBuffer) {
    if (buffer != nullptr) {
      KernelMemFree(buffer);
      buffer = nullptr;
    }
  }
}

void ReleasePlaneBitmaps(ScanContext *context) {
  for (ToolkitBitmap &plane : context->page.planeBitmap) {
    if ((plane.flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
      KernelFreeBitmap(&plane);
    }
  }
}

void AbandonRawOutput(ScanContext *context) {
  if (context->page.rawOutputOpen != 0) {
    // Without FileRawAbort the page is simply not finished: FileRawEnd is
    // what makes a raw page part of its file.
    if (imagingExtras.fileRawAbort != nullptr) {
      (void)imagingExtras.fileRawAbort(context->page.rawOutput);
    }
    context->page.rawOutputOpen = 0;
    context->page.rawOutput = 0;
  }
}

void ReleasePageStorage(ScanContext *context) {
  if (context->page.pageBuffer != nullptr) {
    KernelMemFree(context->page.pageBuffer);
    context->page.pageBuffer = nullptr;
  }
  context->page.writePtr = nullptr;
  ReleaseRowBuffers(context);
  ReleasePlaneBitmaps(context);
  AbandonRawOutput(context);
}

void GiveUpPage(ScanContext *context) {
  ReleasePageStorage(context);
  context->page.pageOpen = 0;
}

void DiscardTarget(ScanContext *context) {
  ToolkitBitmap *target = context->page.targetBitmap;
  if (context->page.targetBuilt != 0 && target != nullptr &&
      (target->flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
    (void)KernelFreeBitmap(target);
  }
  context->page.targetBuilt = 0;
}

int32_t FailPage(ScanContext *context, int32_t code, int32_t status) {
  GiveUpPage(context);
  DiscardTarget(context);
  context->page.pageStatus = code;
  return status;
}
