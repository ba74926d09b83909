// Shared state of the toolkit, one mutex for all of it. No driver or element
// is ever called with the mutex held: they may call back into the toolkit.
#include "toolkit_state.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "virtual_driver.h"

namespace isis_toolkit {
namespace {

struct InProcessDriver {
  IsisDriverProc proc;
  void *data;
};

struct State {
  std::mutex mutex;
  std::vector<std::pair<std::string, InProcessDriver>> inProcess; // registration order
  std::optional<std::string> current;                             // unset: from the environment
  std::deque<ScriptedAnswer> choiceScripts;
  std::deque<ScriptedAnswer> getNameScripts;
  std::optional<std::string> profileFolder;
  std::optional<std::string> settingsFolder;
  std::set<const void *> drivers;
  std::set<const void *> elements;
  std::vector<IsisTraceEntry> trace;
  uint64_t traceGeneration = 1;
  bool traceOn = true;
};

State &Shared() {
  static State *state = new State; // never destroyed: drivers may outlive statics
  return *state;
}

// A plain buffer: thread-local objects with destructors are run at thread
// exit in an order that some Windows toolchains get wrong.
thread_local char threadLoadError[512];

std::string FromEnvironment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string DefaultCurrent() {
  std::string fromEnvironment = FromEnvironment(ISIS_ENV_SCANNER);
  return fromEnvironment.empty() ? std::string(ISIS_BUILTIN_SCANNER_NAME) : fromEnvironment;
}

std::string JoinFolder(const std::string &base, const char *leaf) {
  if (base.empty()) {
    return leaf;
  }
  return (std::filesystem::path(base) / leaf).string();
}

// Profiles in the folder, by file name: (path, scanner name).
std::vector<std::pair<std::string, std::string>> ProfilesIn(const std::string &folder) {
  std::vector<std::pair<std::string, std::string>> profiles;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) {
    return profiles;
  }
  std::vector<std::string> paths;
  for (const auto &entry : it) {
    if (entry.path().extension() == ".json" && entry.is_regular_file(error)) {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  for (const auto &path : paths) {
    profiles.emplace_back(path, virtual_scanner::ReadProfileName(path));
  }
  return profiles;
}

} // namespace

// ---- Scanners and choice ---------------------------------------------------

std::vector<ScannerEntry> ListScanners() {
  std::vector<ScannerEntry> list;
  std::vector<std::pair<std::string, InProcessDriver>> inProcess;
  {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    inProcess = Shared().inProcess;
  }
  auto known = [&list](const std::string &name) {
    return std::any_of(list.begin(), list.end(),
                       [&name](const ScannerEntry &entry) { return entry.name == name; });
  };
  auto overridden = [&inProcess](const std::string &name) {
    return std::any_of(inProcess.begin(), inProcess.end(),
                       [&name](const auto &entry) { return entry.first == name; });
  };
  if (!overridden(ISIS_BUILTIN_SCANNER_NAME)) {
    list.push_back(
        ScannerEntry{ScannerEntry::kBuiltin, ISIS_BUILTIN_SCANNER_NAME, {}, nullptr, nullptr});
  }
  for (const auto &[path, name] : ProfilesIn(ProfileFolder())) {
    if (!known(name) && !overridden(name)) {
      list.push_back(ScannerEntry{ScannerEntry::kProfile, name, path, nullptr, nullptr});
    }
  }
  for (const auto &[name, driver] : inProcess) {
    list.push_back(ScannerEntry{ScannerEntry::kInProcess, name, {}, driver.proc, driver.data});
  }
  return list;
}

std::optional<ScannerEntry> FindScanner(const std::string &name) {
  for (auto &entry : ListScanners()) {
    if (entry.name == name) {
      return entry;
    }
  }
  return std::nullopt;
}

bool RegisterDriver(const std::string &name, IsisDriverProc proc, void *data) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  auto &list = Shared().inProcess;
  for (auto &entry : list) {
    if (entry.first == name) {
      entry.second = InProcessDriver{proc, data};
      return true;
    }
  }
  list.emplace_back(name, InProcessDriver{proc, data});
  return true;
}

bool UnregisterDriver(const std::string &name) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  auto &list = Shared().inProcess;
  auto found = std::find_if(list.begin(), list.end(),
                            [&name](const auto &entry) { return entry.first == name; });
  if (found == list.end()) {
    return false;
  }
  list.erase(found);
  return true;
}

std::string CurrentScanner() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (!Shared().current) {
    Shared().current = DefaultCurrent();
  }
  return *Shared().current;
}

void SetCurrentScanner(const std::string &name) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().current = name;
}

void ResetCurrentScanner() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().current.reset();
}

void PushChoiceScript(const ScriptedAnswer &answer) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().choiceScripts.push_back(answer);
}

void PushGetNameScript(const ScriptedAnswer &answer) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().getNameScripts.push_back(answer);
}

static std::optional<ScriptedAnswer> PopFrom(std::deque<ScriptedAnswer> &queue) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (queue.empty()) {
    return std::nullopt;
  }
  ScriptedAnswer answer = queue.front();
  queue.pop_front();
  return answer;
}

std::optional<ScriptedAnswer> PopChoiceScript() { return PopFrom(Shared().choiceScripts); }
std::optional<ScriptedAnswer> PopGetNameScript() { return PopFrom(Shared().getNameScripts); }

void ClearScripts() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().choiceScripts.clear();
  Shared().getNameScripts.clear();
}

// ---- Places ------------------------------------------------------------

void OverrideProfileFolder(const char *folder) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().profileFolder = folder != nullptr ? std::optional<std::string>(folder) : std::nullopt;
}

void OverrideSettingsFolder(const char *folder) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().settingsFolder = folder != nullptr ? std::optional<std::string>(folder) : std::nullopt;
}

std::string ProfileFolder() {
  {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    if (Shared().profileFolder) {
      return *Shared().profileFolder;
    }
  }
  std::string fromEnvironment = FromEnvironment(ISIS_ENV_PROFILES);
  return fromEnvironment.empty() ? JoinFolder(ToolkitFolder(), "scanners") : fromEnvironment;
}

std::string SettingsFolder() {
  {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    if (Shared().settingsFolder) {
      return *Shared().settingsFolder;
    }
  }
  std::string fromEnvironment = FromEnvironment(ISIS_ENV_SETTINGS);
  return fromEnvironment.empty() ? JoinFolder(ToolkitFolder(), "scanner-settings")
                                 : fromEnvironment;
}

// ---- Live pipes ----------------------------------------------------------

void AddDriver(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().drivers.insert(driver);
}

void AddElement(ElementInstance *element) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().elements.insert(element);
}

DriverInstance *PinDriver(const void *handle) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (handle == nullptr || Shared().drivers.count(handle) == 0) {
    return nullptr;
  }
  auto *driver = static_cast<DriverInstance *>(const_cast<void *>(handle));
  ++driver->pins;
  return driver;
}

ElementInstance *PinElement(const void *handle) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (handle == nullptr || Shared().elements.count(handle) == 0) {
    return nullptr;
  }
  auto *element = static_cast<ElementInstance *>(const_cast<void *>(handle));
  ++element->pins;
  return element;
}

DriverInstance *PinDriverOf(const void *elementHandle) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (elementHandle == nullptr || Shared().elements.count(elementHandle) == 0) {
    return nullptr;
  }
  // A condemned driver is detached, so an attached one is live.
  DriverInstance *driver = static_cast<const ElementInstance *>(elementHandle)->driver;
  if (driver != nullptr) {
    ++driver->pins;
  }
  return driver;
}

ElementInstance *PinAttachedElement(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  ElementInstance *element = driver->element;
  if (element != nullptr) {
    ++element->pins;
  }
  return element;
}

bool UnpinDriver(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  return --driver->pins == 0 && driver->condemned;
}

bool UnpinElement(ElementInstance *element) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  return --element->pins == 0 && element->condemned;
}

bool CondemnDriver(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (driver->condemned) {
    return false;
  }
  driver->condemned = true;
  if (driver->element != nullptr) {
    driver->element->driver = nullptr;
    driver->element = nullptr;
  }
  Shared().drivers.erase(driver);
  return true;
}

bool CondemnElement(ElementInstance *element) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (element->condemned) {
    return false;
  }
  element->condemned = true;
  if (element->driver != nullptr) {
    element->driver->element = nullptr;
    element->driver = nullptr;
  }
  Shared().elements.erase(element);
  return true;
}

bool IsCondemned(const DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  return driver->condemned;
}

bool IsCondemned(const ElementInstance *element) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  return element->condemned;
}

bool Attach(DriverInstance *driver, const void *elementHandle) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (driver->condemned ||
      (elementHandle != nullptr && Shared().elements.count(elementHandle) == 0)) {
    return false;
  }
  if (driver->element != nullptr) {
    driver->element->driver = nullptr;
    driver->element = nullptr;
  }
  if (elementHandle != nullptr) {
    auto *element = static_cast<ElementInstance *>(const_cast<void *>(elementHandle));
    if (element->driver != nullptr) {
      element->driver->element = nullptr;
    }
    element->driver = driver;
    element->tagsQueried = false;
    driver->element = element;
  }
  return true;
}

bool TakeTagQuery(ElementInstance *element) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  const bool ask = !element->tagsQueried;
  element->tagsQueried = true;
  return ask;
}

bool EnterZone(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (driver->inZone) {
    return false;
  }
  driver->inZone = true;
  return true;
}

void LeaveZone(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  driver->inZone = false;
}

// ---- Trace ---------------------------------------------------------------

uint32_t ThreadNumber() {
  static std::atomic<uint32_t> next{1};
  thread_local uint32_t number = next.fetch_add(1);
  return number;
}

TraceScope::TraceScope(int32_t kind, const std::string &target, uint32_t message, IsisParam wparam,
                       IsisParam lparam)
    : index_(-1), generation_(0) {
  IsisTraceEntry entry{};
  entry.kind = kind;
  entry.thread = ThreadNumber();
  CopyText(target.substr(0, sizeof(entry.target) - 1), entry.target, sizeof(entry.target));
  entry.message = message;
  entry.wparam = wparam;
  entry.lparam = lparam;
  std::lock_guard<std::mutex> lock(Shared().mutex);
  State &state = Shared();
  if (!state.traceOn || state.trace.size() >= ISIS_TRACE_LIMIT) {
    return;
  }
  index_ = static_cast<int64_t>(state.trace.size());
  generation_ = state.traceGeneration;
  state.trace.push_back(entry);
}

int32_t TraceScope::Done(int32_t result) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  State &state = Shared();
  if (index_ >= 0 && generation_ == state.traceGeneration &&
      static_cast<size_t>(index_) < state.trace.size()) {
    state.trace[static_cast<size_t>(index_)].result = result;
  }
  return result;
}

int32_t TraceCount() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  return static_cast<int32_t>(Shared().trace.size());
}

bool TraceRead(int32_t index, IsisTraceEntry *entry) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  const auto &trace = Shared().trace;
  if (entry == nullptr || index < 0 || static_cast<size_t>(index) >= trace.size()) {
    return false;
  }
  *entry = trace[static_cast<size_t>(index)];
  return true;
}

void TraceClear() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().trace.clear();
  ++Shared().traceGeneration;
}

void TraceEnable(bool on) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().traceOn = on;
}

// ---- Per-thread load error -------------------------------------------------

void SetLoadError(const std::string &text) {
  snprintf(threadLoadError, sizeof(threadLoadError), "%s", text.c_str());
}
std::string LoadError() { return threadLoadError; }

bool CopyText(const std::string &text, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) {
    return false;
  }
  if (text.size() >= size || text.find('\0') != std::string::npos) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

} // namespace isis_toolkit
