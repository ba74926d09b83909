// The folder of PIXDFLTN.DLL on POSIX: the shared object holding this code.
#include <dlfcn.h>

#include <filesystem>

#include "toolkit_folder.h"

namespace isis_toolkit {

std::string ToolkitFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&ToolkitFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(info.dli_fname, error);
  return error ? std::string() : path.parent_path().string();
}

} // namespace isis_toolkit
