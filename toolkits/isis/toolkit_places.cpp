// The toolkit's folders, under one mutex of their own.
#include "toolkit_places.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "isis_test_control.h"
#include "toolkit_folder.h"

namespace isis_toolkit {
namespace {

struct Places {
  std::mutex mutex;
  std::optional<std::string> profileFolder; // unset: from the environment
  std::optional<std::string> settingsFolder;
  std::optional<std::string> driverFolder;
};

Places &Shared() {
  static Places *places = new Places; // never destroyed: drivers may outlive statics
  return *places;
}

std::string FromEnvironment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string JoinFolder(const std::string &base, const char *leaf) {
  if (base.empty()) {
    return leaf;
  }
  return (std::filesystem::path(base) / leaf).string();
}

// A folder of the toolkit: the override, else the environment variable,
// else leaf beside PIXDFLTN.DLL, as in the build and on Windows. An
// installation may keep the folder elsewhere (profiles are data, not
// libraries): installed, given relative to PIXDFLTN.DLL's folder, is taken
// when leaf is not beside it.
std::string ToolkitPlace(std::optional<std::string> Places::*override, const char *variable,
                         const char *leaf, const char *installed) {
  {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    if (Shared().*override) {
      return *(Shared().*override);
    }
  }
  std::string fromEnvironment = FromEnvironment(variable);
  if (!fromEnvironment.empty()) {
    return fromEnvironment;
  }
  const std::string toolkit = ToolkitFolder();
  std::string beside = JoinFolder(toolkit, leaf);
  std::error_code error;
  if (installed[0] == '\0' || toolkit.empty() || std::filesystem::is_directory(beside, error)) {
    return beside;
  }
  // Relative to the folder's real path: the toolkit may have been loaded
  // through a link (/lib is /usr/lib on Debian), and ".." leaves the link.
  std::filesystem::path real = std::filesystem::canonical(toolkit, error);
  return ((error ? std::filesystem::path(toolkit) : real) / installed).lexically_normal().string();
}

} // namespace

void OverrideProfileFolder(const char *folder) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().profileFolder = folder != nullptr ? std::optional<std::string>(folder) : std::nullopt;
}

void OverrideSettingsFolder(const char *folder) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().settingsFolder = folder != nullptr ? std::optional<std::string>(folder) : std::nullopt;
}

void OverrideDriverFolder(const char *folder) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().driverFolder = folder != nullptr ? std::optional<std::string>(folder) : std::nullopt;
}

// Where an installation keeps the profiles, relative to PIXDFLTN.DLL's
// folder; empty: only beside it.
#ifndef ISIS_TOOLKIT_INSTALLED_PROFILES
#define ISIS_TOOLKIT_INSTALLED_PROFILES ""
#endif

std::string BuiltinDriverFolder() { return JoinFolder(ToolkitFolder(), ISIS_BUILTIN_DRIVERS_LEAF); }

std::string DriverFolder() {
  return ToolkitPlace(&Places::driverFolder, ISIS_ENV_DRIVERS, "drivers", "");
}

std::string ProfileFolder() {
  return ToolkitPlace(&Places::profileFolder, ISIS_ENV_PROFILES, "scanners",
                      ISIS_TOOLKIT_INSTALLED_PROFILES);
}

// The user's own folder, not the toolkit's: an installed toolkit's folder
// is not writable for an ordinary user.
std::string SettingsFolder() {
  {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    if (Shared().settingsFolder) {
      return *Shared().settingsFolder;
    }
  }
  std::string fromEnvironment = FromEnvironment(ISIS_ENV_SETTINGS);
  if (!fromEnvironment.empty()) {
    return fromEnvironment;
  }
  const std::string config = UserConfigFolder();
  if (config.empty()) {
    return {};
  }
  return (std::filesystem::path(config) / "isisacq" / "scanner-settings").string();
}

} // namespace isis_toolkit
