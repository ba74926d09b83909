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
#include <unordered_set>

#include "driver_modules.h"
#include "virtual_driver.h"

namespace isis_toolkit {
namespace {

// Holds the process-wide state behind Shared() and the functions that read or change it under its
// mutex. Scanner lookups merge registered drivers, the built-in scanner, profile files and driver
// modules by name, and a cached listing serves calls that walk the list by index. Driver and
// element handles are looked up among the live instances and pinned, so that they can be used
// after the lock is released; condemning one unlinks it and stops new pins. The mutex is not
// recursive, so a function that takes it must not be called while it is held.
struct InProcessDriver {
  IsisDriverProc proc;
  void *data;
};

struct State {
  std::mutex mutex;
  std::vector<std::pair<std::string, InProcessDriver>> inProcess; // registration order
  std::optional<std::string> current;                             // unset: from the environment
  // Both script queues are first in, first out: answers are pushed at the back and popped from the
  // front.
  std::deque<ScriptedAnswer> choiceScripts;
  std::deque<ScriptedAnswer> getNameScripts;
  std::optional<std::string> profileFolder;
  std::optional<std::string> settingsFolder;
  std::optional<std::string> driverFolder;
  std::optional<int64_t> stallMillis;
  // Addresses of live instances, used to check a handle before it is dereferenced. Erasing an
  // address frees nothing.
  std::set<const void *> drivers;
  std::set<const void *> elements;
  std::vector<IsisTraceEntry> trace;
  // Raised by TraceClear, so that a TraceScope begun before the clear cannot write its result into
  // a later entry that took the same index.
  uint64_t traceGeneration = 1;
  // The list index 0 of ScannerNameAt made, and the profile folder it read;
  // the generation counts the changes that make it stale.
  std::optional<std::vector<ListedScanner>> listing;
  // Compared on each cached read, because a changed environment variable can move the profile
  // folder without any call to DropListing.
  std::string listingFolder;
  uint64_t listingGeneration = 0;
};

State &Shared() {
  static State *state = new State; // never destroyed: drivers may outlive statics
  return *state;
}

// Plain buffers: thread-local objects with destructors are run at thread
// exit in an order that some Windows toolchains get wrong. A store error
// names a file in a folder whose path may be long.
thread_local char threadLoadError[512];
thread_local char threadStoreError[4608];
thread_local char threadZoneError[512];

std::string FromEnvironment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// A variable that is set but empty counts as unset and gives the built-in scanner.
std::string DefaultCurrent() {
  std::string fromEnvironment = FromEnvironment(ISIS_ENV_SCANNER);
  return fromEnvironment.empty() ? std::string(ISIS_BUILTIN_SCANNER_NAME) : fromEnvironment;
}

// An empty base gives the bare leaf, a path relative to the working directory.
std::string JoinFolder(const std::string &base, const char *leaf) {
  if (base.empty()) {
    return leaf;
  }
  return (std::filesystem::path(base) / leaf).string();
}

// The profile files of the folder, sorted by path.
std::vector<std::string> ProfilePaths(const std::string &folder) {
  return SortedFiles(folder, ".json");
}

// Returns a copy so that callers can walk the drivers while folders are read with the mutex free.
std::vector<std::pair<std::string, InProcessDriver>> InProcessDrivers() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  return Shared().inProcess;
}

bool Overridden(const std::vector<std::pair<std::string, InProcessDriver>> &inProcess,
                const std::string &name) {
  return std::any_of(inProcess.begin(), inProcess.end(),
                     [&name](const auto &entry) { return entry.first == name; });
}

void DropListing() { // the mutex is held
  // Taking the mutex here would deadlock. Raising the generation also stops a listing that is
  // being built right now from being stored afterwards.
  Shared().listing.reset();
  ++Shared().listingGeneration;
}

} // namespace

// ---- Scanners and choice ---------------------------------------------------

std::vector<ScannerEntry> ListScanners() {
  // The order is built-in, profiles, modules, then registered drivers. A registered driver hides
  // any other scanner of its name; among the rest, the first one found keeps the name. FindScanner
  // must search with the same precedence, or a listed name would open a different scanner.
  std::vector<ScannerEntry> list;
  const std::vector<std::pair<std::string, InProcessDriver>> inProcess = InProcessDrivers();
  std::unordered_set<std::string> known;
  if (!Overridden(inProcess, ISIS_BUILTIN_SCANNER_NAME)) {
    list.push_back(
        ScannerEntry{ScannerEntry::kBuiltin, ISIS_BUILTIN_SCANNER_NAME, {}, nullptr, nullptr});
    known.insert(ISIS_BUILTIN_SCANNER_NAME);
  }
  for (const std::string &path : ProfilePaths(ProfileFolder())) {
    std::string name = virtual_scanner::ReadProfileName(path);
    // insert copies the name, so it can still be moved into the entry below. If two profiles carry
    // the same name, the second insert reports false and only the first path is listed.
    if (!Overridden(inProcess, name) && known.insert(name).second) {
      list.push_back(ScannerEntry{ScannerEntry::kProfile, std::move(name), path, nullptr, nullptr});
    }
  }
  for (ModuleScanner &scanner : ListModuleScanners(DriverFolder())) {
    if (!Overridden(inProcess, scanner.name) && known.insert(scanner.name).second) {
      list.push_back(ScannerEntry{
          ScannerEntry::kModule, std::move(scanner.name), {}, nullptr, nullptr, scanner.module});
    }
  }
  for (const auto &[name, driver] : inProcess) {
    list.push_back(ScannerEntry{ScannerEntry::kInProcess, name, {}, driver.proc, driver.data});
  }
  return list;
}

namespace {

// Moves the name out of the entry, so the caller must not use entry.name afterwards.
ListedScanner Describe(ScannerEntry &entry) {
  switch (entry.kind) {
  case ScannerEntry::kBuiltin:
    return {std::move(entry.name), ISIS_SCANNER_KIND_BUILTIN, "built into the toolkit"};
  case ScannerEntry::kProfile:
    return {std::move(entry.name), ISIS_SCANNER_KIND_PROFILE, entry.profilePath};
  case ScannerEntry::kModule:
    return {std::move(entry.name), ISIS_SCANNER_KIND_MODULE,
            entry.module != nullptr && entry.module->name != nullptr ? entry.module->name : ""};
  case ScannerEntry::kInProcess:
    break;
  }
  // Reached for registered drivers through the break above, and it also gives the function a
  // return value for a kind that no case handles.
  return {std::move(entry.name), ISIS_SCANNER_KIND_PROGRAM, "registered by the program"};
}

} // namespace

bool ScannerNameAt(size_t index, std::string *name) {
  ListedScanner scanner;
  if (!ScannerInfoAt(index, &scanner)) {
    return false;
  }
  *name = std::move(scanner.name);
  return true;
}

bool ScannerInfoAt(size_t index, ListedScanner *scanner) {
  const std::string folder = ProfileFolder();
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    State &state = Shared();
    // Index 0 skips the cache and rebuilds the list, so a walk starting there sees the current
    // files. Later indexes read that same snapshot: a profile added between the calls for 1 and 2
    // does not shift the entries.
    if (index > 0 && state.listing && state.listingFolder == folder) {
      if (index >= state.listing->size()) {
        return false;
      }
      *scanner = (*state.listing)[index];
      return true;
    }
    // Noted before the lock is released. ListScanners takes the mutex itself and reads folders, so
    // it has to run outside this block.
    generation = state.listingGeneration;
  }
  std::vector<ListedScanner> names;
  for (ScannerEntry &entry : ListScanners()) {
    names.push_back(Describe(entry));
  }
  const bool found = index < names.size();
  if (found) {
    *scanner = names[index];
  }
  // Kept unless a driver came or went while the folder was read.
  std::lock_guard<std::mutex> lock(Shared().mutex);
  // If the generation was 4 at the start and RegisterDriver made it 5 meanwhile, this caller still
  // gets its answer from the list just built, but that list is not stored and the next call builds
  // a new one.
  if (Shared().listingGeneration == generation) {
    Shared().listing = std::move(names);
    Shared().listingFolder = folder;
  }
  return found;
}

std::optional<ScannerEntry> FindScanner(const std::string &name) {
  const std::vector<std::pair<std::string, InProcessDriver>> inProcess = InProcessDrivers();
  // Registered drivers are tried first because they override every other kind. Each later source
  // is read only if the earlier ones had no match, so finding the built-in scanner needs no folder
  // access.
  for (const auto &[registered, driver] : inProcess) {
    if (registered == name) {
      return ScannerEntry{ScannerEntry::kInProcess, name, {}, driver.proc, driver.data};
    }
  }
  if (name == ISIS_BUILTIN_SCANNER_NAME) {
    return ScannerEntry{ScannerEntry::kBuiltin, name, {}, nullptr, nullptr};
  }
  // The first profile of that name by file name is the one the list shows.
  for (const std::string &path : ProfilePaths(ProfileFolder())) {
    if (virtual_scanner::ReadProfileName(path) == name) {
      return ScannerEntry{ScannerEntry::kProfile, name, path, nullptr, nullptr};
    }
  }
  if (std::optional<ModuleScanner> scanner = FindModuleScanner(DriverFolder(), name)) {
    return ScannerEntry{ScannerEntry::kModule, name, {}, nullptr, nullptr, scanner->module};
  }
  return std::nullopt;
}

bool RegisterDriver(const std::string &name, IsisDriverProc proc, void *data) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  auto &list = Shared().inProcess;
  for (auto &entry : list) {
    if (entry.first == name) {
      // Replacing the entry in place keeps its position in the registration order, and no name
      // appears twice.
      entry.second = InProcessDriver{proc, data};
      DropListing();
      return true;
    }
  }
  list.emplace_back(name, InProcessDriver{proc, data});
  DropListing();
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
  DropListing();
  return true;
}

std::string CurrentScanner() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  // The default is stored on first use. A later change of the environment variable has no effect
  // until ResetCurrentScanner clears the stored name.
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

// The callers only form a reference to the queue before the lock; its contents are touched under
// it. An empty result means that nothing was scripted, which differs from a scripted answer
// without a name.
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
  // The listing depends on the profile and driver folders, so both of their overrides drop it. The
  // settings folder plays no part in it.
  DropListing();
}

void OverrideSettingsFolder(const char *folder) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().settingsFolder = folder != nullptr ? std::optional<std::string>(folder) : std::nullopt;
}

void OverrideDriverFolder(const char *folder) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().driverFolder = folder != nullptr ? std::optional<std::string>(folder) : std::nullopt;
  DropListing();
}

// A folder of the toolkit: the override, else the environment variable,
// else leaf beside PIXDFLTN.DLL, as in the build and on Windows. An
// installation may keep the folder elsewhere (profiles are data, not
// libraries): installed, given relative to PIXDFLTN.DLL's folder, is taken
// when leaf is not beside it.
static std::string ToolkitPlace(std::optional<std::string> State::*override, const char *variable,
                                const char *leaf, const char *installed) {
  {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    // Only the presence of an override is tested, so an empty string counts as one, unlike an
    // empty environment variable. The block ends the lock before the file system is read.
    if (Shared().*override) {
      return *(Shared().*override);
    }
  }
  std::string fromEnvironment = FromEnvironment(variable);
  if (!fromEnvironment.empty()) {
    return fromEnvironment;
  }
  const std::string toolkit = ToolkitFolder();
  std::string beside = JoinFolder(toolkit, leaf);
  // The overloads taking an error code report failure without throwing. A folder that cannot be
  // checked counts as absent, and a failed canonical falls back to the path as given.
  std::error_code error;
  if (installed[0] == '\0' || toolkit.empty() || std::filesystem::is_directory(beside, error)) {
    return beside;
  }
  // Relative to the folder's real path: the toolkit may have been loaded
  // through a link (/lib is /usr/lib on Debian), and ".." leaves the link.
  std::filesystem::path real = std::filesystem::canonical(toolkit, error);
  // For example, with /lib linked to /usr/lib, a toolkit in /lib/isis and "../../share/x"
  // installed, the real path gives /usr/share/x, where the link's path would give /share/x.
  return ((error ? std::filesystem::path(toolkit) : real) / installed).lexically_normal().string();
}

// Where an installation keeps the profiles, relative to PIXDFLTN.DLL's
// folder; empty: only beside it.
#ifndef ISIS_TOOLKIT_INSTALLED_PROFILES
#define ISIS_TOOLKIT_INSTALLED_PROFILES ""
#endif

std::string DriverFolder() {
  // With no installed alternative, the folder beside the toolkit is returned even if it does not
  // exist.
  return ToolkitPlace(&State::driverFolder, ISIS_ENV_DRIVERS, "drivers", "");
}

std::string ProfileFolder() {
  return ToolkitPlace(&State::profileFolder, ISIS_ENV_PROFILES, "scanners",
                      ISIS_TOOLKIT_INSTALLED_PROFILES);
}

// The user's own folder, not the toolkit's: an installed toolkit's folder
// is not writable for an ordinary user.
std::string SettingsFolder() {
  {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    if (Shared().settingsFolder) {
      return *Shared().settingsFolder;
    }
  }
  std::string fromEnvironment = FromEnvironment(ISIS_ENV_SETTINGS);
  if (!fromEnvironment.empty()) {
    return fromEnvironment;
  }
  const std::string config = UserConfigFolder();
  // Without this test the join below would give a path relative to the working directory. Callers
  // must expect an empty answer.
  if (config.empty()) {
    return {};
  }
  return (std::filesystem::path(config) / "isisacq" / "scanner-settings").string();
}

// ---- Zone settings --------------------------------------------------------

void OverrideStallMillis(int64_t milliseconds) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  // Any negative value removes the override, while 0 is kept as a real setting.
  Shared().stallMillis = milliseconds >= 0 ? std::optional<int64_t>(milliseconds) : std::nullopt;
}

// Whole seconds from the environment; anything else there is not a time,
// and the default holds.
int64_t StallMillis() {
  {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    if (Shared().stallMillis) {
      return *Shared().stallMillis;
    }
  }
  const std::string text = FromEnvironment(ISIS_ENV_STALL);
  char *end = nullptr;
  const long long seconds = std::strtoll(text.c_str(), &end, 10);
  // strtoll stops at the first character it cannot use, so "12s" leaves end at the "s" and is
  // refused. The empty text needs its own test, as end would point at its terminator.
  const bool number = !text.empty() && end != nullptr && *end == '\0';
  // INT32_MAX / 1000 is 2147483, so the largest result, 2147483000, still fits 32 bits. "30" gives
  // 30000, and a number too large for strtoll comes back as its maximum and fails this range.
  if (number && seconds >= 0 && seconds <= INT32_MAX / 1000) {
    return seconds * 1000;
  }
  return int64_t(ISIS_DEFAULT_STALL_SECONDS) * 1000;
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
  // The address is looked up before anything is read through it, so a handle that is no longer
  // live is refused without touching its memory.
  if (handle == nullptr || Shared().drivers.count(handle) == 0) {
    return nullptr;
  }
  auto *driver = static_cast<DriverInstance *>(const_cast<void *>(handle));
  // Counted under the same lock as the lookup, so the driver cannot be condemned between being
  // found and being pinned.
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
  // An element without a driver gives null, the same answer as an unknown element handle.
  if (driver != nullptr) {
    ++driver->pins;
  }
  return driver;
}

ElementInstance *PinAttachedElement(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  // The driver is read without a lookup, so the caller must already be keeping it alive, for
  // instance with a pin.
  ElementInstance *element = driver->element;
  if (element != nullptr) {
    ++element->pins;
  }
  return element;
}

bool UnpinDriver(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  // True once the last pin goes on a condemned driver. With two pins after condemnation, the first
  // call leaves 1 and answers false, the second leaves 0 and answers true. Nothing is deleted
  // here.
  return --driver->pins == 0 && driver->condemned;
}

bool UnpinElement(ElementInstance *element) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  return --element->pins == 0 && element->condemned;
}

bool CondemnDriver(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  // Of several callers condemning the same driver, only the first gets true.
  if (driver->condemned.load()) {
    return false;
  }
  driver->condemned.store(true);
  // Driver and element point at each other, so both sides are cleared together; otherwise the
  // element would keep a pointer to a driver on its way out.
  if (driver->element != nullptr) {
    driver->element->driver = nullptr;
    driver->element = nullptr;
  }
  // From here PinDriver refuses the handle, while pins taken earlier still count until UnpinDriver
  // releases them.
  Shared().drivers.erase(driver);
  return true;
}

bool CondemnElement(ElementInstance *element) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (element->condemned.load()) {
    return false;
  }
  element->condemned.store(true);
  // Mirrors CondemnDriver: the driver stays live but has no element until Attach gives it another.
  if (element->driver != nullptr) {
    element->driver->element = nullptr;
    element->driver = nullptr;
  }
  Shared().elements.erase(element);
  return true;
}

// Asked at every step of a zone: no lock. A pipe is condemned once and for
// good, and its pinned instance stays valid while it is asked.
bool IsCondemned(const DriverInstance *driver) { return driver->condemned.load(); }

bool IsCondemned(const ElementInstance *element) { return element->condemned.load(); }

bool Attach(DriverInstance *driver, const void *elementHandle) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  // Both checks come before any link changes, so a refused call leaves the existing pairs as they
  // were.
  if (driver->condemned ||
      (elementHandle != nullptr && Shared().elements.count(elementHandle) == 0)) {
    return false;
  }
  // The driver's old element is released first. With a null handle this is all that happens, which
  // makes a null attach a detach.
  if (driver->element != nullptr) {
    driver->element->driver = nullptr;
    driver->element = nullptr;
  }
  if (elementHandle != nullptr) {
    auto *element = static_cast<ElementInstance *>(const_cast<void *>(elementHandle));
    // An element moves away from the driver that had it. With D1-E1 and D2-E2 linked, attaching E2
    // to D1 leaves E1 and D2 unlinked and D1-E2 as the only pair.
    if (element->driver != nullptr) {
      element->driver->element = nullptr;
    }
    element->driver = driver;
    // A new attachment makes the next TakeTagQuery answer true again.
    element->tagsQueried = false;
    driver->element = element;
  }
  return true;
}

bool TakeTagQuery(ElementInstance *element) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  // Test and set happen under one lock, so only one caller per attachment is told to ask.
  const bool ask = !element->tagsQueried;
  element->tagsQueried = true;
  return ask;
}

bool EnterZone(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  // Zones do not nest on a driver. A caller that gets false must not call LeaveZone, which would
  // clear the flag of the zone still running.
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
  // Each thread takes the next number on its first call and keeps it; numbering starts at 1.
  static std::atomic<uint32_t> next{1};
  thread_local uint32_t number = next.fetch_add(1);
  return number;
}

// Atomic, so that TraceEnable can switch it without the mutex. Entries already recorded stay
// readable when it is off.
std::atomic<bool> traceOn{true};

void TraceScope::Record(int32_t kind, std::string_view target, uint32_t message, IsisParam wparam,
                        IsisParam lparam) {
  IsisTraceEntry entry{};
  entry.kind = kind;
  entry.thread = ThreadNumber();
  // Keeps the last byte for the terminator; a longer target is cut.
  const size_t length = std::min(target.size(), sizeof(entry.target) - 1);
  if (length > 0) { // an empty view may hold no storage at all
    std::memcpy(entry.target, target.data(), length);
  }
  entry.target[length] = '\0';
  entry.message = message;
  entry.wparam = wparam;
  entry.lparam = lparam;
  std::lock_guard<std::mutex> lock(Shared().mutex);
  State &state = Shared();
  // A full trace refuses new entries instead of dropping old ones, so indexes already handed out
  // stay correct. On this path index_ and generation_ are left unchanged.
  if (!traceOn.load() || state.trace.size() >= ISIS_TRACE_LIMIT) {
    return;
  }
  index_ = static_cast<int64_t>(state.trace.size());
  generation_ = state.traceGeneration;
  state.trace.push_back(entry);
}

int32_t TraceScope::Finish(int32_t result) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  State &state = Shared();
  // If an entry was recorded at index 3 and the trace was then cleared and refilled, index 3
  // belongs to another call. The generation no longer matches, so that entry is left alone.
  if (index_ >= 0 && generation_ == state.traceGeneration &&
      static_cast<size_t>(index_) < state.trace.size()) {
    state.trace[static_cast<size_t>(index_)].result = result;
  }
  // Handed back unchanged, whether or not it was recorded, so a caller can return through Finish.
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

void TraceEnable(bool on) { traceOn.store(on); }

// ---- Per-thread load error -------------------------------------------------

void SetLoadError(const std::string &text) {
  // The text is passed as an argument, so percent signs in it are not read as formats. Anything
  // beyond 511 characters is cut.
  snprintf(threadLoadError, sizeof(threadLoadError), "%s", text.c_str());
}
std::string LoadError() { return threadLoadError; }

void SetStoreError(const std::string &text) {
  snprintf(threadStoreError, sizeof(threadStoreError), "%s", text.c_str());
}
std::string StoreError() { return threadStoreError; }

void SetZoneError(const std::string &text) {
  snprintf(threadZoneError, sizeof(threadZoneError), "%s", text.c_str());
}
std::string ZoneError() { return threadZoneError; }

bool CopyText(const std::string &text, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) {
    return false;
  }
  // A text with a NUL inside is refused too, because a C caller would see it end early.
  if (text.size() >= size || text.find('\0') != std::string::npos) {
    buffer[0] = '\0';
    return false;
  }
  // The extra byte is the terminator, so a buffer of 8 takes at most 7 characters.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

} // namespace isis_toolkit
