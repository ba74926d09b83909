// The mDNS announcement of the shared scanners (_uscan._tcp), through the
// Avahi daemon when the build has its client library and the daemon runs.
#ifndef ESCL_ANNOUNCE_H
#define ESCL_ANNOUNCE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace escl {

struct Announced {
  std::string name; // the service name: the scanner's
  std::string path; // "eSCL" or "eSCL/2", the TXT key rs
  std::string uuid;
  std::string formats; // "image/jpeg,image/png"
  std::string colours; // "color,grayscale,binary"
  std::string sources; // "platen" or "adf"
};

class Announcer {
public:
  // Announces every scanner on port; "" when the announcement is under way,
  // else why there is none (no daemon, a build without Avahi).
  std::string Start(const std::vector<Announced> &scanners, uint16_t port);
  Announcer();
  ~Announcer();
  Announcer(const Announcer &) = delete;
  Announcer &operator=(const Announcer &) = delete;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace escl

#endif
