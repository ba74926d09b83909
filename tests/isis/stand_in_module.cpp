// A driver module for the toolkit's tests: three scanners, one of which
// fails to open, each a driver that answers tag 256 with its own number.
#include <cstdio>
#include <cstring>
#include <new>

#include "isis_driver.h"

namespace {

// Hands the toolkit a table of functions through one exported entry point. List offers names to
// the caller's sink, Open turns a name into a heap-allocated width with the procedure and deleter
// that go with it, and StandInProc later answers from that width, so 101 or 202 tells a test which
// scanner it reached.
struct StandIn {
  int32_t width;
};

int32_t ISIS_CALL StandInProc(void *data, uint32_t message, IsisParam wparam, IsisParam lparam) {
  auto *out = reinterpret_cast<int32_t *>(lparam);
  switch (message & 0xFFFFu) {
  case ISIS_DRIVER_OPEN:
  case ISIS_DRIVER_INIT:
  case ISIS_DRIVER_CLOSE:
    return 0;
  case MSG_GET_TAG:
    // The tag is the low 16 bits of wparam; another tag, or no place to write to, gets the error
    // status.
    if ((wparam & 0xFFFFu) != 256 || out == nullptr) {
      return DRV_DRIVER_4400;
    }
    *out = static_cast<StandIn *>(data)->width;
    return 0;
  default:
    return DRV_DRIVER_4400;
  }
}

void ISIS_CALL Destroy(void *data) { delete static_cast<StandIn *>(data); }

int32_t ISIS_CALL List(const IsisDriverPlaces *, void *context, IsisScannerSink sink) {
  sink(context, "Module Scanner B", ISIS_SCANNER_KIND_MODULE, nullptr);
  sink(context, "Module Scanner A", ISIS_SCANNER_KIND_MODULE, nullptr);
  sink(context, "Module Scanner Jammed", ISIS_SCANNER_KIND_MODULE, nullptr);
  sink(context, "", ISIS_SCANNER_KIND_MODULE, nullptr); // not a name: passed over
  // Four names went to the sink, but the empty one is left out of the count.
  return 3;
}

int32_t ISIS_CALL Open(IsisDriverOpenRequest *request) {
  const char *name = request->scannerName;
  if (std::strcmp(name, "Module Scanner Jammed") == 0) {
    std::snprintf(request->error, sizeof(request->error), "paper jam at open");
    return DRV_DRIVER_4437;
  }
  const int32_t width = std::strcmp(name, "Module Scanner A") == 0   ? 101
                        : std::strcmp(name, "Module Scanner B") == 0 ? 202
                                                                     : 0;
  if (width == 0) {
    return DRV_NO_SCANNER;
  }
  request->driverData = new (std::nothrow) StandIn{width};
  request->proc = StandInProc;
  request->destroy = Destroy;
  // When the allocation fails, proc and destroy are already set, so the status is what tells the
  // caller.
  return request->driverData != nullptr ? 0 : DRV_NO_MEMORY;
}

constexpr IsisDriverModule kModule = {ISIS_DRIVER_MODULE_VERSION, "stand-in", List, Open, nullptr};

} // namespace

extern "C" ISIS_DRIVER_MODULE_EXPORT const IsisDriverModule *ISIS_CALL
IsisDriverModuleEntry(uint32_t toolkitVersion) {
  return toolkitVersion == ISIS_DRIVER_MODULE_VERSION ? &kModule : nullptr;
}
