// Driver modules: every file of a module folder with the platform's library
// suffix that exports the entry point. A file that does not load or
// has no entry point is passed over; it offers no scanners.
#include "driver_modules.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>

#include "driver_library.h"

namespace isis_toolkit {
namespace {

struct LoadedModule {
  void *library = nullptr;
  const IsisDriverModule *table = nullptr; // null: not a usable module
};

struct Modules {
  std::mutex mutex; // held while a module lists its scanners: listing is serialised
  std::map<std::string, LoadedModule> byPath;
  std::vector<std::string> loadOrder; // unloaded in reverse
  std::string listedKey;              // the folders and places of the last listing
  std::vector<ModuleScanner> listing;

  // Calls each module's exit hook, then unloads it, when the toolkit is
  // unloaded (or the process ends).
  ~Modules() {
    for (auto path = loadOrder.rbegin(); path != loadOrder.rend(); ++path) {
      LoadedModule &module = byPath[*path];
      if (module.table != nullptr && module.table->exitModule != nullptr) {
        module.table->exitModule();
      }
      if (module.library != nullptr) {
        CloseDriverLibrary(module.library);
      }
    }
  }
};

Modules modules;

// The entry point under its plain name, or as a 32-bit Windows compiler
// decorates a stdcall function of one argument.
IsisDriverModuleEntryProc FindEntry(void *library) {
  void *entry = DriverLibrarySymbol(library, ISIS_DRIVER_MODULE_ENTRY_NAME);
  if (entry == nullptr) {
    entry = DriverLibrarySymbol(library, ISIS_DRIVER_MODULE_ENTRY_NAME "@4");
  }
  return reinterpret_cast<IsisDriverModuleEntryProc>(entry);
}

const IsisDriverModule *Load(const std::string &path) { // modules.mutex is held
  auto found = modules.byPath.find(path);
  if (found != modules.byPath.end()) {
    return found->second.table;
  }
  LoadedModule module;
  std::string error;
  module.library = OpenDriverLibrary(path, &error);
  if (module.library != nullptr) {
    IsisDriverModuleEntryProc entry = FindEntry(module.library);
    const IsisDriverModule *table = entry != nullptr ? entry(ISIS_DRIVER_MODULE_VERSION) : nullptr;
    if (table != nullptr && table->version == ISIS_DRIVER_MODULE_VERSION &&
        table->listScanners != nullptr && table->openScanner != nullptr) {
      module.table = table;
    } else {
      CloseDriverLibrary(module.library);
      module.library = nullptr;
    }
  }
  modules.byPath.emplace(path, module);
  modules.loadOrder.push_back(path);
  return module.table;
}

struct SinkContext {
  const IsisDriverModule *module;
  std::vector<ModuleScanner> *out;
};

void ISIS_CALL Collect(void *context, const char *scannerName, int32_t kind, const char *details) {
  auto *sink = static_cast<SinkContext *>(context);
  if (scannerName == nullptr) {
    return;
  }
  const size_t length = strnlen(scannerName, 256);
  if (length == 0 || length > 255) {
    return; // no name the toolkit could load
  }
  ModuleScanner scanner;
  scanner.name.assign(scannerName, length);
  scanner.kind = kind >= ISIS_SCANNER_KIND_OTHER && kind <= ISIS_SCANNER_KIND_PROGRAM
                     ? kind
                     : ISIS_SCANNER_KIND_OTHER;
  const char *line = details != nullptr ? details : sink->module->name;
  if (line != nullptr) {
    scanner.details.assign(line, strnlen(line, ISIS_SCANNER_INFO_TEXT_SIZE - 1));
  }
  scanner.module = sink->module;
  sink->out->push_back(std::move(scanner));
}

// The regular files of folder whose names end in suffix (and are longer),
// sorted by path; none when the folder cannot be read.
std::vector<std::string> SortedFiles(const std::string &folder, const std::string &suffix) {
  std::vector<std::string> paths;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) {
    return paths;
  }
  for (const auto &entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        entry.is_regular_file(error)) {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The tables of the modules in folders, in listing order.
std::vector<const IsisDriverModule *>
TablesLocked(const std::vector<std::string> &folders) { // modules.mutex is held
  std::vector<const IsisDriverModule *> tables;
  for (const std::string &folder : folders) {
    for (const std::string &path : SortedFiles(folder, kDriverModuleSuffix)) {
      if (const IsisDriverModule *table = Load(path)) {
        tables.push_back(table);
      }
    }
  }
  return tables;
}

std::vector<ModuleScanner> ListOne(const IsisDriverModule *table, const ModulePlaces &places) {
  std::vector<ModuleScanner> scanners;
  const IsisDriverPlaces given{places.profileFolder.c_str(), places.settingsFolder.c_str()};
  SinkContext context{table, &scanners};
  table->listScanners(&given, &context, Collect);
  return scanners;
}

// What a listing depends on: the folders and the profile folder.
std::string ListingKey(const std::vector<std::string> &folders, const ModulePlaces &places) {
  std::string key = places.profileFolder;
  for (const std::string &folder : folders) {
    key += '\0' + folder;
  }
  return key;
}

} // namespace

std::vector<ModuleScanner> ListModuleScanners(const std::vector<std::string> &folders,
                                              const ModulePlaces &places) {
  std::lock_guard<std::mutex> lock(modules.mutex);
  std::vector<ModuleScanner> scanners;
  for (const IsisDriverModule *table : TablesLocked(folders)) {
    std::vector<ModuleScanner> listed = ListOne(table, places);
    scanners.insert(scanners.end(), std::make_move_iterator(listed.begin()),
                    std::make_move_iterator(listed.end()));
  }
  modules.listedKey = ListingKey(folders, places);
  modules.listing = scanners;
  return scanners;
}

std::optional<ModuleScanner> FindModuleScanner(const std::vector<std::string> &folders,
                                               const ModulePlaces &places,
                                               const std::string &name) {
  std::lock_guard<std::mutex> lock(modules.mutex);
  auto named = [&name](const ModuleScanner &scanner) { return scanner.name == name; };
  if (modules.listedKey == ListingKey(folders, places)) {
    auto found = std::find_if(modules.listing.begin(), modules.listing.end(), named);
    if (found != modules.listing.end()) {
      return *found;
    }
  }
  for (const IsisDriverModule *table : TablesLocked(folders)) {
    const std::vector<ModuleScanner> listed = ListOne(table, places);
    auto found = std::find_if(listed.begin(), listed.end(), named);
    if (found != listed.end()) {
      return *found;
    }
  }
  return std::nullopt;
}

int32_t OpenModuleScanner(const ModuleScanner &scanner, const ModulePlaces &places,
                          IsisDriverOpenRequest *request, std::string *error) {
  *request = IsisDriverOpenRequest{};
  request->scannerName = scanner.name.c_str();
  request->places = IsisDriverPlaces{places.profileFolder.c_str(), places.settingsFolder.c_str()};
  const int32_t status = scanner.module->openScanner(request);
  request->error[sizeof(request->error) - 1] = '\0';
  if (status == 0 && request->proc == nullptr) {
    *error = std::string(scanner.module->name != nullptr ? scanner.module->name : "module") +
             ": no message function";
    return DRV_DRIVER_4400;
  }
  if (status != 0) {
    error->assign(request->error);
    if (error->empty() && status != DRV_NO_SCANNER) {
      *error = "the module answered " + std::to_string(status);
    }
  }
  return status;
}

} // namespace isis_toolkit
