// Temporary files and folders under names nobody can guess first: a file is
// written under a temporary name beside the name it is for and given that
// name once it is whole, so that the name never leads to half a file, and no
// other user can make the temporary's name in its place beforehand.
#ifndef IMAGING_FILE_SYSTEM_TEMPORARY_FILES_H
#define IMAGING_FILE_SYSTEM_TEMPORARY_FILES_H

#include <string>

// ".<name>.<process>.<n>.part" beside name, n a random number; the name's
// own part is cut as far as the system's limits on a name and a path need,
// and where even that does not fit (a name that just fits, in a deep
// folder) a shorter form is used.
std::string TemporaryName(const std::string &name);

// Creates a new file under a TemporaryName of name (OpenNewFile). 0, or the
// system's error number.
int CreateTemporaryBeside(const std::string &name, int *fd, std::string *temporary);

// Creates a new private folder "<parent><stem>.<n>", n a random number
// (parent ends with a separator, or is empty for the current folder). 0, or
// the system's error number.
int CreatePrivateFolderIn(const std::string &parent, const std::string &stem, std::string *folder);

#endif
