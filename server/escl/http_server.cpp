/*
 * Runs a libmicrohttpd daemon that turns HTTP requests into calls on the scanners and their
 * results into responses. Accept filters a client by address, then Access is called several times
 * for one request: once for the headers, again for body pieces, and a last time to answer, with a
 * Request carrying the state between the calls until Completed frees it. Handle picks the scanner
 * and the action from the path, and the Send functions hand the result over. Connections run on
 * threads of their own, so Handle may run several times at once over the same Impl and scanners.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <thread>

#include <microhttpd.h>

#include "documents.h"

namespace escl {

namespace {

constexpr const char *kXml = "text/xml";

// One request's state across libmicrohttpd's calls.
struct Request {
  std::string body;
  // Set before the response is queued, so that a further call for the same request does not queue
  // a second one.
  bool answered = false;
  bool tooLarge = false;
  size_t dropped = 0; // bytes of a body too large, read and dropped
};

// A body above the limit is read on to this much more, so that the client
// gets its 413; beyond it the connection is closed.
constexpr size_t kDropLimit = 1024 * 1024;

bool Matches(const Network &network, const sockaddr *address) {
  const uint8_t *bytes = nullptr;
  if (address->sa_family == AF_INET && network.family == AF_INET) {
    bytes = reinterpret_cast<const uint8_t *>(
        &reinterpret_cast<const sockaddr_in *>(address)->sin_addr);
  } else if (address->sa_family == AF_INET6 && network.family == AF_INET6) {
    bytes = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr.s6_addr;
  } else {
    return false;
  }
  for (int bit = 0; bit < network.bits; ++bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
    if ((bytes[bit / 8] & mask) != (network.address[bit / 8] & mask)) {
      return false;
    }
  }
  return true;
}

// A Host header that is a plain host name or address with a port.
bool PlainHost(const char *host) {
  const size_t length = std::strlen(host);
  return length > 0 && length < 256 &&
         std::strspn(host, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
             length;
}

} // namespace

bool ParseNetwork(const std::string &text, Network &network) {
  const size_t slash = text.find('/');
  const std::string address = text.substr(0, slash);
  network = Network{};
  int most = 0;
  if (inet_pton(AF_INET, address.c_str(), network.address) == 1) {
    network.family = AF_INET;
    most = 32;
  } else if (inet_pton(AF_INET6, address.c_str(), network.address) == 1) {
    network.family = AF_INET6;
    most = 128;
  } else {
    return false;
  }
  network.bits = most;
  if (slash != std::string::npos) {
    const std::string bits = text.substr(slash + 1);
    // At most three digits reach std::stoi, which therefore cannot throw or overflow; "/33" on an
    // IPv4 address is refused by the comparison with most.
    if (bits.empty() || bits.size() > 3 ||
        bits.find_first_not_of("0123456789") != std::string::npos || std::stoi(bits) > most) {
      return false;
    }
    network.bits = std::stoi(bits);
  }
  return true;
}

struct HttpServer::Impl {
  ServerSettings settings;
  // A reference to the caller's vector: it has to outlive the server and must not change while the
  // daemon runs, since connection threads index it without a lock.
  std::vector<std::unique_ptr<Scanner>> &scanners;
  MHD_Daemon *daemon = nullptr;
  std::string hostPort; // for Location when the client gives no usable Host

  // Plain answers.
  MHD_Result Send(MHD_Connection *connection, unsigned status, const std::string &body,
                  const char *type, const char *location = nullptr) {
    // The library copies the body here, so callers may pass temporaries. SendDocument and
    // HandleOther hand over a heap object instead and save that copy for large bodies.
    MHD_Response *response = MHD_create_response_from_buffer(
        body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
      return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    if (location != nullptr) {
      MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, location);
    }
    const MHD_Result result = MHD_queue_response(connection, status, response);
    // Drops only this function's reference; a queued response stays alive until the library has
    // sent it.
    MHD_destroy_response(response);
    return result;
  }

  MHD_Result Error(MHD_Connection *connection, unsigned status, const std::string &why) {
    return Send(connection, status, why + "\n", "text/plain; charset=utf-8");
  }

  // A document still being written goes out chunked as its bytes come.
  MHD_Result SendStream(MHD_Connection *connection, Document &document) {
    using Reader = std::function<long(uint8_t *, size_t)>;
    // The reader outlives this call, because the library pulls from it after Handle has returned.
    // The response's free callback deletes it; when no response could be created, that falls to
    // the branch below.
    auto *reader = new Reader(std::move(document.stream));
    MHD_Response *response = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 64 * 1024,
        [](void *cls, uint64_t, char *buffer, size_t size) -> ssize_t {
          const long got = (*static_cast<Reader *>(cls))(reinterpret_cast<uint8_t *>(buffer), size);
          // Above 0 is a count of bytes, 0 the regular end, and below 0 a failure. The failure
          // closes the connection without the final chunk, so the client can tell a broken
          // document from a complete one.
          return got > 0    ? static_cast<ssize_t>(got)
                 : got == 0 ? MHD_CONTENT_READER_END_OF_STREAM
                            : MHD_CONTENT_READER_END_WITH_ERROR;
        },
        reader, [](void *cls) { delete static_cast<Reader *>(cls); });
    if (response == nullptr) {
      delete reader;
      return MHD_NO;
    }
    return QueueDocument(connection, response, document.format);
  }

  MHD_Result QueueDocument(MHD_Connection *connection, MHD_Response *response,
                           DocumentFormat format) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, MimeType(format));
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
  }

  MHD_Result SendDocument(MHD_Connection *connection, Document &document) {
    if (document.stream) {
      return SendStream(connection, document);
    }
    // Moved to the heap because the caller's document is gone before the library has sent the
    // bytes. From here on the free callback owns them.
    auto *bytes = new std::vector<uint8_t>(std::move(document.bytes));
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        bytes->size(), bytes->data(),
        [](void *cls) { delete static_cast<std::vector<uint8_t> *>(cls); }, bytes);
    if (response == nullptr) {
      delete bytes;
      return MHD_NO;
    }
    return QueueDocument(connection, response, document.format);
  }

  MHD_Result HandleOther(MHD_Connection *connection, const std::string &url,
                         const std::string &method, const std::string &body) {
    // The two lookups capture the connection and the strings they return belong to it, so neither
    // may be kept beyond this request.
    OtherRequest request{method, url, body,
                         [connection](const char *name) {
                           return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
                         },
                         [connection](const char *name) {
                           return MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND,
                                                              name);
                         }};
    OtherAnswer answer;
    if (!settings.otherRoutes(request, answer)) {
      return Error(connection, MHD_HTTP_NOT_FOUND, "not found");
    }
    auto *bytes = new std::string(std::move(answer.body));
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        bytes->size(), bytes->data(), [](void *cls) { delete static_cast<std::string *>(cls); },
        bytes);
    if (response == nullptr) {
      delete bytes;
      return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.type.c_str());
    for (const auto &[name, value] : answer.headers) {
      MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    const MHD_Result result = MHD_queue_response(connection, answer.status, response);
    MHD_destroy_response(response);
    return result;
  }

  MHD_Result Handle(MHD_Connection *connection, const std::string &url, const std::string &method,
                    const std::string &body) {
    // /eSCL/ is the first scanner; /eSCL/<n>/ the n-th from the second on.
    const std::string root = "/eSCL/";
    // compare with a length also copes with a url shorter than root: it is then unequal and goes
    // to the other routes.
    if (url.compare(0, root.size(), root) != 0) {
      return settings.otherRoutes ? HandleOther(connection, url, method, body)
                                  : Error(connection, MHD_HTTP_NOT_FOUND, "not found");
    }
    std::string rest = url.substr(root.size());
    size_t index = 0;
    const size_t digits = rest.find_first_not_of("0123456789");
    // For "2/ScannerStatus" digits is 1, number 2 and index 1, and rest becomes "ScannerStatus". A
    // name without leading digits leaves digits at 0 and means the first scanner. Three digits at
    // most keep std::stoul in range; a longer number stays in rest and ends as not found.
    if (digits > 0 && digits != std::string::npos && rest[digits] == '/' && digits < 4) {
      const size_t number = std::stoul(rest.substr(0, digits));
      // The first scanner has only its short path, so "1/" is refused, and so is a leading zero as
      // in "02/". That leaves one address per scanner, the one BasePath gives.
      if (number < 2 || number > scanners.size() || rest[0] == '0') {
        return Error(connection, MHD_HTTP_NOT_FOUND, "no such scanner");
      }
      index = number - 1;
      rest = rest.substr(digits + 1);
    }
    // With index 0 nothing has checked the vector, so it must hold at least one scanner.
    Scanner &scanner = *scanners[index];
    const std::string base = BasePath(index);
    const auto only = [&](const char *allowed) { return method == allowed; };

    if (rest == "ScannerCapabilities") {
      if (!only("GET")) {
        return Error(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET");
      }
      return Send(connection, MHD_HTTP_OK, CapabilitiesXml(scanner, base), kXml);
    }
    if (rest == "ScannerStatus") {
      if (!only("GET")) {
        return Error(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET");
      }
      return Send(connection, MHD_HTTP_OK, StatusXml(scanner.ReadStatus(), base), kXml);
    }
    if (rest == "ScanJobs") {
      if (!only("POST")) {
        return Error(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only POST");
      }
      // Hides the server's settings within this block. The request is checked against the
      // scanner's offer first, so a bad one gets its 400 without a job being created.
      ScanSettings settings;
      const std::string problem =
          ReadScanSettings(body.data(), body.size(), scanner.offer(), settings);
      if (!problem.empty()) {
        return Error(connection, MHD_HTTP_BAD_REQUEST, problem);
      }
      const Answer answer = scanner.CreateJob(settings);
      if (answer.status == MHD_HTTP_CONFLICT) {
        // The client learns why from the status: the feeder is empty.
        return Send(connection, MHD_HTTP_CONFLICT, StatusXml(scanner.ReadStatus(), base), kXml);
      }
      if (answer.status != MHD_HTTP_CREATED) {
        return Error(connection, answer.status, answer.text);
      }
      // The client's own Host is preferred, as it names the server in a way that client can reach;
      // the listening address may be a wildcard such as 0.0.0.0.
      const char *host =
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
      const std::string location = "http://" +
                                   (host != nullptr && PlainHost(host) ? host : hostPort) + base +
                                   "ScanJobs/" + answer.jobId;
      return Send(connection, MHD_HTTP_CREATED, "", kXml, location.c_str());
    }
    const std::string jobs = "ScanJobs/";
    if (rest.compare(0, jobs.size(), jobs) == 0) {
      std::string id = rest.substr(jobs.size());
      std::string what;
      const size_t slash = id.find('/');
      if (slash != std::string::npos) {
        what = id.substr(slash + 1);
        id = id.substr(0, slash);
      }
      // Only 32 lower-case hex digits count as an id; other text is answered here and never
      // reaches the scanner.
      if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return Error(connection, MHD_HTTP_NOT_FOUND, "no such job");
      }
      if (what == "NextDocument") {
        if (!only("GET")) {
          return Error(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET");
        }
        Document document;
        // May block this connection's thread for up to pageWait. Other clients go on meanwhile, as
        // they have threads of their own.
        const Answer answer = scanner.NextDocument(id, settings.pageWait, document);
        if (answer.status != MHD_HTTP_OK) {
          // No body: some clients read any body of this request as a page.
          return Send(connection, answer.status, "", "text/plain");
        }
        return SendDocument(connection, document);
      }
      // Reached by "ScanJobs/" and the id, with or without a slash at the end. Any other word
      // after the id falls through to the 404 below.
      if (what.empty()) {
        if (!only("DELETE")) {
          return Error(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only DELETE");
        }
        const Answer answer = scanner.Cancel(id);
        return answer.status == MHD_HTTP_OK ? Send(connection, MHD_HTTP_OK, "", kXml)
                                            : Error(connection, answer.status, answer.text);
      }
    }
    return Error(connection, MHD_HTTP_NOT_FOUND, "not found");
  }

  static MHD_Result Access(void *cls, MHD_Connection *connection, const char *url,
                           const char *method, const char *, const char *uploadData,
                           size_t *uploadSize, void **state) {
    Impl &impl = *static_cast<Impl *>(cls);
    auto *request = static_cast<Request *>(*state);
    // The first call brings only the headers. Storing a Request in *state marks that it has
    // happened, and returning MHD_YES without a response makes the library go on to the body or
    // the final call.
    if (request == nullptr) {
      const std::string verb = method;
      if (verb != "GET" && verb != "POST" && verb != "DELETE") {
        return impl.Error(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "method not allowed");
      }
      // A body announced above the limit is refused before it is read.
      const char *length =
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
      // A chunked body announces no length and passes here; the count further down holds it to the
      // same limit.
      if (length != nullptr && std::strtoull(length, nullptr, 10) > impl.settings.bodyLimit) {
        return impl.Error(connection, MHD_HTTP_CONTENT_TOO_LARGE, "the body is too large");
      }
      *state = new Request;
      return MHD_YES;
    }
    if (*uploadSize > 0) {
      // The sum is checked before appending, so body never exceeds the limit: with 65536 allowed
      // and 65000 held, a piece of 1000 switches to dropping. tooLarge then stays set, or a later
      // small piece would be taken as the start of a new body.
      if (request->tooLarge || request->body.size() + *uploadSize > impl.settings.bodyLimit) {
        request->tooLarge = true;
        request->body.clear();
        request->dropped += *uploadSize;
        *uploadSize = 0;
        return request->dropped > kDropLimit ? MHD_NO : MHD_YES;
      }
      request->body.append(uploadData, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    if (request->answered) {
      return MHD_YES;
    }
    request->answered = true;
    if (request->tooLarge) {
      return impl.Error(connection, MHD_HTTP_CONTENT_TOO_LARGE, "the body is too large");
    }
    return impl.Handle(connection, url, method, request->body);
  }

  // A request refused in its first call has left *state null, and deleting null does nothing.
  static void Completed(void *, MHD_Connection *, void **state, MHD_RequestTerminationCode) {
    delete static_cast<Request *>(*state);
    *state = nullptr;
  }

  // Runs before anything is read from the connection; MHD_NO closes it without an HTTP answer. The
  // constructor has filled in loopback when no network was given, so the list is not empty here.
  static MHD_Result Accept(void *cls, const sockaddr *address, socklen_t) {
    Impl &impl = *static_cast<Impl *>(cls);
    for (const Network &network : impl.settings.allowed) {
      if (Matches(network, address)) {
        return MHD_YES;
      }
    }
    return MHD_NO;
  }

  static void Log(void *, const char *format, va_list arguments) {
    std::fprintf(stderr, "escl: http: ");
    std::vfprintf(stderr, format, arguments);
  }
};

HttpServer::HttpServer(const ServerSettings &settings,
                       std::vector<std::unique_ptr<Scanner>> &scanners)
    : impl_(new Impl{settings, scanners, nullptr, ""}) {
  if (impl_->settings.allowed.empty()) {
    for (const char *loopback : {"127.0.0.0/8", "::1"}) {
      Network network;
      ParseNetwork(loopback, network);
      impl_->settings.allowed.push_back(network);
    }
  }
}

HttpServer::~HttpServer() {
  if (impl_->daemon != nullptr) {
    // Waits for the connection threads to end, and must come before impl_ goes, as the callbacks
    // hold its address. A thread still waiting for a page holds this up, so the scanners are to be
    // stopped first.
    MHD_stop_daemon(impl_->daemon);
  }
}

// Index 0 gives "/eSCL/" and index 1 "/eSCL/2/". Handle parses this same form, so the two have to
// change together.
std::string HttpServer::BasePath(size_t index) {
  return index == 0 ? "/eSCL/" : "/eSCL/" + std::to_string(index + 1) + "/";
}

std::string HttpServer::Start() {
  const std::string &listen = impl_->settings.listen;
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon + 1 == listen.size() || colon + 6 < listen.size() ||
      listen.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
    return "--listen '" + listen + "' is not ADDRESS:PORT";
  }
  const unsigned long port = std::stoul(listen.substr(colon + 1));
  std::string host = listen.substr(0, colon);
  if (port > 65535) {
    return "--listen: port " + std::to_string(port) + " is above 65535";
  }
  sockaddr_storage storage{};
  unsigned flags =
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
  // Only an address in brackets is taken as IPv6. "::1:8090" goes to the other branch and is
  // refused as no IPv4 address.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    auto *address = reinterpret_cast<sockaddr_in6 *>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET6, host.c_str(), &address->sin6_addr) != 1) {
      return "--listen: '" + host + "' is not an IPv6 address";
    }
    flags |= MHD_USE_IPv6;
  } else {
    auto *address = reinterpret_cast<sockaddr_in *>(&storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &address->sin_addr) != 1) {
      return "--listen: '" + host + "' is not an IPv4 address";
    }
  }
  const ServerSettings &settings = impl_->settings;
  // The port argument is 0 because MHD_OPTION_SOCK_ADDR supplies both address and port. The
  // options travel as variable arguments, so their types must be exactly what the library reads:
  // hence the cast to size_t, and the limits kept as unsigned.
  impl_->daemon = MHD_start_daemon(
      flags, 0, &Impl::Accept, impl_.get(), &Impl::Access, impl_.get(), MHD_OPTION_EXTERNAL_LOGGER,
      &Impl::Log, impl_.get(), MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr *>(&storage),
      MHD_OPTION_CONNECTION_LIMIT, settings.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      settings.connectionsPerClient, MHD_OPTION_CONNECTION_TIMEOUT, settings.idleTimeout,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(32 * 1024),
      MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_NOTIFY_COMPLETED, &Impl::Completed, impl_.get(),
      MHD_OPTION_END);
  if (impl_->daemon == nullptr) {
    return "cannot listen on " + listen;
  }
  // With port 0 the system chose one, and only the daemon knows which.
  const MHD_DaemonInfo *info = MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info != nullptr ? info->port : static_cast<uint16_t>(port);
  // Keeps the brackets of an IPv6 address, so that it can go into a URL as it is; main also
  // compares it with "[::1]".
  address_ = listen.substr(0, colon);
  impl_->hostPort = address_ + ":" + std::to_string(port_);
  return "";
}

} // namespace escl
