// An in-process scanner driver for the settings tests: it answers tag reads,
// sets, defaults and choices from small tables, and takes its lifecycle and
// settings statuses from fields the test sets. Plus readers of the
// toolkit's trace that turn it into comparable message lists.
#ifndef ISISACQ_TESTS_SETTINGS_TABLE_DRIVER_H
#define ISISACQ_TESTS_SETTINGS_TABLE_DRIVER_H

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "isis_test_control.h"

namespace settings_test {

struct TableDriver {
  std::map<uint16_t, int32_t> values;               // current values; rationals over 1
  std::map<uint16_t, int32_t> defaults;             // what a reset restores and defaults answer
  std::map<uint16_t, std::vector<int32_t>> choices; // tags that offer a list
  std::optional<int32_t> widthStep;                 // answer to the step query of tag 256
  // (message, tag) pairs refused with -1 and no effect.
  std::set<std::pair<uint32_t, uint16_t>> refused;
  // Statuses of whole messages, answered after any effect.
  int32_t openStatus = 0;
  int32_t initStatus = 0;
  int32_t restoreStatus = 0;
  int32_t dialogStatus = 0;
  int32_t setStatus = 0; // MSG_SET_TAG and MSG_SET_TAG_RATIONAL
  // What MSG_SET_TAG_RATIONAL carried, in order.
  std::vector<std::pair<int32_t, int32_t>> rationalSets;

  // The usual scanner: every cached tag answered.
  static TableDriver Typical();
};

// Message function to register with IsisRegisterDriver; driverData is a
// TableDriver.
int32_t ISIS_CALL TableDriverProc(void *driverData, uint32_t message, IsisParam wparam,
                                  IsisParam lparam);

// One traced event: an entry-point call (name set, message 0) or a message
// to a driver (name empty). lparam is kept only for messages that carry a
// value in it; pointer-carrying ones keep kPointer.
struct Event {
  std::string call;
  uint32_t message = 0;
  uint64_t wparam = 0;
  uint64_t lparam = 0;
  bool operator==(const Event &) const = default;
};
inline constexpr uint64_t kPointer = ~0ull;

Event Call(const char *name);
Event Msg(uint32_t message, uint64_t wparam, uint64_t lparam = kPointer);
std::ostream &operator<<(std::ostream &out, const Event &event);

// The 19 reads of a snapshot refresh, in their fixed order.
std::vector<Event> RefreshReads();
// a followed by b.
std::vector<Event> Then(std::vector<Event> a, const std::vector<Event> &b);

// Trace since the last IsisTraceClear: entry-point calls, and the messages
// that the driver of scannerName received (without the toolkit's own
// lifecycle messages). With thread nonzero only that thread's entries.
std::vector<Event> TracedEvents(const std::string &scannerName, uint32_t thread = 0);
// Only the messages that the driver received.
std::vector<Event> TracedMessages(const std::string &scannerName, uint32_t thread = 0);

} // namespace settings_test

#endif
