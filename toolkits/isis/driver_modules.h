// Scanner drivers from driver modules (isis_driver.h): loading the modules
// of a list of folders, listing their scanners and opening one. Each module
// is loaded once per process, and unloaded at toolkit unload after its exit
// hook.
#ifndef ISISACQ_TOOLKITS_ISIS_DRIVER_MODULES_H
#define ISISACQ_TOOLKITS_ISIS_DRIVER_MODULES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "isis_driver.h"

namespace isis_toolkit {

// The folders a module is given, owned.
struct ModulePlaces {
  std::string profileFolder;
  std::string settingsFolder;
};

struct ModuleScanner {
  std::string name;
  int32_t kind = ISIS_SCANNER_KIND_MODULE;
  std::string details;
  const IsisDriverModule *module = nullptr;
};

// The scanners of the modules in folders, folder by folder, by module file
// name and then in each module's order: loads the modules not loaded yet
// and asks each one once. The answer is kept for FindModuleScanner.
std::vector<ModuleScanner> ListModuleScanners(const std::vector<std::string> &folders,
                                              const ModulePlaces &places);
// The module scanner of that name: from the last listing of the same
// folders and places when it holds the name, else by asking the modules in
// order, none after the first that lists it.
std::optional<ModuleScanner> FindModuleScanner(const std::vector<std::string> &folders,
                                               const ModulePlaces &places, const std::string &name);
// Opens scanner: the module's answer (0 with request's proc, data and
// destroy filled in), and on failure the reason in *error (empty when the
// module gave none).
int32_t OpenModuleScanner(const ModuleScanner &scanner, const ModulePlaces &places,
                          IsisDriverOpenRequest *request, std::string *error);

} // namespace isis_toolkit

#endif
