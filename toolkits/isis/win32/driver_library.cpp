// Driver modules on Windows: LoadLibrary, with the module's folder searched
// for the DLLs it needs.
#include <windows.h>

#include "driver_library.h"

namespace isis_toolkit {

const char *const kDriverModuleSuffix = ".dll";

void *OpenDriverLibrary(const std::string &path, std::string *error) {
  HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
  }
  return reinterpret_cast<void *>(library);
}

void *DriverLibrarySymbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseDriverLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

} // namespace isis_toolkit
