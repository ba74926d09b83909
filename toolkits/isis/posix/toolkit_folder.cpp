// The folder of PIXDFLTN.DLL on POSIX: the shared object holding this code;
// the user's configuration folder after the XDG base directory rules.
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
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

std::string UserConfigFolder() {
  // A relative XDG_CONFIG_HOME is to be ignored.
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    return xdg;
  }
  std::string home;
  if (const char *fromEnvironment = std::getenv("HOME");
      fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
    home = fromEnvironment;
  } else {
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  return home.empty() ? std::string() : (std::filesystem::path(home) / ".config").string();
}

} // namespace isis_toolkit
