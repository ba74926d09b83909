// Internal: the calling thread's last failed file operation, as one line
// naming the file and the reason, for FileLastErrorText.
#ifndef IMAGING_FILE_FILE_ERRORS_H
#define IMAGING_FILE_FILE_ERRORS_H

#include <string>

// Records "<what> <name>: <reason>" as the thread's last failure.
void SetFileError(const char *what, const std::string &name, const std::string &reason);

#endif
