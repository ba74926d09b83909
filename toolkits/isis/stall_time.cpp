// The stall time of a zone's read, under one mutex of its own.
#include "stall_time.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "isis_test_control.h"

namespace isis_toolkit {
namespace {

struct StallTime {
  std::mutex mutex;
  std::optional<int64_t> stallMillis; // unset: from the environment
};

StallTime &Shared() {
  static StallTime *stall = new StallTime; // never destroyed: zones may outlive statics
  return *stall;
}

} // namespace

void OverrideStallMillis(int64_t milliseconds) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().stallMillis = milliseconds >= 0 ? std::optional<int64_t>(milliseconds) : std::nullopt;
}

// Whole seconds from the environment; anything else there is not a time,
// and the default holds.
int64_t StallMillis() {
  {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    if (Shared().stallMillis) {
      return *Shared().stallMillis;
    }
  }
  const char *value = std::getenv(ISIS_ENV_STALL);
  const std::string text = value != nullptr ? value : "";
  char *end = nullptr;
  const long long seconds = std::strtoll(text.c_str(), &end, 10);
  const bool number = !text.empty() && end != nullptr && *end == '\0';
  if (number && seconds >= 0 && seconds <= INT32_MAX / 1000) {
    return seconds * 1000;
  }
  return int64_t(ISIS_DEFAULT_STALL_SECONDS) * 1000;
}

} // namespace isis_toolkit
