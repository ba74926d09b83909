// Internal: where the last directory of each file this library added a page
// to is, remembered while the file is exactly as this library left it, so
// that adding a page does not walk the file's directories again.
#ifndef IMAGING_FILE_PAGE_FILE_LAST_DIRECTORY_H
#define IMAGING_FILE_PAGE_FILE_LAST_DIRECTORY_H

#include <stdint.h>

#include <string>
#include <vector>

#include "file_system.h"

// The last directory this library left in the file name, when the file (now
// as it stands) is still as it was left: its offset into lastDirectory and
// the header's link to it, as the file writes it, into firstLink. Both are
// left as they are otherwise.
void RecallLastDirectory(const std::string &name, const FileIdentity &now, uint64_t *lastDirectory,
                         std::vector<uint8_t> *firstLink);

// Remembers where the last directory of the file name (open at fd) now is:
// one hop from lastBefore, the last one before the page, when that was
// remembered (non-zero), else the whole walk.
void RememberLastDirectory(const std::string &name, int fd, uint64_t lastBefore);

#endif
