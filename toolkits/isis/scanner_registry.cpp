// The scanner list, the registered drivers, the current choice and its
// scripts, under one mutex of their own.
#include "scanner_registry.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_set>

#include "toolkit_places.h"

namespace isis_toolkit {
namespace {

struct InProcessDriver {
  IsisDriverProc proc;
  void *data;
};

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::string, InProcessDriver>> inProcess; // registration order
  std::optional<std::string> current;                             // unset: from the environment
  std::deque<ScriptedAnswer> choiceScripts;
  std::deque<ScriptedAnswer> getNameScripts;
  // The list index 0 of ScannerNameAt made, and the folders it read; the
  // generation counts the registrations that make it stale.
  std::optional<std::vector<ListedScanner>> listing;
  std::string listingFolder;
  uint64_t listingGeneration = 0;
};

Registry &Shared() {
  static Registry *registry = new Registry; // never destroyed: drivers may outlive statics
  return *registry;
}

// A variable that is set but empty counts as unset and gives the built-in name.
std::string DefaultCurrent() {
  const char *fromEnvironment = std::getenv(ISIS_ENV_SCANNER);
  return fromEnvironment != nullptr && fromEnvironment[0] != '\0'
             ? std::string(fromEnvironment)
             : std::string(ISIS_BUILTIN_SCANNER_NAME);
}

// The folders a listing reads, as one key: another folder makes a listing
// stale.
std::string ListingPlaces() {
  std::string key = ProfileFolder();
  for (const std::string &folder : ModuleFolders()) {
    // The NUL, which no path can contain, keeps the folders apart: "a" with "bc" and "ab" with "c"
    // would otherwise give the same key.
    key += '\0' + folder;
  }
  return key;
}

// Hands out a copy, so that callers can go through the drivers and ask modules without holding the
// mutex.
std::vector<std::pair<std::string, InProcessDriver>> InProcessDrivers() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  return Shared().inProcess;
}

bool Overridden(const std::vector<std::pair<std::string, InProcessDriver>> &inProcess,
                const std::string &name) {
  return std::any_of(inProcess.begin(), inProcess.end(),
                     [&name](const auto &entry) { return entry.first == name; });
}

// Sets no module, which is how Describe tells a registered driver from a module's scanner.
ScannerEntry Registered(const std::string &name, const InProcessDriver &driver) {
  ScannerEntry entry;
  entry.scanner.name = name;
  entry.scanner.kind = ISIS_SCANNER_KIND_PROGRAM;
  entry.proc = driver.proc;
  entry.data = driver.data;
  return entry;
}

// Resetting alone is not enough: a ScannerInfoAt that is reading the modules at this moment,
// without the mutex, would store its outdated list afterwards. The new generation makes it discard
// that list.
void DropListing() { // the mutex is held
  Shared().listing.reset();
  ++Shared().listingGeneration;
}

} // namespace

// The order matters: ListScanners keeps the first scanner of a name, and the built-in folder is
// named first.
std::vector<std::string> ModuleFolders() { return {BuiltinDriverFolder(), DriverFolder()}; }

ModulePlaces CurrentModulePlaces() { return ModulePlaces{ProfileFolder(), SettingsFolder()}; }

// Module scanners come first, without those a registered driver replaces, then the registered
// drivers in their order. If the modules offer A, B, A and the program registered B, the result is
// A from the first module, then the registered B.
std::vector<ScannerEntry> ListScanners() {
  std::vector<ScannerEntry> list;
  const std::vector<std::pair<std::string, InProcessDriver>> inProcess = InProcessDrivers();
  std::unordered_set<std::string> known;
  for (ModuleScanner &scanner : ListModuleScanners(ModuleFolders(), CurrentModulePlaces())) {
    if (!Overridden(inProcess, scanner.name) && known.insert(scanner.name).second) {
      list.push_back(ScannerEntry{std::move(scanner)});
    }
  }
  for (const auto &[name, driver] : inProcess) {
    list.push_back(Registered(name, driver));
  }
  return list;
}

namespace {

// Moves the strings out of the entry, which must not be used for its name or details afterwards.
ListedScanner Describe(ScannerEntry &entry) {
  if (entry.scanner.module == nullptr) {
    return {std::move(entry.scanner.name), ISIS_SCANNER_KIND_PROGRAM, "registered by the program"};
  }
  return {std::move(entry.scanner.name), entry.scanner.kind, std::move(entry.scanner.details)};
}

} // namespace

// Goes through ScannerInfoAt, so both share one kept listing; *name is left alone when the index
// is past the end.
bool ScannerNameAt(size_t index, std::string *name) {
  ListedScanner scanner;
  if (!ScannerInfoAt(index, &scanner)) {
    return false;
  }
  *name = std::move(scanner.name);
  return true;
}

// Works in three steps: answer from the kept listing under the mutex, else build a new one with
// the mutex released, then take it again to store the result. If the generation was 4 at the start
// and a registration made it 5 meanwhile, this call still answers from its own list but does not
// keep it.
bool ScannerInfoAt(size_t index, ListedScanner *scanner) {
  const std::string folder = ListingPlaces();
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    Registry &state = Shared();
    // Index 0 skips the kept listing, and a later index without a usable one builds it as index 0
    // would.
    if (index > 0 && state.listing && state.listingFolder == folder) {
      if (index >= state.listing->size()) {
        return false;
      }
      *scanner = (*state.listing)[index];
      return true;
    }
    generation = state.listingGeneration;
  }
  std::vector<ListedScanner> names;
  for (ScannerEntry &entry : ListScanners()) {
    names.push_back(Describe(entry));
  }
  // The answer has to be taken before the list is moved into the registry below.
  const bool found = index < names.size();
  if (found) {
    *scanner = names[index];
  }
  // Kept unless a driver came or went while the folder was read.
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (Shared().listingGeneration == generation) {
    Shared().listing = std::move(names);
    Shared().listingFolder = folder;
  }
  return found;
}

// Looks at the registered drivers first, the same precedence as in ListScanners, and does not use
// the kept listing.
std::optional<ScannerEntry> FindScanner(const std::string &name) {
  const std::vector<std::pair<std::string, InProcessDriver>> inProcess = InProcessDrivers();
  for (const auto &[registered, driver] : inProcess) {
    if (registered == name) {
      return Registered(name, driver);
    }
  }
  if (std::optional<ModuleScanner> scanner =
          FindModuleScanner(ModuleFolders(), CurrentModulePlaces(), name)) {
    return ScannerEntry{std::move(*scanner)};
  }
  return std::nullopt;
}

// Registering a known name again swaps its function and data but keeps its position: after A, B, A
// the order is still A, B.
bool RegisterDriver(const std::string &name, IsisDriverProc proc, void *data) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  auto &list = Shared().inProcess;
  for (auto &entry : list) {
    if (entry.first == name) {
      entry.second = InProcessDriver{proc, data};
      DropListing();
      return true;
    }
  }
  list.emplace_back(name, InProcessDriver{proc, data});
  DropListing();
  return true;
}

// Once the driver is gone, a module's scanner of the same name shows up again in the next listing.
// An unknown name leaves the kept listing valid.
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

// The default is worked out at the first call and stored, so a later change of the environment
// variable has no effect until ResetCurrentScanner.
std::string CurrentScanner() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (!Shared().current) {
    Shared().current = DefaultCurrent();
  }
  return *Shared().current;
}

// The name is not checked against the list; whether it resolves shows only in FindScanner.
void SetCurrentScanner(const std::string &name) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().current = name;
}

// Merely forgets the choice; the environment is read at the next CurrentScanner.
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

namespace {

// Takes the mutex itself, so it must not be called with it held. The queue has to be one of the
// registry's, and answers leave it in the order they were pushed.
std::optional<ScriptedAnswer> PopFrom(std::deque<ScriptedAnswer> &queue) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (queue.empty()) {
    return std::nullopt;
  }
  ScriptedAnswer answer = queue.front();
  queue.pop_front();
  return answer;
}

} // namespace

std::optional<ScriptedAnswer> PopChoiceScript() { return PopFrom(Shared().choiceScripts); }
std::optional<ScriptedAnswer> PopGetNameScript() { return PopFrom(Shared().getNameScripts); }

// Empties both queues under one lock, so no push or pop falls between them; the current scanner
// stays.
void ClearScripts() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().choiceScripts.clear();
  Shared().getNameScripts.clear();
}

} // namespace isis_toolkit
