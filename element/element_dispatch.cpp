// The pipe element's entry point: message dispatch, the set-up and clean-up
// messages, and the helpers every part of the element shares.
#include <stddef.h>

#include "element.h"
#include "element_internal.h"
#include "imaging_extras.h"

namespace {

// The tags page start reads, declared to the toolkit on MSG_QUERY_TAGS as
// (field type << 16) | tag; types 3 SHORT, 4 LONG, 5 RATIONAL.
const uint32_t kDeclaredTags[] = {
    0x40100, // 256 image width
    0x40101, // 257 image length
    0x3011C, // 284 planar configuration
    0x30115, // 277 samples per pixel
    0x30102, // 258 bits per sample
    0x30103, // 259 compression
    0x30106, // 262 photometric interpretation
    0x5011A, // 282 X resolution
    0x5011B, // 283 Y resolution
};

int32_t Send(const PipeRecord *record, uint32_t message, IsisParam wparam, IsisParam lparam) {
  if (record->messageProc == nullptr) {
    return 0;
  }
  return record->messageProc(record->handle, message, wparam, lparam);
}

int32_t DeclareTags(PipeHandle pipe) {
  for (uint32_t declaration : kDeclaredTags) {
    SendUpstream(pipe, MSG_DECLARE_TAG, 0, declaration);
  }
  return 0;
}

int32_t AnswerModule(IsisParam lparam) {
  // The slot is pointer-sized, so that 64-bit hosts receive the whole handle.
  auto *slot = reinterpret_cast<uintptr_t *>(lparam);
  if (slot != nullptr) {
    *slot = reinterpret_cast<uintptr_t>(toolkitModule);
  }
  return 0;
}

} // namespace

int32_t SendUpstream(PipeHandle pipe, uint32_t message, IsisParam wparam, IsisParam lparam) {
  if (pipe == nullptr) {
    return 0;
  }
  return Send(&static_cast<IsisElementRecord *>(pipe)->upstream, message, wparam, lparam);
}

int32_t SendDownstream(PipeHandle pipe, uint32_t message, IsisParam wparam, IsisParam lparam) {
  if (pipe == nullptr) {
    return 0;
  }
  const PipeRecord *downstream = &static_cast<IsisElementRecord *>(pipe)->downstream;
  if (downstream->handle == nullptr) {
    return 0;
  }
  return Send(downstream, message, wparam, lparam);
}

int32_t PassOn(PipeHandle pipe, uint32_t message, IsisParam wparam, IsisParam lparam) {
  if (isisToolkit.PixDrvDefault == nullptr) {
    return 0;
  }
  return isisToolkit.PixDrvDefault(pipe, message, wparam, lparam);
}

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

extern "C" ISISACQ_EXTERN int32_t ISIS_CALL ISISData2DRAV(PipeHandle pipe, uint32_t message,
                                                          IsisParam wparam, IsisParam lparam) {
  ScanContext *context = FetchScanContext();
  if (context == nullptr) {
    return DRV_NO_MEMORY;
  }
  switch (message & 0xFFFFu) {
  case MSG_QUERY_TAGS:
    return DeclareTags(pipe);
  case MSG_GET_MODULE:
    return AnswerModule(lparam);
  case MSG_INIT_ELEMENT:
    GiveUpPage(context);
    context->targetBitmap = reinterpret_cast<ToolkitBitmap *>(wparam);
    context->pageStatus = 1;
    context->targetBuilt = 0;
    context->pagesCompleted = 0;
    context->pagesStartedInZone = 0;
    context->pagesCompletedInZone = 0;
    return 0;
  case MSG_CLOSE_ELEMENT:
    // A page still open never ended: it is given up, never written. Plane
    // bitmaps and a raw output belong to the element as much as the buffers.
    GiveUpPage(context);
    return PassOn(pipe, message, wparam, lparam);
  case MSG_END_PAGE:
    // A page ends once: an end without an open page stores and writes
    // nothing, and goes on to the toolkit like every end.
    if (context->pageOpen == 0) {
      return PassOn(pipe, message, wparam, lparam);
    }
    return EndPage(context, pipe, message, wparam, lparam);
  case MSG_START_PAGE:
    return StartPage(context, pipe);
  case MSG_PAGE_DATA:
    if (context->pageOpen == 0) {
      // Data outside a page belongs to no page: nothing is stored, and the
      // block goes downstream like every block.
      SendDownstream(pipe, message, wparam, lparam);
      return 0;
    }
    return TakePageData(context, pipe, message, wparam, lparam);
  default:
    return PassOn(pipe, message, wparam, lparam);
  }
}
