// The stall watch's thread on POSIX: a plain thread with every signal
// blocked (they are the application's), waited for when the toolkit
// unloads.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "zone_watch.h"

namespace isis_toolkit {
namespace {

pthread_t watchThread;
pid_t startedIn = 0;
void (*watchBody)() = nullptr;

void *RunWatch(void *) {
  watchBody();
  return nullptr;
}

} // namespace

extern const bool kWatchPerZone = false;

bool StartWatchThread(void (*body)()) {
  watchBody = body;
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const bool started = pthread_create(&watchThread, nullptr, RunWatch, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  startedIn = started ? getpid() : 0;
  return started;
}

void JoinWatchThread() {
  pthread_join(watchThread, nullptr);
  startedIn = 0;
}

bool WatchThreadInThisProcess() { return startedIn != 0 && startedIn == getpid(); }

} // namespace isis_toolkit
