// The HTTP front of the scanners, with libmicrohttpd: routes /eSCL/ requests
// to the scanners, and bounds what a client may send.
#ifndef ESCL_HTTP_SERVER_H
#define ESCL_HTTP_SERVER_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scanner.h"

namespace escl {

// A client network: an address and how many of its leading bits count.
struct Network {
  int family = 0; // AF_INET or AF_INET6
  uint8_t address[16] = {};
  int bits = 0;
};

// "127.0.0.0/8", "::1", "192.168.1.0/24": false when text is not one.
bool ParseNetwork(const std::string &text, Network &network);

// A request for a path outside /eSCL/, handed to the pages served beside
// the scanners.
struct OtherRequest {
  std::string method;
  std::string url; // the path, without the query
  std::string body;
  std::function<const char *(const char *)> header;   // a request header's value, or null
  std::function<const char *(const char *)> argument; // a query argument's value, or null
};

struct OtherAnswer {
  unsigned status = 404;
  std::string type = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Answers request and returns true, or returns false for a path it does not serve.
using OtherRoutes = std::function<bool(const OtherRequest &, OtherAnswer &)>;

struct ServerSettings {
  std::string listen = "127.0.0.1:8090";    // ADDR:PORT, [ADDR6]:PORT; port 0 takes a free one
  std::vector<Network> allowed;             // empty: loopback only
  std::chrono::milliseconds pageWait{2000}; // NextDocument waits this long before 503
  unsigned connections = 64;
  unsigned connectionsPerClient = 16;
  unsigned idleTimeout = 30; // seconds a connection may stay silent
  size_t bodyLimit = 64 * 1024;
  OtherRoutes otherRoutes; // paths outside /eSCL/; none when empty
};

class HttpServer {
public:
  HttpServer(const ServerSettings &settings, std::vector<std::unique_ptr<Scanner>> &scanners);
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  // "" when listening.
  std::string Start();
  uint16_t port() const { return port_; }
  const std::string &address() const { return address_; }
  // The path of scanner index (0 ...).
  static std::string BasePath(size_t index);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  std::string address_;
};

} // namespace escl

#endif
