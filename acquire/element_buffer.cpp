// Loading, attaching, detaching and unloading the pipe element around one
// acquisition, and the settings dialog that may come first.
#include "element_buffer.h"

#include "element.h"
#include "isisacq.h"
#include "pipe_message.h"

// The attach message carries the address of the record inside buffer, so buffer must stay alive
// and in place until DetachAndUnloadElement has run.
void LoadElement(ScanContext *context, ElementBuffer *buffer, ToolkitBitmap *target) {
  buffer->elementPipe = PipeRecord{};
  (void)isisToolkit.PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(&ISISData2DRAV),
                               &buffer->elementPipe, 1);
  (void)isisToolkit.PixDrvInitialize(&buffer->elementPipe, reinterpret_cast<IsisParam>(target), 0);
  (void)SendToDriver(context, MSG_ATTACH_ELEMENT, reinterpret_cast<IsisParam>(&buffer->elementPipe),
                     0);
}

// A zero element pipe detaches first, and only then is the record unloaded; the other order would
// leave the driver attached to an unloaded element.
void DetachAndUnloadElement(ScanContext *context, ElementBuffer *buffer) {
  (void)SendToDriver(context, MSG_ATTACH_ELEMENT, 0, 0);
  (void)isisToolkit.PixDrvUnload(&buffer->elementPipe);
  context->page.targetBitmap = nullptr;
  context->page.outputFileName = nullptr;
}

int32_t SendToDriver(const ScanContext *context, uint32_t message, IsisParam wparam,
                     IsisParam lparam) {
  return SendPipeMessage(&context->driverPipe, message, wparam, lparam);
}

int32_t RunSettingsDialog(const ScanContext *context, void *window, uint32_t flags) {
  // Without the flag neither message is sent, and window is not used.
  if ((flags & ACQ_SHOW_SETTINGS) == 0) {
    return RC_SUCCESS;
  }
  // Only DRV_CANCELLED returns early; after any other status, failures included,
  // MSG_STORE_SETTINGS is still sent and the caller goes on to scan.
  if (SendToDriver(context, MSG_SETTINGS_DIALOG, reinterpret_cast<IsisParam>(window), 6) ==
      DRV_CANCELLED) {
    return RC_CANCELLED;
  }
  (void)SendToDriver(context, MSG_STORE_SETTINGS, 0, 0);
  return RC_SUCCESS;
}
