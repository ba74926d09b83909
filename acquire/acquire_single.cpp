// Single-page acquisition: one zone through the pipe element into the
// caller's bitmap.
#include "element_buffer.h"
#include "export_entry.h"
#include "result_codes.h"

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISAcquire(void *window, ToolkitBitmap *bitmap,
                                                             uint32_t flags) {
  ScanContext *context;
  int32_t result = BeginExport(&context);
  if (result != RC_SUCCESS) {
    return result;
  }
  if ((result = RefuseWhileAcquiring(context)) != RC_SUCCESS) {
    return result;
  }
  if (context->driverPipe.loaded == 0) {
    return RC_DRIVER_NOT_LOADED;
  }
  if (bitmap == nullptr) {
    return RC_NO_BITMAP;
  }

  context->acquisition.acquiring = 1;
  ElementBuffer buffer;
  LoadElement(context, &buffer, bitmap);
  if (RunSettingsDialog(context, window, flags) == RC_CANCELLED) {
    DetachAndUnloadElement(context, &buffer);
    context->acquisition.acquiring = 0;
    return RC_CANCELLED;
  }
  // Uncompressed data and tag 1293 off, straight to the driver: the tag
  // snapshot keeps what it held.
  (void)SendToDriver(context, MSG_SET_TAG, ISIS_TAG_COMPRESSION, ISIS_COMPRESSION_NONE);
  (void)SendToDriver(context, MSG_SET_TAG, ISIS_TAG_1293, 0);
  context->acquisition.acquisitionMode = ACQUISITION_SINGLE;

  context->page.pagesStartedInZone = 0;
  context->page.pagesCompletedInZone = 0;
  const int32_t status =
      isisToolkit.PixRunZone(&context->driverPipe, buffer.transfer, TRANSFER_BUFFER_SIZE);
  result = status == 0 ? RC_SUCCESS : MapDriverStatus(status);
  // A page of unusable geometry says so, rather than as the driver failure
  // its status maps to.
  if (status != 0 && context->page.pageStatus == RC_BAD_GEOMETRY) {
    result = RC_BAD_GEOMETRY;
  }
  // A whole page: one page ended whole, nothing failed, none left open.
  const bool whole = context->page.pageStatus == 1 && context->page.pagesCompleted == 1 &&
                     context->page.pageOpen == 0;
  // A zone that answered 0 without a whole page reaching the bitmap did not
  // scan one, whatever the toolkit says.
  if (result == RC_SUCCESS && !whole) {
    result = RC_DRIVER_ERROR;
  }
  // A scan that failed leaves no page behind that could pass for scanned. A
  // whole page with a positive zone status (a warning) stays the caller's.
  const bool warning = status > 0 && whole;
  if (result != RC_SUCCESS && !warning && context->page.targetBuilt != 0 &&
      (bitmap->flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
    (void)KernelFreeBitmap(bitmap);
  }
  DetachAndUnloadElement(context, &buffer);
  context->acquisition.acquiring = 0;
  return result;
}
