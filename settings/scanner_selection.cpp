// Choosing the scanner, loading and unloading its driver in the calling
// thread, and the driver's settings dialog.
#include "export_entry.h"
#include "pipe_message.h"
#include "result_codes.h"
#include "tag_snapshot.h"
#include "win32_api.h"

// Scanner and driver names travel in buffers of this size.
#define NAME_BUFFER_SIZE 256

// Only the two name statuses end a choice or a name query; every other
// status, zero or not, counts as success. Returns RC_SUCCESS to go on.
static int32_t TestNameStatus(int32_t status) {
  if (status == DRV_CANCELLED) {
    return RC_CANCELLED;
  }
  if (status == DRV_NO_SCANNER) {
    return RC_NO_SCANNER;
  }
  return RC_SUCCESS;
}

// Asks the toolkit for the current scanner's name. The buffer starts empty
// and is terminated afterwards, so a toolkit that writes nothing yields ""
// and one that writes an unterminated name cannot run past the buffer.
static int32_t QueryScanName(char nameBuffer[NAME_BUFFER_SIZE]) {
  nameBuffer[0] = '\0';
  const int32_t status = isisToolkit.PixDrvGetScanName(nullptr, nameBuffer);
  nameBuffer[NAME_BUFFER_SIZE - 1] = '\0';
  return TestNameStatus(status);
}

// Releases a driver that failed to load or start. The toolkit clears
// `loaded` itself; it is cleared here too, so that a later load never takes
// a refused driver for a loaded one.
static void DiscardDriver(ScanContext *context, bool unload) {
  if (unload) {
    (void)isisToolkit.PixDrvUnload(&context->driverPipe);
  }
  context->driverPipe.loaded = 0;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSelect(void *window, char *nameOut) {
  ScanContext *context;
  int32_t result = BeginExport(&context);
  if (result != RC_SUCCESS) {
    return result;
  }
  char nameBuffer[NAME_BUFFER_SIZE];
  if (window == nullptr && nameOut != nullptr) {
    // Query only. The name comes through a buffer of the library's own, so
    // that the caller's receives it bounded and terminated.
    result = QueryScanName(nameBuffer);
    if (result == RC_SUCCESS) {
      lstrcpynA(nameOut, nameBuffer, NAME_BUFFER_SIZE);
    }
    return result;
  }
  result = TestNameStatus(isisToolkit.PixDrvSetScanName(window));
  if (result != RC_SUCCESS) {
    return result;
  }
  result = QueryScanName(nameBuffer);
  if (result != RC_SUCCESS) {
    return result;
  }
  if (nameOut != nullptr) {
    lstrcpynA(nameOut, nameBuffer, NAME_BUFFER_SIZE);
  }
  // scannerName holds at most 254 characters; a longer name is cut there.
  lstrcpynA(context->scannerName, nameBuffer, sizeof(context->scannerName));
  return RC_SUCCESS;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISLoadDriver(const char *driverName) {
  ScanContext *context;
  int32_t result = BeginExport(&context);
  if (result != RC_SUCCESS) {
    return result;
  }
  // A driver already loaded stays: during an acquisition one always is, so
  // the call is harmless there too.
  PipeRecord *pipe = &context->driverPipe;
  if (pipe->loaded != 0) {
    return RC_SUCCESS;
  }
  if ((result = RefuseWhileAcquiring(context)) != RC_SUCCESS) {
    return result;
  }
  char nameBuffer[NAME_BUFFER_SIZE];
  if (driverName == nullptr) {
    result = QueryScanName(nameBuffer);
    if (result != RC_SUCCESS) {
      return result;
    }
  } else {
    // A name that does not fit is refused rather than cut: a shortened name
    // could load another scanner's driver.
    if (lstrlenA(driverName) > NAME_BUFFER_SIZE - 1) {
      return RC_INVALID_PARAMETER;
    }
    lstrcpynA(nameBuffer, driverName, NAME_BUFFER_SIZE);
  }

  const int32_t loadStatus =
      isisToolkit.PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(nameBuffer), pipe, 0);
  if (loadStatus != 0) {
    // Above 0 the toolkit holds a refused driver that must be released.
    DiscardDriver(context, loadStatus > 0);
    return RC_DRIVER_NOT_LOADED;
  }
  if (isisToolkit.PixDrvInitialize(pipe, 0, 0) != 0) {
    DiscardDriver(context, true);
    return RC_DRIVER_NOT_LOADED;
  }
  // The snapshot follows the restored settings only when the driver says it
  // restored them.
  if (SendPipeMessage(pipe, MSG_RESTORE_SETTINGS, 0, 0) == 0) {
    RefreshTagSnapshot(pipe, &context->tags);
  }
  return RC_SUCCESS;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISUnloadDriver(void) {
  ScanContext *context;
  int32_t result = BeginExport(&context);
  if (result != RC_SUCCESS) {
    return result;
  }
  if ((result = RefuseWhileAcquiring(context)) != RC_SUCCESS) {
    return result;
  }
  PipeRecord *pipe = &context->driverPipe;
  if (pipe->loaded == 0) {
    return RC_DRIVER_NOT_LOADED;
  }
  (void)SendPipeMessage(pipe, MSG_STORE_SETTINGS, 0, 0);
  (void)isisToolkit.PixDrvUnload(pipe);
  pipe->loaded = 0;
  return RC_SUCCESS;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetScanOptions(void *window) {
  ScanContext *context;
  int32_t result = BeginExport(&context);
  if (result != RC_SUCCESS) {
    return result;
  }
  if (!IsWindow(static_cast<HWND>(window))) {
    return RC_INVALID_PARAMETER;
  }
  const PipeRecord *pipe = &context->driverPipe;
  if (pipe->loaded == 0) {
    return RC_DRIVER_NOT_LOADED;
  }
  const int32_t status =
      SendPipeMessage(pipe, MSG_SETTINGS_DIALOG, reinterpret_cast<IsisParam>(window), 6);
  if (status == DRV_CANCELLED) {
    return RC_CANCELLED;
  }
  return status == 0 ? RC_SUCCESS : MapDriverStatus(status);
}
