// The reasons the file system calls give, the same on every platform.
#include <string.h>

#include "file_system.h"

std::string FileSystemReason(int error) {
  if (error == ELOOP) {
    return "it is a symbolic link, which is never followed";
  }
  if (error == kNotRegularFile) {
    return "it is not a regular file";
  }
  const char *text = strerror(error);
  return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}
