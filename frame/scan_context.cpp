// Per-thread ScanContext records behind one thread-local storage slot.
#include "scan_context.h"

#include <string.h>

#include "isisacq.h"

DWORD contextSlot = TLS_OUT_OF_INDEXES;
HMODULE toolkitModule = nullptr;
IsisEntryPoints isisToolkit = {};
HINSTANCE libraryInstance = nullptr;

static void InitialiseScanContext(ScanContext *context, HINSTANCE instance) {
  memset(context, 0, sizeof(*context));
  context->moduleInstance = instance;
  TagSnapshot *tags = &context->tags;
  int32_t *first = &tags->samplesPerPixel;
  // Treats the snapshot as one int32_t array, so samplesPerPixel must stay its first field and
  // every other field must be made of int32_t values.
  for (size_t i = 0; i < sizeof(*tags) / sizeof(int32_t); ++i) {
    first[i] = TAG_VALUE_DEFAULT;
  }
  // Has to follow the loop, which would overwrite these entries with TAG_VALUE_DEFAULT.
  tags->xResolution[1] = 1;
  tags->yResolution[1] = 1;
  context->page.pageStatus = 1;
  context->acquisition.acquisitionMode = ACQUISITION_SINGLE;
}

int32_t CreateScanContext(int32_t allocateSlot, HINSTANCE instance) {
  if (allocateSlot != 0 || contextSlot == TLS_OUT_OF_INDEXES) {
    contextSlot = TlsAlloc();
    if (contextSlot == TLS_OUT_OF_INDEXES) {
      return 0;
    }
  }
  // Pairs with KernelMemFree in ReleaseScanContext; the two must stay with the same allocator.
  auto *context = static_cast<ScanContext *>(KernelMemCalloc(sizeof(ScanContext), 1));
  if (context == nullptr) {
    return 0;
  }
  InitialiseScanContext(context, instance);
  TlsSetValue(contextSlot, context);
  return 1;
}

// At process detach, call it with 0 first and then with 1: TlsFree gives up the slot but frees no
// record, and afterwards the thread's record can no longer be found.
void ReleaseScanContext(int32_t processDetach) {
  if (contextSlot == TLS_OUT_OF_INDEXES) {
    return;
  }
  if (processDetach == 0) {
    auto *context = static_cast<ScanContext *>(TlsGetValue(contextSlot));
    if (context != nullptr) {
      // Cleared before the free, so a later FetchScanContext on this thread makes a new record
      // instead of returning the freed one.
      TlsSetValue(contextSlot, nullptr);
      KernelMemFree(context);
    }
    return;
  }
  TlsFree(contextSlot);
  contextSlot = TLS_OUT_OF_INDEXES;
}

ScanContext *FetchScanContext(void) {
  if (contextSlot != TLS_OUT_OF_INDEXES) {
    auto *context = static_cast<ScanContext *>(TlsGetValue(contextSlot));
    if (context != nullptr) {
      return context;
    }
  }
  // Passing 0 keeps a slot already held, so the records of other threads stay reachable.
  if (CreateScanContext(0, libraryInstance) == 0) {
    return nullptr;
  }
  return static_cast<ScanContext *>(TlsGetValue(contextSlot));
}
