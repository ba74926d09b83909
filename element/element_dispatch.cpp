// The pipe element's entry point: message dispatch and the set-up and
// clean-up messages.
#include <stddef.h>

#include "element.h"
#include "element_internal.h"

namespace {

// Field types of a tag declaration, as in TIFF.
#define FIELD_SHORT 3u
#define FIELD_LONG 4u
#define FIELD_RATIONAL 5u

// The tags page start reads, declared to the toolkit on MSG_QUERY_TAGS in
// this order as (field type << 16) | tag.
struct Declaration {
  uint32_t type;
  uint32_t tag;
};
const Declaration kDeclaredTags[] = {
    {FIELD_LONG, ISIS_TAG_IMAGE_WIDTH},           {FIELD_LONG, ISIS_TAG_IMAGE_LENGTH},
    {FIELD_SHORT, ISIS_TAG_PLANAR_CONFIGURATION}, {FIELD_SHORT, ISIS_TAG_SAMPLES_PER_PIXEL},
    {FIELD_SHORT, ISIS_TAG_BITS_PER_SAMPLE},      {FIELD_SHORT, ISIS_TAG_COMPRESSION},
    {FIELD_SHORT, ISIS_TAG_PHOTOMETRIC},          {FIELD_RATIONAL, ISIS_TAG_X_RESOLUTION},
    {FIELD_RATIONAL, ISIS_TAG_Y_RESOLUTION},
};

int32_t DeclareTags(PipeHandle pipe) {
  for (const Declaration &declaration : kDeclaredTags) {
    SendUpstream(pipe, MSG_DECLARE_TAG, 0, declaration.type << 16 | declaration.tag);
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
    context->page.targetBitmap = reinterpret_cast<ToolkitBitmap *>(wparam);
    context->page.pageStatus = 1;
    context->page.targetBuilt = 0;
    context->page.pagesCompleted = 0;
    context->page.pagesStartedInZone = 0;
    context->page.pagesCompletedInZone = 0;
    return 0;
  case MSG_CLOSE_ELEMENT:
    // A page still open never ended: it is given up, never written. Plane
    // bitmaps and a raw output belong to the element as much as the buffers.
    GiveUpPage(context);
    return PassOn(pipe, message, wparam, lparam);
  case MSG_END_PAGE:
    // A page ends once: an end without an open page stores and writes
    // nothing, and goes on to the toolkit like every end.
    if (context->page.pageOpen == 0) {
      return PassOn(pipe, message, wparam, lparam);
    }
    return EndPage(context, pipe, message, wparam, lparam);
  case MSG_START_PAGE:
    return StartPage(context, pipe);
  case MSG_PAGE_DATA:
    if (context->page.pageOpen == 0) {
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
