// Shared state of our ISIS toolkit: the scanner list, the current choice and
// its scripts, the message trace, and the table of live pipes. Every piece is
// guarded by one mutex, so many threads can load and run drivers at once.
#ifndef ISISACQ_TOOLKITS_ISIS_TOOLKIT_STATE_H
#define ISISACQ_TOOLKITS_ISIS_TOOLKIT_STATE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "isis_test_control.h"
#include "toolkit_folder.h"

namespace isis_toolkit {

// Status of a call the toolkit itself refuses (bad record, nothing
// attached, no buffer).
inline constexpr int32_t kToolkitRefused = -1;
// PixDrvLoad of a scanner whose driver could not be made (bad profile).
inline constexpr int32_t kDriverUnavailable = DRV_DRIVER_4400;

struct ElementInstance;

// One loaded (or refused) scanner driver.
struct DriverInstance {
  std::string scannerName;
  IsisDriverProc proc = nullptr;
  void *data = nullptr;
  void (*destroy)(void *) = nullptr; // frees data when the toolkit made it
  bool opened = false;               // ISIS_DRIVER_OPEN answered 0
  ElementInstance *element = nullptr;
};

// One pipe element. The record comes first: the element is called with the
// address of the instance as its IsisElementRecord.
struct ElementInstance {
  IsisElementRecord record{};
  PipeMessageProc proc = nullptr;
  DriverInstance *driver = nullptr;
  bool tagsQueried = false;
};

// How a scanner name resolves.
struct ScannerEntry {
  enum Kind { kBuiltin, kProfile, kInProcess } kind = kBuiltin;
  std::string name;
  std::string profilePath; // kProfile
  IsisDriverProc proc = nullptr;
  void *data = nullptr;
};

// ---- Scanners and choice ---------------------------------------------------
// Built-in first, then the profiles of the profile folder by file name, then
// the in-process drivers; a name appears once.
std::vector<ScannerEntry> ListScanners();
// In-process drivers win over profiles, profiles over the built-in scanner.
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
std::string ProfileFolder();
std::string SettingsFolder();

// ---- Live pipes ----------------------------------------------------------
void AddDriver(DriverInstance *driver);
void AddElement(ElementInstance *element);
bool IsLiveDriver(const void *handle);
bool IsLiveElement(const void *handle);
void RemoveDriver(DriverInstance *driver);    // also detaches its element
void RemoveElement(ElementInstance *element); // also leaves its driver
// Puts element behind driver (null detaches), taking it from any other one.
void Attach(DriverInstance *driver, ElementInstance *element);
ElementInstance *AttachedElement(DriverInstance *driver);
DriverInstance *DriverOf(ElementInstance *element);

// ---- Trace ---------------------------------------------------------------
uint32_t ThreadNumber();
// Records an event when it begins, so that nested calls keep their order;
// Done fills in the result.
class TraceScope {
public:
  TraceScope(int32_t kind, const std::string &target, uint32_t message, IsisParam wparam,
             IsisParam lparam);
  int32_t Done(int32_t result);

private:
  int64_t index_;
  uint64_t generation_;
};
int32_t TraceCount();
bool TraceRead(int32_t index, IsisTraceEntry *entry);
void TraceClear();
void TraceEnable(bool on);

// ---- Per-thread load error -------------------------------------------------
void SetLoadError(const std::string &text);
std::string LoadError();

// Copies text into a buffer of size bytes, NUL-terminated; false when it does
// not fit (the buffer then holds an empty string).
bool CopyText(const std::string &text, char *buffer, size_t size);

} // namespace isis_toolkit

#endif
