// Where and why the calling thread's last file operation failed.
#include "file_errors.h"

#include <stdio.h>
#include <string.h>

#include "imaging_access.h"

namespace {

// A plain buffer: thread-local objects with destructors are run at thread
// exit in an order that some Windows toolchains get wrong.
thread_local char lastFileError[1024];

} // namespace

void SetFileError(const char *what, const std::string &name, const std::string &reason) {
  snprintf(lastFileError, sizeof(lastFileError), "%s %s: %s", what, name.c_str(), reason.c_str());
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileLastErrorText(char *buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) {
    return 0;
  }
  const int32_t length = int32_t(snprintf(buffer, size_t(size), "%s", lastFileError));
  return length < size ? length : size - 1;
}
