/*
 * Judges a request by its header text alone, with no name lookup. HostAllowed reduces the Host
 * header to a lower-case name and compares it; SameOrigin returns the reason for a refusal, which
 * the caller can show.
 */
#include "request_checks.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace web {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// host:port, [v6]:port or host: the host part.
std::string HostPart(const std::string &host) {
  // Brackets stay on, marking the name as IPv6 for HostAllowed: "[::1]:8080" gives "[::1]". An
  // unclosed bracket gives "", which matches nothing.
  if (!host.empty() && host.front() == '[') {
    const size_t end = host.find(']');
    return end == std::string::npos ? "" : host.substr(0, end + 1);
  }
  return host.substr(0, host.find(':'));
}

} // namespace

bool PlainSegment(const std::string &segment, const char *allowed, size_t most) {
  return !segment.empty() && segment.size() <= most &&
         segment.find_first_not_of(allowed) == std::string::npos;
}

bool HostAllowed(const char *host, const std::string &machineName) {
  if (host == nullptr) {
    return false;
  }
  const std::string name = Lower(HostPart(host));
  unsigned char address[16];
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    return inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), address) == 1;
  }
  if (inet_pton(AF_INET, name.c_str(), address) == 1 || name == "localhost") {
    return true;
  }
  const std::string machine = Lower(machineName);
  // With an empty machine name only addresses and localhost pass.
  return !machine.empty() && (name == machine || name == machine + ".local");
}

std::string SameOrigin(const escl::OtherRequest &request) {
  const char *site = request.header("Sec-Fetch-Site");
  if (site != nullptr && std::strcmp(site, "same-origin") != 0 && std::strcmp(site, "none") != 0) {
    return std::string("a request from another site (Sec-Fetch-Site: ") + site + ")";
  }
  const char *origin = request.header("Origin");
  const char *host = request.header("Host");
  if (origin != nullptr &&
      (host == nullptr || std::string(origin) != std::string("http://") + host)) {
    return std::string("a request from another origin (") + origin + ")";
  }
  return "";
}

} // namespace web
