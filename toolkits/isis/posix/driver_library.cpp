// Driver modules on POSIX: dlopen with the module's own symbols kept local,
// so that two modules never bind each other's functions.
#include <dlfcn.h>

#include "driver_library.h"

namespace isis_toolkit {

const char *const kDriverModuleSuffix = ".so";

void *OpenDriverLibrary(const std::string &path, std::string *error) {
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *reason = dlerror();
    *error = reason != nullptr ? reason : "dlopen failed";
  }
  return library;
}

void *DriverLibrarySymbol(void *library, const char *name) { return dlsym(library, name); }

void CloseDriverLibrary(void *library) { dlclose(library); }

} // namespace isis_toolkit
