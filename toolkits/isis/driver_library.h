// Opening shared libraries, one file per platform (dlopen on POSIX,
// LoadLibrary on Windows). Kept apart from the toolkit's other headers:
// windows.h defines names that clash with the driver statuses.
#ifndef ISISACQ_TOOLKITS_ISIS_DRIVER_LIBRARY_H
#define ISISACQ_TOOLKITS_ISIS_DRIVER_LIBRARY_H

#include <string>

namespace isis_toolkit {

// How a driver module's file name ends on this platform: ".so" or ".dll".
extern const char *const kDriverModuleSuffix;

// The library at path, or null with the system's reason in *error.
void *OpenDriverLibrary(const std::string &path, std::string *error);
// The address of an exported function, or null.
void *DriverLibrarySymbol(void *library, const char *name);
void CloseDriverLibrary(void *library);

} // namespace isis_toolkit

#endif
