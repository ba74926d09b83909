// The folder of PIXDFLTN.DLL on Windows: the module holding this code; the
// user's configuration folder: %APPDATA%, the roaming application data.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "toolkit_folder.h"

namespace isis_toolkit {

std::string ToolkitFolder() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&ToolkitFolder), &module)) {
    return {};
  }
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return {};
  }
  std::string folder(path, length);
  size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::string UserConfigFolder() {
  const char *appData = std::getenv("APPDATA");
  return appData != nullptr ? std::string(appData) : std::string();
}

} // namespace isis_toolkit
