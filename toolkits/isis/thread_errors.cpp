// The calling thread's account of its last load, store and zone. Plain
// buffers: thread-local objects with destructors are run at thread exit in
// an order that some Windows toolchains get wrong.
#include "thread_errors.h"

#include <cstdio>
#include <cstring>

namespace isis_toolkit {
namespace {

// A store error names a file in a folder whose path may be long.
thread_local char threadLoadError[512];
thread_local char threadStoreError[4608];
thread_local char threadZoneError[512];

} // namespace

void SetLoadError(const std::string &text) {
  snprintf(threadLoadError, sizeof(threadLoadError), "%s", text.c_str());
}
std::string LoadError() { return threadLoadError; }

void SetStoreError(const std::string &text) {
  snprintf(threadStoreError, sizeof(threadStoreError), "%s", text.c_str());
}
std::string StoreError() { return threadStoreError; }

void SetZoneError(const std::string &text) {
  snprintf(threadZoneError, sizeof(threadZoneError), "%s", text.c_str());
}
std::string ZoneError() { return threadZoneError; }

bool CopyText(const std::string &text, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) {
    return false;
  }
  if (text.size() >= size || text.find('\0') != std::string::npos) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

} // namespace isis_toolkit
