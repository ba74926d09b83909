// The SANE bridge as a driver module of our toolkit: every SANE device is a
// scanner named "SANE <device> (<vendor> <model>)". sane_init runs once per
// process, at the first listing or open; sane_exit when the toolkit unloads,
// but not once the process is ending: by then the backends' own static
// objects may already be gone (one backend crashes in its exit), and the
// system reclaims what they hold.
#include <pthread.h>
#include <sane/sane.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "isis_driver.h"
#include "sane_driver.h"
#include "sane_status.h"

namespace sane_bridge {
namespace {

struct Device {
  std::string scanner; // the toolkit's name
  std::string device;  // SANE's
};

struct Bridge {
  std::mutex mutex; // SANE's own calls are not thread-safe
  bool initialised = false;
  std::vector<Device> devices; // of the last listing
};

Bridge &Shared() {
  static Bridge *bridge = new Bridge; // used until the toolkit's exit hook
  return *bridge;
}

std::string Text(const char *text) { return text != nullptr ? text : ""; }

// Set by an exit handler registered after sane_init. Handlers and static
// destructors run in the reverse order of their registration, so this one
// runs after the backends' statics (registered later, as sane_get_devices and
// sane_open load backends) are destroyed, and before the toolkit's own
// statics, whose destruction calls ExitModule.
std::atomic<bool> processEnding{false};

void NoteProcessEnding() { processEnding.store(true); }

// A thread that waits to be cancelled.
void *AwaitCancel(void *) {
  for (;;) {
    pause(); // a cancellation point
  }
  return nullptr;
}

// The C library sets up thread cancellation (it loads the unwinder, under
// the dynamic loader's lock) at the first cancel in the process. Backends
// that cancel their reader thread asynchronously would otherwise do that
// first cancel, and one that lands at the wrong moment leaves the loader's
// lock held for good. One deferred cancel of a thread of our own does it
// here, safely.
void PrepareCancellation() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, AwaitCancel, nullptr) == 0) {
    pthread_cancel(thread);
    pthread_join(thread, nullptr);
  }
}

bool Initialise() { // the mutex is held
  Bridge &bridge = Shared();
  if (!bridge.initialised) {
    static const bool prepared = (PrepareCancellation(), true);
    (void)prepared;
    SANE_Int version = 0;
    bridge.initialised = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    static const bool noted = std::atexit(NoteProcessEnding) == 0;
    (void)noted;
  }
  return bridge.initialised;
}

// Asks SANE for its devices (slow on some systems: every backend probes).
void ListDevices() { // the mutex is held
  Bridge &bridge = Shared();
  bridge.devices.clear();
  const SANE_Device **list = nullptr;
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr) {
    return;
  }
  for (size_t i = 0; list[i] != nullptr; ++i) {
    const SANE_Device *device = list[i];
    const std::string name = Text(device->name);
    if (name.empty()) {
      continue;
    }
    std::string scanner =
        "SANE " + name + " (" + Text(device->vendor) + " " + Text(device->model) + ")";
    if (scanner.size() > 255) {
      scanner.resize(255);
    }
    bridge.devices.push_back(Device{scanner, name});
  }
}

const Device *Named(const std::string &scanner) { // the mutex is held
  for (const Device &device : Shared().devices) {
    if (device.scanner == scanner) {
      return &device;
    }
  }
  return nullptr;
}

int32_t ISIS_CALL ListScanners(const IsisDriverPlaces *, void *context, IsisScannerSink sink) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (!Initialise()) {
    return kIoError;
  }
  ListDevices();
  for (const Device &device : Shared().devices) {
    sink(context, device.scanner.c_str(), ISIS_SCANNER_KIND_MODULE, nullptr);
  }
  return static_cast<int32_t>(Shared().devices.size());
}

void Say(IsisDriverOpenRequest *request, const std::string &text) {
  std::snprintf(request->error, sizeof(request->error), "%s", text.c_str());
}

int32_t ISIS_CALL OpenScanner(IsisDriverOpenRequest *request) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  const std::string scanner = Text(request->scannerName);
  if (!Initialise()) {
    Say(request, "SANE did not start (sane_init failed)");
    return kIoError;
  }
  const Device *device = Named(scanner);
  if (device == nullptr) {
    ListDevices();
    device = Named(scanner);
  }
  if (device == nullptr) {
    Say(request, "SANE has no such device now");
    return DRV_NO_SCANNER;
  }
  SANE_Handle handle = nullptr;
  const SANE_Status status = sane_open(device->device.c_str(), &handle);
  if (status != SANE_STATUS_GOOD || handle == nullptr) {
    Say(request, "SANE cannot open " + device->device + ": " + sane_strstatus(status));
    return DriverStatus(status);
  }
  try {
    request->driverData = CreateDriver(scanner, handle, Text(request->places.settingsFolder));
  } catch (const std::exception &failure) {
    sane_close(handle);
    Say(request, failure.what());
    return DRV_NO_MEMORY;
  }
  request->proc = DriverProc;
  request->destroy = DestroyDriver;
  request->storeError = StoreError;
  return 0;
}

void ISIS_CALL ExitModule() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (Shared().initialised && !processEnding.load()) {
    sane_exit();
    Shared().initialised = false;
  }
}

constexpr IsisDriverModule kModule = {ISIS_DRIVER_MODULE_VERSION, "SANE bridge", ListScanners,
                                      OpenScanner, ExitModule};

} // namespace
} // namespace sane_bridge

extern "C" ISIS_DRIVER_MODULE_EXPORT const IsisDriverModule *ISIS_CALL
IsisDriverModuleEntry(uint32_t toolkitVersion) {
  return toolkitVersion == ISIS_DRIVER_MODULE_VERSION ? &sane_bridge::kModule : nullptr;
}
