// The virtual scanner as a driver module of our toolkit: the built-in
// scanner, then one scanner per profile of the toolkit's profile folder (by
// file name; a name appears once, the built-in one first). Every open makes
// a fresh driver instance.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "isis_driver.h"
#include "virtual_driver.h"

namespace virtual_scanner {
namespace {

std::string Text(const char *text) { return text != nullptr ? text : ""; }

// The profile files of the folder (regular files ending in ".json"), sorted
// by path; none when the folder cannot be read.
std::vector<std::string> ProfilePaths(const std::string &folder) {
  std::vector<std::string> paths;
  const std::string suffix = ".json";
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error || folder.empty()) {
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

int32_t ISIS_CALL ListScanners(const IsisDriverPlaces *places, void *context,
                               IsisScannerSink sink) {
  try {
    std::unordered_set<std::string> known{kBuiltinScannerName};
    sink(context, kBuiltinScannerName, ISIS_SCANNER_KIND_BUILTIN, "built into the toolkit");
    for (const std::string &path : ProfilePaths(Text(places->profileFolder))) {
      const std::string name = ReadProfileName(path);
      if (known.insert(name).second) {
        sink(context, name.c_str(), ISIS_SCANNER_KIND_PROFILE, path.c_str());
      }
    }
    return static_cast<int32_t>(known.size());
  } catch (const std::exception &) {
    return DRV_NO_MEMORY;
  }
}

void Say(IsisDriverOpenRequest *request, const std::string &text) {
  std::snprintf(request->error, sizeof(request->error), "%s", text.c_str());
}

void ISIS_CALL Destroy(void *driver) { DestroyDriver(driver); }

void ISIS_CALL TellStoreError(const void *driver, char *buffer, int32_t size) {
  if (buffer != nullptr && size > 0) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", StoreError(driver).c_str());
  }
}

// The first profile of that name by file name is the one the list shows;
// the built-in name is always the built-in scanner's. Profiles after the one
// that matches are not read.
int32_t ISIS_CALL OpenScanner(IsisDriverOpenRequest *request) {
  try {
    const std::string name = Text(request->scannerName);
    DriverPlaces places{{}, Text(request->places.settingsFolder)};
    bool found = name == kBuiltinScannerName;
    if (!found) {
      for (const std::string &path : ProfilePaths(Text(request->places.profileFolder))) {
        if (ReadProfileName(path) == name) {
          places.profilePath = path;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      return DRV_NO_SCANNER; // no reason: the toolkit knows of no such scanner
    }
    std::string error;
    request->driverData = CreateDriver(places, &error);
    if (request->driverData == nullptr) {
      Say(request, error);
      return DRV_DRIVER_4400; // the profile cannot be used
    }
  } catch (const std::exception &failure) {
    Say(request, failure.what());
    return DRV_NO_MEMORY;
  }
  request->proc = DriverProc;
  request->destroy = Destroy;
  request->storeError = TellStoreError;
  return 0;
}

constexpr IsisDriverModule kModule = {ISIS_DRIVER_MODULE_VERSION, "virtual scanner", ListScanners,
                                      OpenScanner, nullptr};

} // namespace
} // namespace virtual_scanner

extern "C" ISIS_DRIVER_MODULE_EXPORT const IsisDriverModule *ISIS_CALL
IsisDriverModuleEntry(uint32_t toolkitVersion) {
  return toolkitVersion == ISIS_DRIVER_MODULE_VERSION ? &virtual_scanner::kModule : nullptr;
}
