// The watch's state and its loop. A zone's reads are counted without a
// lock; the watch looks at the counts a quarter of the shortest stall time
// apart, and sleeps without a time once no zone has run for one look; a
// zone wakes it only when it waits longer than the zone wants. Its lock is
// never held while a driver is called.
#include "zone_watch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace isis_toolkit {
namespace {

using Clock = std::chrono::steady_clock;

enum class WatchThread { kNone, kRunning, kEnding };

struct Watch {
  std::mutex mutex;
  std::condition_variable wake;    // the loop's: a zone while it sleeps, or its end
  std::condition_variable changed; // the others': the loop started or ended, a cancel went
  std::vector<ZoneWatch *> zones;
  int64_t users = 0; // drivers, or where the thread runs per zone, watched zones
  WatchThread thread = WatchThread::kNone;
  bool looping = false;
  // How long the loop's wait is: a zone that wants to be looked at sooner
  // wakes it (max while it waits without a time).
  Clock::duration waiting = Clock::duration::zero();
  bool unloading = false;
};

Watch &Shared() {
  static Watch *watch = new Watch; // never destroyed: zones may outlive statics
  return *watch;
}

// Ends the thread and waits for it; the lock is held, and let go meanwhile.
void EndThread(std::unique_lock<std::mutex> &lock) {
  Watch &watch = Shared();
  watch.thread = WatchThread::kEnding;
  watch.wake.notify_all();
  lock.unlock();
  JoinWatchThread();
  lock.lock();
  watch.thread = WatchThread::kNone;
  watch.changed.notify_all();
}

// On POSIX the thread lives until the toolkit unloads: at exit, or when the
// library lets go of it.
struct EndAtUnload {
  EndAtUnload() = default;
  EndAtUnload(const EndAtUnload &) = delete;
  EndAtUnload &operator=(const EndAtUnload &) = delete;
  ~EndAtUnload() {
    if (kWatchPerZone) {
      return;
    }
    Watch &watch = Shared();
    std::unique_lock<std::mutex> lock(watch.mutex);
    watch.unloading = true;
    if (watch.thread == WatchThread::kRunning && WatchThreadInThisProcess()) {
      EndThread(lock);
    }
  }
};
EndAtUnload endAtUnload;

} // namespace

struct WatchLoop {
  // The zone whose read has run longest past its stall time, or null. The
  // lock is held.
  static ZoneWatch *StalledZone(Clock::time_point now) {
    for (ZoneWatch *zone : Shared().zones) {
      const uint64_t reads = zone->reads_.load(std::memory_order_relaxed);
      if (reads != zone->seen_) {
        zone->seen_ = reads;
        zone->since_ = now;
      } else if ((reads & 1) != 0 && !zone->Stalled() && now - zone->since_ >= zone->stall_) {
        return zone;
      }
    }
    return nullptr;
  }

  static Clock::duration Period() {
    Clock::duration shortest = Clock::duration::max();
    for (const ZoneWatch *zone : Shared().zones) {
      shortest = std::min<Clock::duration>(shortest, zone->stall_ / 4);
    }
    return std::max<Clock::duration>(shortest, std::chrono::milliseconds(1));
  }

  static void Run() {
    Watch &watch = Shared();
    std::unique_lock<std::mutex> lock(watch.mutex);
    watch.looping = true;
    watch.changed.notify_all();
    Clock::duration period = std::chrono::seconds(1);
    bool lookedIdle = false;
    while (watch.thread == WatchThread::kRunning) {
      if (ZoneWatch *zone = StalledZone(Clock::now())) {
        zone->stalled_.store(true, std::memory_order_release);
        zone->cancelling_ = true;
        lock.unlock();
        zone->cancel_(zone->driver_); // the zone waits for this before it ends
        lock.lock();
        zone->cancelling_ = false;
        watch.changed.notify_all();
        continue;
      }
      if (!watch.zones.empty()) {
        period = Period();
        lookedIdle = false;
      } else if (lookedIdle) {
        watch.waiting = Clock::duration::max();
        watch.wake.wait(lock);
        continue;
      } else {
        lookedIdle = true;
      }
      watch.waiting = period;
      watch.wake.wait_for(lock, period);
    }
    watch.looping = false;
  }
};

namespace {

// A user of the watch: the thread is made for the first. The lock is held,
// and let go while the thread starts or an ending one is waited for.
void AddUser(std::unique_lock<std::mutex> &lock) {
  Watch &watch = Shared();
  ++watch.users;
  watch.changed.wait(lock, [&watch] { return watch.thread != WatchThread::kEnding; });
  const bool ours = WatchThreadInThisProcess();
  if (watch.unloading || (watch.thread == WatchThread::kRunning && ours)) {
    return;
  }
  if (watch.thread == WatchThread::kRunning) {
    watch.zones.clear(); // a forked child: the zones were its parent's threads'
  }
  watch.thread = WatchThread::kRunning;
  watch.looping = false;
  if (!StartWatchThread(&WatchLoop::Run)) {
    watch.thread = WatchThread::kNone; // zones run unwatched
    return;
  }
  // Running before the user goes on, so that it is there for all of it.
  watch.changed.wait(lock, [&watch] { return watch.looping; });
}

// Where the thread runs per zone, the last user ends it.
void RemoveUser(std::unique_lock<std::mutex> &lock) {
  Watch &watch = Shared();
  if (--watch.users == 0 && kWatchPerZone && watch.thread == WatchThread::kRunning) {
    EndThread(lock);
  }
}

} // namespace

void WatchDriverAdded() {
  if (!kWatchPerZone) {
    std::unique_lock<std::mutex> lock(Shared().mutex);
    AddUser(lock);
  }
}

void WatchDriverRemoved() {
  if (!kWatchPerZone) {
    std::unique_lock<std::mutex> lock(Shared().mutex);
    RemoveUser(lock);
  }
}

ZoneWatch::ZoneWatch(DriverInstance *driver, int64_t stallMillis, Cancel cancel)
    : driver_(driver), stall_(stallMillis), cancel_(cancel) {
  if (stallMillis <= 0) {
    return;
  }
  Watch &watch = Shared();
  std::unique_lock<std::mutex> lock(watch.mutex);
  if (kWatchPerZone) {
    AddUser(lock);
  }
  since_ = Clock::now();
  watch.zones.push_back(this);
  watched_ = true;
  if (watch.waiting > stall_ / 4) {
    watch.wake.notify_one();
  }
}

ZoneWatch::~ZoneWatch() {
  if (!watched_) {
    return;
  }
  Watch &watch = Shared();
  std::unique_lock<std::mutex> lock(watch.mutex);
  watch.changed.wait(lock, [this] { return !cancelling_; });
  const auto found = std::find(watch.zones.begin(), watch.zones.end(), this);
  if (found != watch.zones.end()) {
    watch.zones.erase(found);
  }
  if (kWatchPerZone) {
    RemoveUser(lock);
  }
}

} // namespace isis_toolkit
