// isisescl: shares scanners over HTTP as eSCL scanners (see README.md).
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "announce.h"
#include "http_server.h"
#include "isisacq.h"
#include "scanner.h"
#if ESCL_HAVE_WEB
#include "web_api.h"
#endif

namespace {

void Usage(FILE *out) {
  std::fputs("Usage: isisescl [OPTION]...\n"
             "Shares scanners over HTTP as eSCL scanners: the first under /eSCL/, the n-th\n"
             "under /eSCL/n/.\n\n"
             "  -d, --scanner NAME    share scanner NAME; may be repeated (default: the\n"
             "                        current choice)\n"
             "  -L, --list            list the scanners the toolkit knows and exit\n"
             "      --listen ADDR:PORT  listen there (default 127.0.0.1:8090; port 0 takes a\n"
             "                        free port; [ADDR6]:PORT for IPv6)\n"
             "      --allow NETWORK   accept clients of NETWORK (192.168.1.0/24, ::1); may be\n"
             "                        repeated (default: loopback only)\n"
             "      --max-connections N  at most N connections at once (default 64)\n"
             "      --max-client-connections N  at most N of them from one address (default\n"
             "                        16)\n"
             "      --job-timeout S   end a job whose client is silent S seconds (default 60)\n"
             "      --page-wait MS    NextDocument waits MS milliseconds for a page before\n"
             "                        answering 503 (default 2000)\n"
             "      --no-announce     do not announce the scanners by mDNS (_uscan._tcp);\n"
             "                        a server on a loopback address never does\n"
             "      --jpeg-quality N  JPEG quality from 1 to 100 (default 90)\n"
             "      --formats LIST    offer only these of jpeg, png, pdf and tiff,\n"
             "                        comma-separated\n"
             "                        (default: every one this build writes)\n"
             "      --web-job-lifetime S  the web page's jobs and their pages go S seconds\n"
             "                        after their last use (default 1800)\n"
             "      --pdf-per-job     a PDF job's pages make one document, sent by its\n"
             "                        first NextDocument as they are scanned (default: a\n"
             "                        document a page)\n"
             "  -h, --help            print this help and exit\n\n"
             "Prints one line per scanner, 'escl: NAME at http://ADDR:PORT/PATH', then\n"
             "serves until SIGINT or SIGTERM.\n",
             out);
}

// The whole text must be a number: "12x" fails on *end and an empty text on end == text. errno is
// cleared first because strtol sets it on overflow but does not reset it. value is overwritten
// even when the result is false.
bool Number(const char *text, long low, long high, long &value) {
  char *end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

int List() {
  int32_t count = 0;
  const int32_t result = D_ISISGetScannerCount(&count);
  if (result != RC_SUCCESS) {
    std::fprintf(stderr, "isisescl: no scanner list: %s\n", D_ISISResultText(result));
    return 1;
  }
  for (int32_t index = 0; index < count; ++index) {
    char name[ISISACQ_NAME_SIZE];
    // A scanner whose entry cannot be read is skipped, and the rest are still listed.
    if (D_ISISGetScannerInfo(index, name, nullptr, nullptr) == RC_SUCCESS) {
      std::printf("%s\n", name);
    }
  }
  return 0;
}

} // namespace

// Returns 0 after help, a list or a regular stop, 1 when something fails at run time and 2 for a
// bad command line. The order of the local objects matters: they are destroyed in reverse, so
// whatever uses another one has to be declared after it.
int main(int argc, char **argv) {
  escl::ServerSettings settings;
  escl::Limits limits;
  std::vector<std::string> names;
  bool announce = true;
  // Number writes straight into this one, even for a value it refuses, but such a value ends the
  // program in the last branch of the loop.
  long webLifetime = 1800;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // An option whose value is absent or out of range matches no branch and ends in the final
    // else. That is why Number looks at argv[i + 1] and i moves on only once the value is
    // accepted.
    const bool hasValue = i + 1 < argc;
    long value = 0;
    if (option == "-h" || option == "--help") {
      Usage(stdout);
      return 0;
    } else if (option == "-L" || option == "--list") {
      // Answers at once: options after it are not read, and those before it have no effect.
      return List();
    } else if ((option == "-d" || option == "--scanner") && hasValue) {
      // The order given decides the paths: the first name gets /eSCL/, the second /eSCL/2/.
      names.push_back(argv[++i]);
    } else if (option == "--no-announce") {
      announce = false;
    } else if (option == "--listen" && hasValue) {
      settings.listen = argv[++i];
    } else if (option == "--allow" && hasValue) {
      escl::Network network;
      if (!escl::ParseNetwork(argv[++i], network)) {
        std::fprintf(stderr, "isisescl: --allow '%s' is not a network\n", argv[i]);
        return 2;
      }
      settings.allowed.push_back(network);
    } else if (option == "--max-connections" && hasValue && Number(argv[i + 1], 1, 1024, value)) {
      ++i;
      settings.connections = static_cast<unsigned>(value);
    } else if (option == "--max-client-connections" && hasValue &&
               Number(argv[i + 1], 1, 1024, value)) {
      ++i;
      settings.connectionsPerClient = static_cast<unsigned>(value);
    } else if (option == "--job-timeout" && hasValue && Number(argv[i + 1], 1, 86400, value)) {
      ++i;
      limits.jobTimeout = std::chrono::seconds(value);
    } else if (option == "--web-job-lifetime" && hasValue &&
               Number(argv[i + 1], 1, 86400 * 7, webLifetime)) {
      ++i;
    } else if (option == "--page-wait" && hasValue && Number(argv[i + 1], 0, 60000, value)) {
      ++i;
      settings.pageWait = std::chrono::milliseconds(value);
    } else if (option == "--jpeg-quality" && hasValue && Number(argv[i + 1], 1, 100, value)) {
      ++i;
      limits.jpegQuality = static_cast<int32_t>(value);
    } else if (option == "--pdf-per-job") {
      limits.pdfPerJob = true;
    } else if (option == "--formats" && hasValue) {
      // The added comma lets the loop treat the last word like the others: "jpeg,png," is cut at 4
      // and 8. An empty word, from "jpeg,,png" or an empty list, is refused as unknown.
      const std::string list = std::string(argv[++i]) + ",";
      for (size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos;
           start = comma + 1) {
        const std::string word = list.substr(start, comma - start);
        if (word == "jpeg") {
          limits.formats.push_back(escl::DocumentFormat::Jpeg);
        } else if (word == "png") {
          limits.formats.push_back(escl::DocumentFormat::Png);
        } else if (word == "pdf") {
          limits.formats.push_back(escl::DocumentFormat::Pdf);
        } else if (word == "tiff") {
          limits.formats.push_back(escl::DocumentFormat::Tiff);
        } else {
          std::fprintf(stderr, "isisescl: --formats: '%s' is not jpeg, png, pdf or tiff\n",
                       word.c_str());
          return 2;
        }
      }
    } else {
      std::fprintf(stderr, "isisescl: unknown or incomplete option '%s'\n", option.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (!D_IsISISAvailable()) {
    std::fprintf(stderr, "isisescl: %s\n", D_ISISResultText(RC_ISIS_UNAVAILABLE));
    return 1;
  }
  if (names.empty()) {
    char name[ISISACQ_NAME_SIZE] = "";
    // The buffer starts empty, so a call that succeeds without filling in a name is caught as
    // well.
    if (D_ISISSelect(nullptr, name) != RC_SUCCESS || name[0] == '\0') {
      std::fprintf(stderr, "isisescl: no current scanner: give --scanner NAME\n");
      return 1;
    }
    names.push_back(name);
  }

  // The signals are taken by sigwait below, not by whichever thread gets them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Has to come before the first thread starts, as threads inherit the mask of their creator. A
  // thread with these signals unblocked could take one, and its default action would end the
  // process without the shutdown below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a socket the client has closed then fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  // Declared before the server, which keeps a reference to it, and so destroyed after it. It is
  // filled here and not changed again.
  std::vector<std::unique_ptr<escl::Scanner>> scanners;
  for (const std::string &name : names) {
    scanners.push_back(std::make_unique<escl::Scanner>(name, limits));
    // One scanner that fails to start ends the program, so the numbering in the paths cannot shift
    // because of a scanner left out.
    const std::string problem = scanners.back()->Start();
    if (!problem.empty()) {
      std::fprintf(stderr, "isisescl: %s: %s\n", name.c_str(), problem.c_str());
      return 1;
    }
  }
#if ESCL_HAVE_WEB
  // The web page and its API, on the same server; gone before the scanners.
  web::StoreLimits webLimits;
  webLimits.lifetime = std::chrono::seconds(webLifetime);
  web::WebApi webApi(scanners, webLimits, limits.jpegQuality);
  // The server's copy of this function refers to webApi, so webApi has to be declared before the
  // server: requests may still arrive until the server's destructor has run.
  settings.otherRoutes = [&webApi](const escl::OtherRequest &request, escl::OtherAnswer &answer) {
    return webApi.Route(request, answer);
  };
#endif
  escl::HttpServer server(settings, scanners);
  const std::string problem = server.Start();
  if (!problem.empty()) {
    std::fprintf(stderr, "isisescl: %s\n", problem.c_str());
    return 1;
  }
  for (size_t i = 0; i < scanners.size(); ++i) {
    std::printf("escl: %s at http://%s:%u%s\n", scanners[i]->name().c_str(),
                server.address().c_str(), server.port(), escl::HttpServer::BasePath(i).c_str());
  }
#if ESCL_HAVE_WEB
  std::printf("web: http://%s:%u/\n", server.address().c_str(), server.port());
#endif
  // Into a pipe or a file stdout is fully buffered, and the program now waits for a signal;
  // without the flush a reader would not see the addresses until the end.
  std::fflush(stdout);

  // Clients elsewhere find the scanners by mDNS, unless only this machine
  // can reach them.
  escl::Announcer announcer;
  const std::string &address = server.address();
  const bool loopback = address.rfind("127.", 0) == 0 || address == "[::1]";
  if (announce && !loopback) {
    std::vector<escl::Announced> announced;
    for (size_t i = 0; i < scanners.size(); ++i) {
      const escl::Offer &offer = scanners[i]->offer();
      escl::Announced entry;
      entry.name = scanners[i]->name();
      const std::string path = escl::HttpServer::BasePath(i);
      // Takes off the slash at either end: "/eSCL/2/" has 8 characters, and 6 from position 1 give
      // "eSCL/2".
      entry.path = path.substr(1, path.size() - 2);
      entry.uuid = scanners[i]->uuid();
      for (escl::DocumentFormat format : offer.caps.formats) {
        // A comma goes before each word but the first, as in "image/jpeg,image/png".
        entry.formats += entry.formats.empty() ? "" : ",";
        entry.formats += escl::MimeType(format);
      }
      for (escl::ColorMode mode : offer.caps.colorModes) {
        const char *word = mode == escl::ColorMode::RGB24        ? "color"
                           : mode == escl::ColorMode::Grayscale8 ? "grayscale"
                                                                 : "binary";
        entry.colours += entry.colours.empty() ? "" : ",";
        entry.colours += word;
      }
      // The entry names a single source; a scanner with both a feeder and a platen is announced as
      // "adf".
      entry.sources = offer.hasFeeder ? "adf" : "platen";
      announced.push_back(entry);
    }
    // Not fatal: without the announcement the scanners can still be reached at the printed
    // addresses.
    const std::string why = announcer.Start(announced, server.port());
    if (!why.empty()) {
      std::fprintf(stderr, "isisescl: the scanners are not announced: %s\n", why.c_str());
    }
  }

  // Jobs whose clients went away end after their timeout.
  std::atomic<bool> stopping{false};
  std::thread janitor([&] {
    while (!stopping) {
      // A job is therefore ended up to about half a second after its timeout, and a shutdown may
      // wait as long for the join.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      for (const auto &scanner : scanners) {
        scanner->Expire(escl::Clock::now());
      }
    }
  });
  int signal = 0;
  // Blocks main until SIGINT or SIGTERM arrives; the work goes on in the other threads.
  sigwait(&signals, &signal);
  stopping = true;
  // Joined before the scanners stop, so that Expire does not run on a scanner while or after it is
  // stopped. A std::thread destroyed unjoined would also end the program through std::terminate.
  janitor.join();
  // The scanners first: a connection that waits for a page lets go, so
  // that the server's connections end.
  for (const auto &scanner : scanners) {
    scanner->Stop();
  }
  // The destructors now run in reverse: the announcement is withdrawn first, then the server
  // closes its connections, and the scanners go after both.
  return 0;
}
