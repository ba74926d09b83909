// Driver modules: every file of the driver folder with the platform's
// library suffix that exports the entry point. A file that does not load or
// has no entry point is passed over; it offers no scanners.
#include "driver_modules.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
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
  std::string listedFolder;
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

void ISIS_CALL Collect(void *context, const char *scannerName) {
  auto *sink = static_cast<SinkContext *>(context);
  if (scannerName == nullptr) {
    return;
  }
  const size_t length = strnlen(scannerName, 256);
  if (length == 0 || length > 255) {
    return; // no name the toolkit could load
  }
  sink->out->push_back(ModuleScanner{std::string(scannerName, length), sink->module});
}

std::vector<ModuleScanner> ListLocked(const std::string &folder) { // modules.mutex is held
  std::vector<ModuleScanner> scanners;
  for (const std::string &path : SortedFiles(folder, kDriverModuleSuffix)) {
    if (const IsisDriverModule *table = Load(path)) {
      SinkContext context{table, &scanners};
      table->listScanners(&context, Collect);
    }
  }
  modules.listedFolder = folder;
  modules.listing = scanners;
  return scanners;
}

} // namespace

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

std::vector<ModuleScanner> ListModuleScanners(const std::string &folder) {
  std::lock_guard<std::mutex> lock(modules.mutex);
  return ListLocked(folder);
}

std::optional<ModuleScanner> FindModuleScanner(const std::string &folder, const std::string &name) {
  std::lock_guard<std::mutex> lock(modules.mutex);
  auto named = [&name](const ModuleScanner &scanner) { return scanner.name == name; };
  if (modules.listedFolder == folder) {
    auto found = std::find_if(modules.listing.begin(), modules.listing.end(), named);
    if (found != modules.listing.end()) {
      return *found;
    }
  }
  const std::vector<ModuleScanner> fresh = ListLocked(folder);
  auto found = std::find_if(fresh.begin(), fresh.end(), named);
  return found != fresh.end() ? std::optional<ModuleScanner>(*found) : std::nullopt;
}

int32_t OpenModuleScanner(const ModuleScanner &scanner, const std::string &settingsFolder,
                          IsisDriverOpenRequest *request, std::string *error) {
  *request = IsisDriverOpenRequest{};
  request->scannerName = scanner.name.c_str();
  request->settingsFolder = settingsFolder.c_str();
  const int32_t status = scanner.module->openScanner(request);
  request->error[sizeof(request->error) - 1] = '\0';
  if (status == 0 && request->proc == nullptr) {
    *error = std::string(scanner.module->name != nullptr ? scanner.module->name : "module") +
             ": no message function";
    return DRV_DRIVER_4400;
  }
  if (status != 0) {
    *error = request->error[0] != '\0' ? std::string(request->error)
                                       : "the module answered " + std::to_string(status);
  }
  return status;
}

} // namespace isis_toolkit
