// The toolkit's folders: scanner profiles, stored settings, driver modules
// and its own modules. Each is a test control's override, else its
// environment variable, else a default (isis_test_control.h).
#ifndef ISISACQ_TOOLKITS_ISIS_TOOLKIT_PLACES_H
#define ISISACQ_TOOLKITS_ISIS_TOOLKIT_PLACES_H

#include <string>

namespace isis_toolkit {

// Null goes back to the environment variable or the default.
void OverrideProfileFolder(const char *folder);
void OverrideSettingsFolder(const char *folder);
void OverrideDriverFolder(const char *folder);
std::string ProfileFolder();
std::string SettingsFolder();
std::string DriverFolder();
// The toolkit's own modules (the virtual scanner): "builtin-drivers" beside
// PIXDFLTN.DLL, whatever the driver folder.
std::string BuiltinDriverFolder();

} // namespace isis_toolkit

#endif
