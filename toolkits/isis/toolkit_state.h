// Shared state of our ISIS toolkit: the scanner list, the current choice and
// its scripts, the message trace, and the table of live pipes. Every piece is
// guarded by one mutex, so many threads can load and run drivers at once.
#ifndef ISISACQ_TOOLKITS_ISIS_TOOLKIT_STATE_H
#define ISISACQ_TOOLKITS_ISIS_TOOLKIT_STATE_H

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "isis_driver_module.h"
#include "isis_test_control.h"
#include "toolkit_folder.h"

namespace isis_toolkit {

// Status of a call the toolkit itself refuses (bad record, nothing
// attached, no buffer).
inline constexpr int32_t kToolkitRefused = -1;
// PixDrvLoad of a scanner whose driver could not be made (bad profile).
inline constexpr int32_t kDriverUnavailable = DRV_DRIVER_4400;

struct ElementInstance;

// One loaded (or refused) scanner driver. pins, inZone and element are
// guarded by the mutex; condemned is set under it and read without it.
struct DriverInstance {
  std::string scannerName;
  IsisDriverProc proc = nullptr;
  void *data = nullptr;
  void (*destroy)(void *) = nullptr;                // frees data when the toolkit made it
  void(ISIS_CALL *moduleDestroy)(void *) = nullptr; // frees data a driver module made
  bool opened = false;                              // ISIS_DRIVER_OPEN answered 0
  ElementInstance *element = nullptr;
  int32_t pins = 0;                   // calls into the driver, and zones through it, running now
  std::atomic<bool> condemned{false}; // unloaded: destroyed when the last pin goes
  bool inZone = false;                // a PixRunZone through this driver is running
};

// One pipe element. The record comes first: the element is called with the
// address of the instance as its IsisElementRecord. driver, tagsQueried and
// pins are guarded by the mutex; condemned is set under it and read without.
struct ElementInstance {
  IsisElementRecord record{};
  PipeMessageProc proc = nullptr;
  DriverInstance *driver = nullptr;
  bool tagsQueried = false;
  int32_t pins = 0;
  std::atomic<bool> condemned{false};
};

// A scanner of the list as the toolkit describes it (IsisScannerInfo).
struct ListedScanner {
  std::string name;
  int32_t kind = ISIS_SCANNER_KIND_OTHER;
  std::string details;
};

// How a scanner name resolves.
struct ScannerEntry {
  enum Kind { kBuiltin, kProfile, kInProcess, kModule } kind = kBuiltin;
  std::string name;
  std::string profilePath; // kProfile
  IsisDriverProc proc = nullptr;
  void *data = nullptr;
  const IsisDriverModule *module = nullptr; // kModule
};

// ---- Scanners and choice ---------------------------------------------------
// Built-in first, then the profiles of the profile folder by file name, then
// the scanners of the driver modules, then the in-process drivers; a name
// appears once. Reads each profile once and asks each module once.
std::vector<ScannerEntry> ListScanners();
// Entry index of the list, into *name: false past the end. Index 0 lists
// afresh; later indexes answer from the list that index 0 made (until a
// driver is registered or unregistered, or the profile folder changes), so
// that going through the list from 0 up reads the profiles once.
bool ScannerNameAt(size_t index, std::string *name);
// The same entry, described: its name, kind and details.
bool ScannerInfoAt(size_t index, ListedScanner *scanner);
// The entry of that name in ListScanners, reading each profile at most once
// and none after the one that matches.
std::optional<ScannerEntry> FindScanner(const std::string &name);
bool RegisterDriver(const std::string &name, IsisDriverProc proc, void *data);
bool UnregisterDriver(const std::string &name);
std::string CurrentScanner();
void SetCurrentScanner(const std::string &name);
void ResetCurrentScanner(); // back to the environment's or the built-in one

struct ScriptedAnswer {
  int32_t status = 0;
  bool hasName = false;
  std::string name;
};
void PushChoiceScript(const ScriptedAnswer &answer);
void PushGetNameScript(const ScriptedAnswer &answer);
std::optional<ScriptedAnswer> PopChoiceScript();
std::optional<ScriptedAnswer> PopGetNameScript();
void ClearScripts();

// ---- Places ------------------------------------------------------------
void OverrideProfileFolder(const char *folder);
void OverrideSettingsFolder(const char *folder);
void OverrideDriverFolder(const char *folder);
std::string ProfileFolder();
std::string DriverFolder();
std::string SettingsFolder();

// ---- Zone settings --------------------------------------------------------
// How long a zone's read may bring nothing, in milliseconds (0: for ever):
// the override, else ISIS_ZONE_STALL_SECONDS, else the default. An
// override below 0 goes back to the environment.
void OverrideStallMillis(int64_t milliseconds);
int64_t StallMillis();

// ---- Live pipes ----------------------------------------------------------
// A pipe is live from Add until it is condemned (unloaded). Every call into
// a pipe pins it first; a condemned pipe is destroyed by whoever drops its
// last pin, so nothing is freed under a call that is still running.
void AddDriver(DriverInstance *driver);
void AddElement(ElementInstance *element);
// The live pipe of that handle, pinned; null when there is none.
DriverInstance *PinDriver(const void *handle);
ElementInstance *PinElement(const void *handle);
// The driver a live element is attached to, pinned; null when detached.
DriverInstance *PinDriverOf(const void *elementHandle);
// The element attached to driver, pinned; null when none.
ElementInstance *PinAttachedElement(DriverInstance *driver);
// Drop a pin: true when the pipe is condemned and that was its last pin, so
// the caller must destroy it.
bool UnpinDriver(DriverInstance *driver);
bool UnpinElement(ElementInstance *element);
// Takes a pinned pipe out of the live set and detaches it: false when it was
// already condemned.
bool CondemnDriver(DriverInstance *driver);
bool CondemnElement(ElementInstance *element);
bool IsCondemned(const DriverInstance *driver);
bool IsCondemned(const ElementInstance *element);
// Puts the live element of elementHandle behind driver (null detaches),
// taking it from any other one. False, changing nothing, when either is gone.
bool Attach(DriverInstance *driver, const void *elementHandle);
// True once after each attach: the element's tags are to be asked for.
bool TakeTagQuery(ElementInstance *element);
// Marks driver as running a zone: false when it already is.
bool EnterZone(DriverInstance *driver);
void LeaveZone(DriverInstance *driver);

// ---- Trace ---------------------------------------------------------------
uint32_t ThreadNumber();
// Whether the trace records (IsisTraceEnable).
extern std::atomic<bool> traceOn;
// Records an event when it begins, so that nested calls keep their order;
// Done fills in the result. With the trace off it does nothing but test
// traceOn: no entry is built and no lock taken.
class TraceScope {
public:
  TraceScope(int32_t kind, std::string_view target, uint32_t message, IsisParam wparam,
             IsisParam lparam) {
    if (traceOn.load(std::memory_order_relaxed)) {
      Record(kind, target, message, wparam, lparam);
    }
  }
  int32_t Done(int32_t result) { return index_ < 0 ? result : Finish(result); }

private:
  void Record(int32_t kind, std::string_view target, uint32_t message, IsisParam wparam,
              IsisParam lparam);
  int32_t Finish(int32_t result);
  int64_t index_ = -1;
  uint64_t generation_ = 0;
};
int32_t TraceCount();
bool TraceRead(int32_t index, IsisTraceEntry *entry);
void TraceClear();
void TraceEnable(bool on);

// ---- Per-thread load and store errors ---------------------------------------
void SetLoadError(const std::string &text);
std::string LoadError();
// Why the calling thread's last MSG_STORE_SETTINGS to a driver failed; empty
// after one that succeeded.
void SetStoreError(const std::string &text);
std::string StoreError();
// Why the calling thread's last zone was stopped by the toolkit; empty
// after any other zone.
void SetZoneError(const std::string &text);
std::string ZoneError();

// Copies text into a buffer of size bytes, NUL-terminated; false when it does
// not fit (the buffer then holds an empty string).
bool CopyText(const std::string &text, char *buffer, size_t size);

} // namespace isis_toolkit

#endif
