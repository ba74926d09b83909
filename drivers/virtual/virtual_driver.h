// The virtual scanner as a driver of our ISIS toolkit: one instance per
// loaded driver, made from a profile file or, without one, the built-in
// scanner. The toolkit lists profiles through ReadProfileName and talks to an
// instance through DriverProc like to any in-process driver.
#ifndef ISISACQ_DRIVERS_VIRTUAL_VIRTUAL_DRIVER_H
#define ISISACQ_DRIVERS_VIRTUAL_VIRTUAL_DRIVER_H

#include <cstdint>
#include <string>

#include "isis_toolkit.h"
#include "virtual_scanner.h"

namespace virtual_scanner {

// Where an instance comes from and where it keeps its settings.
struct DriverPlaces {
  std::string profilePath;    // empty: the built-in scanner
  std::string settingsFolder; // empty: settings are not kept
};

// The scanner name a profile file declares ("name"), or the file's stem
// when it has none, none that loads (empty, too long, with a NUL) or the
// file cannot be read (it then fails only when loaded, saying why). Reads
// the file once, and not at all when it is larger than kMaxProfileBytes.
std::string ReadProfileName(const std::string &path);

// Makes a driver instance; null with the reason in *error when the profile
// is missing, malformed or describes an impossible scanner.
void *CreateDriver(const DriverPlaces &places, std::string *error);
// Makes a driver instance of a profile already read.
void *CreateDriver(Profile profile, const std::string &settingsFolder);
void DestroyDriver(void *driver);
// Why the instance's last MSG_STORE_SETTINGS failed, naming the settings
// file and the system's reason; empty after a success.
std::string StoreError(const void *driver);

// Message function of an instance: the pipe messages and the toolkit's
// lifecycle messages (isis_test_control.h).
int32_t ISIS_CALL DriverProc(void *driver, uint32_t message, IsisParam wparam, IsisParam lparam);

} // namespace virtual_scanner

#endif
