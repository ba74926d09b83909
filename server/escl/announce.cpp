#include "announce.h"

#include <cstdio>

#if ESCL_HAVE_AVAHI
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#endif

#if ESCL_HAVE_AVAHI
// ThreadSanitizer: libdbus, under Avahi's client library, takes two locks of
// its own in one order as the client connects and in the other as it is
// freed; the cycle is inside libdbus, whose locking is not ours to change.
// The sanitizer runtime finds this by its dynamic symbol.
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions() {
  return "deadlock:libdbus-1.so\n";
}
#endif

namespace escl {

#if ESCL_HAVE_AVAHI

struct Announcer::Impl {
  std::vector<Announced> scanners;
  uint16_t port = 0;
  AvahiThreadedPoll *poll = nullptr;
  AvahiClient *client = nullptr;
  AvahiEntryGroup *group = nullptr;

  // Runs on Avahi's thread whenever the daemon's state changes.
  static void OnClient(AvahiClient *client, AvahiClientState state, void *user) {
    Impl &impl = *static_cast<Impl *>(user);
    if (state == AVAHI_CLIENT_S_RUNNING && impl.group == nullptr) {
      impl.group = avahi_entry_group_new(client, nullptr, nullptr);
      if (impl.group == nullptr) {
        return;
      }
      for (const Announced &scanner : impl.scanners) {
        AvahiStringList *txt = avahi_string_list_new(
            "txtvers=1", ("ty=" + scanner.name).c_str(), ("rs=" + scanner.path).c_str(),
            "vers=2.63", ("UUID=" + scanner.uuid).c_str(), ("pdl=" + scanner.formats).c_str(),
            ("cs=" + scanner.colours).c_str(), ("is=" + scanner.sources).c_str(), "duplex=F",
            nullptr);
        const int added = avahi_entry_group_add_service_strlst(
            impl.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
            scanner.name.c_str(), "_uscan._tcp", nullptr, nullptr, impl.port, txt);
        avahi_string_list_free(txt);
        if (added < 0) {
          std::fprintf(stderr, "escl: %s not announced: %s\n", scanner.name.c_str(),
                       avahi_strerror(added));
        }
      }
      avahi_entry_group_commit(impl.group);
    } else if (state == AVAHI_CLIENT_FAILURE) {
      std::fprintf(stderr, "escl: the announcement stopped: %s\n",
                   avahi_strerror(avahi_client_errno(client)));
    }
  }
};

std::string Announcer::Start(const std::vector<Announced> &scanners, uint16_t port) {
  impl_ = std::make_unique<Impl>();
  impl_->scanners = scanners;
  impl_->port = port;
  impl_->poll = avahi_threaded_poll_new();
  if (impl_->poll == nullptr) {
    return "no memory for the announcement";
  }
  int error = 0;
  impl_->client = avahi_client_new(avahi_threaded_poll_get(impl_->poll), AvahiClientFlags(0),
                                   &Impl::OnClient, impl_.get(), &error);
  if (impl_->client == nullptr) {
    return std::string("the Avahi daemon does not answer: ") + avahi_strerror(error);
  }
  if (avahi_threaded_poll_start(impl_->poll) < 0) {
    return "the announcement's thread did not start";
  }
  return "";
}

Announcer::~Announcer() {
  if (impl_ == nullptr || impl_->poll == nullptr) {
    return;
  }
  avahi_threaded_poll_stop(impl_->poll);
  if (impl_->client != nullptr) {
    avahi_client_free(impl_->client); // frees the entry group too
  }
  avahi_threaded_poll_free(impl_->poll);
}

#else

struct Announcer::Impl {};

std::string Announcer::Start(const std::vector<Announced> &, uint16_t) {
  return "this build has no Avahi client library";
}

Announcer::~Announcer() = default;

#endif

Announcer::Announcer() = default;

} // namespace escl
