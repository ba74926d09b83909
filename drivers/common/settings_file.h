// Where a driver keeps a scanner's settings: the file's name, and the store
// that replaces it whole or not at all.
#ifndef ISISACQ_DRIVERS_COMMON_SETTINGS_FILE_H
#define ISISACQ_DRIVERS_COMMON_SETTINGS_FILE_H

#include <string>

namespace driver_common {

// The settings file name a scanner uses by default: its name with letters,
// digits, ' ', '_' and '-' kept and every other byte written %XX (its hex
// value), then ".settings.json". The first letter of a name Windows keeps
// for a device (CON, NUL, COM1, ...) is written %XX too. An encoded name
// longer than 160 characters is cut there and followed by '~' and 16 hex
// digits of a hash of the whole name; on Windows, whose file names ignore
// case, so is every name with a capital letter. So the name never holds a
// separator, is never "." or "..", stays short enough for any file system,
// and two scanner names never share a file (up to the hash).
std::string SettingsFileName(const std::string &scannerName);

// Writes text as folder/file, creating the folder and its parents: created
// new beside it under a name nobody can guess (the imaging toolkit's
// file/system/ rule) and renamed into place, so that a reader never sees
// half a file, a failed store leaves none, and a link or FIFO planted in a
// shared folder is never written through or waited on. A file that already holds text is left as it
// is. False with the reason (the folder named when it cannot be made, else
// the system's reason).
bool StoreFile(const std::string &folder, const std::string &file, const std::string &text,
               std::string *reason);

} // namespace driver_common

#endif
