// The toolkit's nine entry points and the pipes they hand out. A driver's
// PipeRecord and an element's record point at the toolkit's own message
// functions (trampolines), which check the pipe, trace the message and pass
// it on; so every message of every pipe is in the trace.
#include <cstring>
#include <memory>

#include "driver_modules.h"
#include "live_pipes.h"
#include "message_trace.h"
#include "scanner_menu.h"
#include "scanner_registry.h"
#include "stall_time.h"
#include "thread_errors.h"
#include "zone_bounds.h"
#include "zone_watch.h"

#if defined(_WIN32)
#define PIX_EXPORT
#else
#define PIX_EXPORT __attribute__((visibility("default")))
#endif

using namespace isis_toolkit;

namespace {

constexpr size_t kNameBufferSize = 256;

// Status of a call the toolkit itself refuses (bad record, nothing
// attached, no buffer).
constexpr int32_t kToolkitRefused = -1;
// PixDrvLoad of a scanner whose driver could not be made (bad profile).
constexpr int32_t kDriverUnavailable = DRV_DRIVER_4400;

// Keeps the calling thread's account of a MSG_STORE_SETTINGS the driver
// answered: empty after a success, else why (as the driver tells it through
// its store-error hook: the virtual scanner names its settings file and the
// system's reason).
void NoteStore(const DriverInstance *driver, int32_t status) {
  if (status == 0) {
    SetStoreError({});
    return;
  }
  std::string reason;
  if (driver->storeError != nullptr) {
    char text[4096] = {};
    driver->storeError(driver->data, text, static_cast<int32_t>(sizeof(text)));
    text[sizeof(text) - 1] = '\0';
    reason = text;
  }
  if (reason.empty()) {
    reason = "the driver answered " + std::to_string(status);
  }
  SetStoreError("scanner \"" + driver->scannerName + "\": " + reason);
}

// Sends a message to a driver's message function, traced under its name.
int32_t DeliverToDriver(DriverInstance *driver, uint32_t message, IsisParam wparam,
                        IsisParam lparam) {
  const int32_t status = driver->proc(driver->data, message, wparam, lparam);
  if ((message & 0xFFFFu) == MSG_STORE_SETTINGS) {
    NoteStore(driver, status);
  }
  return status;
}

int32_t CallDriver(DriverInstance *driver, uint32_t message, IsisParam wparam, IsisParam lparam) {
  TraceScope trace(ISIS_TRACE_DRIVER, driver->scannerName, message, wparam, lparam);
  return trace.Done(DeliverToDriver(driver, message, wparam, lparam));
}

int32_t CallElement(ElementInstance *element, uint32_t message, IsisParam wparam,
                    IsisParam lparam) {
  TraceScope trace(ISIS_TRACE_ELEMENT, "element", message, wparam, lparam);
  return trace.Done(element->proc(&element->record, message, wparam, lparam));
}

void DestroyDriverInstance(DriverInstance *driver) {
  if (driver->destroy != nullptr) {
    driver->destroy(driver->data);
  }
  delete driver;
}

// Holds a pin on a pipe while a call into it runs. The pin that goes last
// from an unloaded pipe closes and frees it.
class DriverPin {
public:
  explicit DriverPin(DriverInstance *driver) : driver_(driver) {}
  ~DriverPin() {
    if (driver_ != nullptr && UnpinDriver(driver_)) {
      if (driver_->opened) {
        CallDriver(driver_, ISIS_DRIVER_CLOSE, 0, 0);
      }
      DestroyDriverInstance(driver_);
      WatchDriverRemoved();
    }
  }
  DriverPin(const DriverPin &) = delete;
  DriverPin &operator=(const DriverPin &) = delete;
  DriverInstance *get() const { return driver_; }
  DriverInstance *operator->() const { return driver_; }
  explicit operator bool() const { return driver_ != nullptr; }

private:
  DriverInstance *driver_;
};

class ElementPin {
public:
  explicit ElementPin(ElementInstance *element) : element_(element) {}
  ~ElementPin() {
    if (element_ != nullptr && UnpinElement(element_)) {
      // Already detached: the element's own messages to its driver are refused.
      CallElement(element_, MSG_CLOSE_ELEMENT, 0, 0);
      delete element_;
    }
  }
  ElementPin(const ElementPin &) = delete;
  ElementPin &operator=(const ElementPin &) = delete;
  ElementInstance *get() const { return element_; }
  explicit operator bool() const { return element_ != nullptr; }

private:
  ElementInstance *element_;
};

// The message function in a driver's PipeRecord.
int32_t ISIS_CALL DriverPipe(PipeHandle handle, uint32_t message, IsisParam wparam,
                             IsisParam lparam) {
  DriverPin driver(PinDriver(handle));
  if (!driver || !driver->opened) {
    TraceScope trace(ISIS_TRACE_DRIVER,
                     driver ? std::string_view(driver->scannerName) : std::string_view(), message,
                     wparam, lparam);
    return trace.Done(kToolkitRefused);
  }
  if ((message & 0xFFFFu) != MSG_ATTACH_ELEMENT) {
    return CallDriver(driver.get(), message, wparam, lparam);
  }
  // Attaching is the toolkit's business; the driver hears of it, and its
  // answer does not change the outcome.
  TraceScope trace(ISIS_TRACE_DRIVER, driver->scannerName, message, wparam, lparam);
  bool attached = false;
  if (wparam == 0) {
    attached = Attach(driver.get(), nullptr);
  } else {
    const void *elementHandle = reinterpret_cast<PipeRecord *>(wparam)->handle;
    attached = elementHandle != nullptr && Attach(driver.get(), elementHandle);
  }
  driver->proc(driver->data, message, wparam, lparam);
  return trace.Done(attached ? 0 : kToolkitRefused);
}

// The message function in an element's PipeRecord.
int32_t ISIS_CALL ElementPipe(PipeHandle handle, uint32_t message, IsisParam wparam,
                              IsisParam lparam) {
  ElementPin element(PinElement(handle));
  if (!element) {
    TraceScope trace(ISIS_TRACE_ELEMENT, "element", message, wparam, lparam);
    return trace.Done(kToolkitRefused);
  }
  return CallElement(element.get(), message, wparam, lparam);
}

// The upstream PipeRecord inside an element's record: to the driver the
// element is attached to.
int32_t ISIS_CALL UpstreamPipe(PipeHandle handle, uint32_t message, IsisParam wparam,
                               IsisParam lparam) {
  DriverPin driver(PinDriverOf(handle));
  TraceScope trace(ISIS_TRACE_UPSTREAM,
                   driver ? std::string_view(driver->scannerName) : std::string_view(), message,
                   wparam, lparam);
  if (!driver) {
    return trace.Done(kToolkitRefused);
  }
  const int32_t status = DeliverToDriver(driver.get(), message, wparam, lparam);
  NoteAnswer(driver.get(), message, wparam, lparam, status);
  return trace.Done(status);
}

void ClearRecord(PipeRecord *record) {
  record->loaded = 0;
  record->handle = nullptr;
}

int32_t LoadElement(IsisParam procValue, PipeRecord *record) {
  auto proc = reinterpret_cast<PipeMessageProc>(procValue);
  if (proc == nullptr) {
    ClearRecord(record);
    return kToolkitRefused;
  }
  auto *element = new ElementInstance;
  element->proc = proc;
  element->record.upstream = PipeRecord{UpstreamPipe, 1, element, 0};
  AddElement(element);
  *record = PipeRecord{ElementPipe, 1, element, 0};
  return 0;
}

int32_t LoadDriver(const char *name, PipeRecord *record) {
  ClearRecord(record);
  record->messageProc = DriverPipe;
  if (name == nullptr || strnlen(name, kNameBufferSize) >= kNameBufferSize || name[0] == '\0') {
    SetLoadError("no scanner name given, or the name is longer than 255 characters");
    return DRV_NO_SCANNER;
  }
  std::optional<ScannerEntry> entry = FindScanner(name);
  if (!entry) {
    SetLoadError(std::string("no scanner named \"") + name + "\"");
    return DRV_NO_SCANNER;
  }
  auto driver = std::make_unique<DriverInstance>();
  driver->scannerName = entry->scanner.name;
  if (entry->scanner.module == nullptr) {
    driver->proc = entry->proc;
    driver->data = entry->data;
  } else {
    IsisDriverOpenRequest request;
    std::string error;
    const int32_t opened =
        OpenModuleScanner(entry->scanner, CurrentModulePlaces(), &request, &error);
    if (opened == DRV_NO_SCANNER && error.empty()) {
      SetLoadError(std::string("no scanner named \"") + name + "\"");
      return DRV_NO_SCANNER;
    }
    if (opened != 0) {
      SetLoadError("scanner \"" + entry->scanner.name + "\": " + error);
      return opened < 0 ? opened : kDriverUnavailable;
    }
    driver->proc = request.proc;
    driver->data = request.driverData;
    driver->destroy = request.destroy;
    driver->storeError = request.storeError;
  }
  const int32_t status =
      CallDriver(driver.get(), ISIS_DRIVER_OPEN, reinterpret_cast<IsisParam>(name), 0);
  if (status < 0) {
    SetLoadError("scanner \"" + entry->scanner.name + "\": the driver failed to open (status " +
                 std::to_string(status) + ")");
    DestroyDriverInstance(driver.release());
    return status;
  }
  driver->opened = status == 0;
  SetLoadError(status == 0
                   ? std::string()
                   : "scanner \"" + entry->scanner.name +
                         "\": the driver refused to open (status " + std::to_string(status) + ")");
  DriverInstance *instance = driver.release();
  AddDriver(instance);
  WatchDriverAdded();
  record->handle = instance;
  record->loaded = instance->opened ? 1 : 0;
  return status;
}

// True once the driver or the element of a zone has been unloaded: the zone
// then stops at its next step.
bool ZoneGone(const DriverInstance *driver, const ElementInstance *element) {
  return IsCondemned(driver) || IsCondemned(element);
}

// Sent by the stall watch, from its own thread.
void SendCancel(DriverInstance *driver) { CallDriver(driver, ISIS_DRIVER_ZONE_CANCEL, 0, 0); }

std::string Duration(int64_t milliseconds) {
  return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                  : std::to_string(milliseconds) + " ms";
}

// A page the toolkit stops itself: status, and why for IsisLastZoneError.
int32_t StopPage(const DriverInstance *driver, int32_t status, const std::string &why) {
  SetZoneError("scanner \"" + driver->scannerName + "\": " + why);
  return status;
}

// The page of a begun zone: MSG_START_PAGE, reads and MSG_PAGE_DATA while
// all answer well, and MSG_END_PAGE only for a page that arrived whole.
// Answers 0 for a whole page, else the first failure or the nonzero answer
// of MSG_END_PAGE; -1 once the driver or the element is gone. A page is
// bounded: past the bytes its tags allow (as the driver answered the
// element at page start), or with a read that brings nothing for the
// stall time, it stops, and the element hears no more of it.
int32_t ScanPage(DriverInstance *driver, ElementInstance *element, uint8_t *buffer, int32_t size) {
  PageAnnouncement page;
  int32_t failure = 0;
  {
    AnnouncementScope listening(driver, &page);
    failure = CallElement(element, MSG_START_PAGE, 0, 0);
  }
  const uint64_t limit = PageByteLimit(page);
  uint64_t received = 0;
  const int64_t stall = StallMillis();
  ZoneWatch watch(driver, stall, SendCancel);
  while (failure == 0 && !ZoneGone(driver, element)) {
    watch.ReadBegins();
    const int32_t bytes =
        CallDriver(driver, ISIS_DRIVER_ZONE_READ, reinterpret_cast<IsisParam>(buffer),
                   static_cast<IsisParam>(size));
    watch.ReadEnds();
    if (ZoneGone(driver, element)) {
      break;
    }
    if (watch.Stalled()) {
      return StopPage(driver, ISIS_ZONE_STALLED,
                      "a read brought nothing for " + Duration(stall) + " and was cancelled");
    }
    if (bytes == 0) {
      return CallElement(element, MSG_END_PAGE, 0, 0);
    }
    if (bytes < 0 || bytes > size) {
      return bytes < 0 ? bytes : kToolkitRefused;
    }
    received += static_cast<uint64_t>(bytes);
    if (received > limit) {
      return StopPage(driver, ISIS_ZONE_PAGE_TOO_LONG,
                      "the page brought more than " + DescribeLimit(page, limit));
    }
    failure = CallElement(element, MSG_PAGE_DATA, static_cast<IsisParam>(bytes),
                          reinterpret_cast<IsisParam>(buffer));
  }
  return ZoneGone(driver, element) ? kToolkitRefused : failure;
}

// One zone through a driver and its pinned element. ZONE_BEGIN below 0 ends
// it at once; above 0 is a warning, answered when the page goes well. Every
// zone the driver began ends with ZONE_END carrying the zone's status,
// unless the driver itself is gone.
int32_t ScanZone(DriverInstance *driver, ElementInstance *element, uint8_t *buffer, int32_t size) {
  if (TakeTagQuery(element)) {
    CallElement(element, MSG_QUERY_TAGS, 0, 0);
    if (ZoneGone(driver, element)) {
      return kToolkitRefused;
    }
  }
  const int32_t begun = CallDriver(driver, ISIS_DRIVER_ZONE_BEGIN, 0, 0);
  int32_t status = begun;
  if (begun >= 0 && !ZoneGone(driver, element)) {
    const int32_t page = ScanPage(driver, element, buffer, size);
    if (page != 0) {
      status = page;
    }
  }
  if (ZoneGone(driver, element)) {
    status = kToolkitRefused;
  }
  if (begun >= 0 && !IsCondemned(driver)) {
    CallDriver(driver, ISIS_DRIVER_ZONE_END, static_cast<IsisParam>(status), 0);
  }
  return status;
}

// -1 without an attached element or a buffer, and for a zone started while
// one runs through the same driver (a driver calling PixRunZone from its
// own read); nothing is sent then.
int32_t RunZone(DriverInstance *driver, uint8_t *buffer, int32_t size) {
  ElementPin element(PinAttachedElement(driver));
  if (!element || buffer == nullptr || size <= 0 || !EnterZone(driver)) {
    return kToolkitRefused;
  }
  SetZoneError({});
  const int32_t status = ScanZone(driver, element.get(), buffer, size);
  LeaveZone(driver);
  return status;
}

// Takes a pipe out of the live set at once; it is closed and freed when the
// last call into it (this one's pin included) returns. The driver, if any,
// never sees a closed element: an element is detached first.
int32_t UnloadPipe(void *handle) {
  if (ElementPin element(PinElement(handle)); element) {
    return CondemnElement(element.get()) ? 0 : kToolkitRefused;
  }
  if (DriverPin driver(PinDriver(handle)); driver) {
    return CondemnDriver(driver.get()) ? 0 : kToolkitRefused;
  }
  return kToolkitRefused;
}

} // namespace

extern "C" {

PIX_EXPORT int32_t ISIS_CALL PixDrvLoad(PipeHandle parent, IsisParam nameOrProc, PipeRecord *record,
                                        int32_t asElement) {
  (void)parent;
  TraceScope trace(ISIS_TRACE_CALL, "PixDrvLoad", 0, nameOrProc, static_cast<IsisParam>(asElement));
  if (record == nullptr) {
    return trace.Done(kToolkitRefused);
  }
  if (asElement != 0) {
    return trace.Done(LoadElement(nameOrProc, record));
  }
  return trace.Done(LoadDriver(reinterpret_cast<const char *>(nameOrProc), record));
}

PIX_EXPORT int32_t ISIS_CALL PixDrvInitialize(PipeRecord *record, IsisParam value,
                                              IsisParam reserved) {
  TraceScope trace(ISIS_TRACE_CALL, "PixDrvInitialize", 0, value, reserved);
  if (record == nullptr) {
    return trace.Done(kToolkitRefused);
  }
  if (ElementPin element(PinElement(record->handle)); element) {
    return trace.Done(CallElement(element.get(), MSG_INIT_ELEMENT, value, 0));
  }
  if (DriverPin driver(PinDriver(record->handle)); driver) {
    if (!driver->opened) {
      return trace.Done(kToolkitRefused);
    }
    return trace.Done(CallDriver(driver.get(), ISIS_DRIVER_INIT, value, reserved));
  }
  return trace.Done(kToolkitRefused);
}

PIX_EXPORT int32_t ISIS_CALL PixDrvUnload(PipeRecord *record) {
  TraceScope trace(ISIS_TRACE_CALL, "PixDrvUnload", 0, reinterpret_cast<IsisParam>(record), 0);
  if (record == nullptr) {
    return trace.Done(kToolkitRefused);
  }
  void *handle = record->handle;
  ClearRecord(record);
  return trace.Done(UnloadPipe(handle));
}

PIX_EXPORT int32_t ISIS_CALL PixRunZone(PipeRecord *driverRecord, uint8_t *buffer, int32_t size) {
  TraceScope trace(ISIS_TRACE_CALL, "PixRunZone", 0, reinterpret_cast<IsisParam>(buffer),
                   static_cast<IsisParam>(size));
  if (driverRecord == nullptr) {
    return trace.Done(kToolkitRefused);
  }
  DriverPin driver(PinDriver(driverRecord->handle));
  if (!driver || !driver->opened) {
    return trace.Done(kToolkitRefused);
  }
  return trace.Done(RunZone(driver.get(), buffer, size));
}

PIX_EXPORT int32_t ISIS_CALL PixDrvGetScanName(PipeHandle reserved, char *name) {
  (void)reserved;
  TraceScope trace(ISIS_TRACE_CALL, "PixDrvGetScanName", 0, reinterpret_cast<IsisParam>(name), 0);
  if (std::optional<ScriptedAnswer> script = PopGetNameScript()) {
    if (script->hasName && name != nullptr) {
      CopyText(script->name.substr(0, kNameBufferSize - 1), name, kNameBufferSize);
    }
    return trace.Done(script->status);
  }
  if (name == nullptr) {
    return trace.Done(kToolkitRefused);
  }
  const std::string current = CurrentScanner();
  if (current.empty()) {
    name[0] = '\0';
    return trace.Done(DRV_NO_SCANNER);
  }
  CopyText(current.substr(0, kNameBufferSize - 1), name, kNameBufferSize);
  return trace.Done(0);
}

PIX_EXPORT int32_t ISIS_CALL PixDrvSetScanName(void *window) {
  TraceScope trace(ISIS_TRACE_CALL, "PixDrvSetScanName", 0, reinterpret_cast<IsisParam>(window), 0);
  if (std::optional<ScriptedAnswer> script = PopChoiceScript()) {
    if (script->status == 0 && script->hasName) {
      SetCurrentScanner(script->name);
    }
    return trace.Done(script->status);
  }
  return trace.Done(RunScannerChoice());
}

// The default handling of a message an element passes on: accepted, and
// nothing more. An element forwards page data to the next element itself.
PIX_EXPORT int32_t ISIS_CALL PixDrvDefault(PipeHandle pipe, uint32_t message, IsisParam wparam,
                                           IsisParam lparam) {
  (void)lparam;
  TraceScope trace(ISIS_TRACE_CALL, "PixDrvDefault", 0, static_cast<IsisParam>(message), wparam);
  return trace.Done(pipe != nullptr ? 0 : kToolkitRefused);
}

PIX_EXPORT int32_t ISIS_CALL PixDrvUnloadPipe(PipeRecord *record) { return PixDrvUnload(record); }

// Makes an element and initialises it with value in one call.
PIX_EXPORT int32_t ISIS_CALL PixDrvLoadInitPipe(PipeHandle parent, IsisParam nameOrProc,
                                                PipeRecord *record, IsisParam value) {
  const int32_t loaded = PixDrvLoad(parent, nameOrProc, record, 1);
  if (loaded != 0) {
    return loaded;
  }
  return PixDrvInitialize(record, value, 0);
}

} // extern "C"
