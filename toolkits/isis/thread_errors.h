// Why the calling thread's last load, store or zone went wrong, as the test
// controls IsisLastLoadError, IsisLastStoreError and IsisLastZoneError
// answer it; and the bounded copy every text answer of the toolkit uses.
#ifndef ISISACQ_TOOLKITS_ISIS_THREAD_ERRORS_H
#define ISISACQ_TOOLKITS_ISIS_THREAD_ERRORS_H

#include <cstddef>
#include <string>

namespace isis_toolkit {

// Why the calling thread's last PixDrvLoad of a scanner failed or was
// refused; empty after a success.
void SetLoadError(const std::string &text);
std::string LoadError();
// Why the calling thread's last MSG_STORE_SETTINGS to a driver failed; empty
// after one that succeeded.
void SetStoreError(const std::string &text);
std::string StoreError();
// Why the calling thread's last zone was stopped by the toolkit; empty
// after any other zone.
void SetZoneError(const std::string &text);
std::string ZoneError();

// Copies text into a buffer of size bytes, NUL-terminated; false when it does
// not fit (the buffer then holds an empty string).
bool CopyText(const std::string &text, char *buffer, size_t size);

} // namespace isis_toolkit

#endif
