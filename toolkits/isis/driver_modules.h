// Scanner drivers from modules in the driver folder (isis_driver_module.h):
// loading the modules, listing their scanners and opening one. Each module
// is loaded once per process, and unloaded at toolkit unload after its exit
// hook.
#ifndef ISISACQ_TOOLKITS_ISIS_DRIVER_MODULES_H
#define ISISACQ_TOOLKITS_ISIS_DRIVER_MODULES_H

#include <optional>
#include <string>
#include <vector>

#include "isis_driver_module.h"

namespace isis_toolkit {

struct ModuleScanner {
  std::string name;
  const IsisDriverModule *module = nullptr;
};

// The regular files of folder whose names end in suffix (and are longer),
// sorted by path; none when the folder cannot be read.
std::vector<std::string> SortedFiles(const std::string &folder, const std::string &suffix);

// The scanners of the modules in folder, by module file name and then in
// each module's order: loads the modules not loaded yet and asks each one
// once. The answer is kept for FindModuleScanner.
std::vector<ModuleScanner> ListModuleScanners(const std::string &folder);
// The module scanner of that name: from the last listing of folder when it
// holds the name, else from a fresh listing.
std::optional<ModuleScanner> FindModuleScanner(const std::string &folder, const std::string &name);
// Opens scanner: the module's answer (0 with request's proc, data and
// destroy filled in), and on failure the reason in *error.
int32_t OpenModuleScanner(const ModuleScanner &scanner, const std::string &settingsFolder,
                          IsisDriverOpenRequest *request, std::string *error);

} // namespace isis_toolkit

#endif
