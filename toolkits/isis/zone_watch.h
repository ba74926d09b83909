// The stall watch: one thread of the toolkit's own watches the reads of
// every running zone, and asks the driver of a read that has brought
// nothing for its zone's stall time to end it (ISIS_DRIVER_ZONE_CANCEL,
// sent from the watch's thread). The zone then fails with
// ISIS_ZONE_STALLED. On POSIX the thread is made with the first driver and
// lives until the toolkit unloads. On Windows it runs only while zones are
// watched: every DLL of the process sees a new thread (the library keeps a
// record for each), and a thread cannot be waited for while a DLL unloads;
// it holds the toolkit loaded while it runs.
#ifndef ISISACQ_TOOLKITS_ISIS_ZONE_WATCH_H
#define ISISACQ_TOOLKITS_ISIS_ZONE_WATCH_H

#include <atomic>
#include <chrono>
#include <cstdint>

namespace isis_toolkit {

struct DriverInstance;

// A driver was added to, or taken from, the live pipes (POSIX: the thread
// is made for the first).
void WatchDriverAdded();
void WatchDriverRemoved();

// One zone's reads under the watch, from its start to its end. Only the
// zone's thread counts its reads; the watch reads the count.
class ZoneWatch {
public:
  using Cancel = void (*)(DriverInstance *driver);
  // stallMillis 0 watches nothing. cancel sends the driver the cancel.
  ZoneWatch(DriverInstance *driver, int64_t stallMillis, Cancel cancel);
  // Waits for a cancel the watch is sending.
  ~ZoneWatch();
  ZoneWatch(const ZoneWatch &) = delete;
  ZoneWatch &operator=(const ZoneWatch &) = delete;

  // Around each read: the count is odd while a read runs.
  void ReadBegins() { Step(); }
  void ReadEnds() { Step(); }
  // True once the watch has cancelled one of the zone's reads.
  bool Stalled() const { return stalled_.load(std::memory_order_acquire); }

private:
  friend struct WatchLoop;
  void Step() {
    reads_.store(reads_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  DriverInstance *driver_;
  std::chrono::milliseconds stall_;
  Cancel cancel_;
  std::atomic<uint64_t> reads_{0};
  std::atomic<bool> stalled_{false};
  bool watched_ = false;
  // The watch's own, under its lock: the count it saw last, since when,
  // and whether it is sending the cancel now.
  uint64_t seen_ = 0;
  std::chrono::steady_clock::time_point since_;
  bool cancelling_ = false;
};

// ---- Platform: the watch's thread (posix/, win32/) --------------------------
// Starts body on a thread of its own: false when none can be made.
bool StartWatchThread(void (*body)());
// Waits until the thread started last has ended.
void JoinWatchThread();
// Whether the thread started last is this process's (a forked child has
// none of its parent's threads).
bool WatchThreadInThisProcess();
// True where the thread runs only while zones are watched, false where it
// lives from the first driver until the toolkit unloads.
extern const bool kWatchPerZone;

} // namespace isis_toolkit

#endif
