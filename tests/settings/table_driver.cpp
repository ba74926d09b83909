/*
 * Plays a scanner driver out of tables and turns the toolkit's trace into events that tests can
 * compare. A test fills a TableDriver and registers it with TableDriverProc; sets change its
 * values, and later reads answer from them. Collect rebuilds the trace with Call and Msg, the same
 * functions tests use for their expectations, so both sides hide pointers alike. The test owns the
 * TableDriver, which must outlive its registration.
 */
#include "table_driver.h"

#include <cstring>

namespace settings_test {

// Has a value for each tag RefreshReads asks for, so a refresh meets no refusal. Sizes and
// resolutions differ from their defaults (tag 256: 850 against 816), which shows which table
// answered.
TableDriver TableDriver::Typical() {
  TableDriver driver;
  driver.values = {{277, 1},  {258, 1},  {275, 2},    {1293, 0},  {1404, 3},
                   {1284, 4}, {259, 1},  {1281, 5},   {1282, 6},  {1295, 7},
                   {1300, 8}, {262, 0},  {282, 200},  {283, 300}, {1283, 65536},
                   {286, 10}, {287, 20}, {257, 1100}, {256, 850}};
  driver.defaults = {{256, 816}, {257, 1056}, {258, 1},  {259, 1},  {262, 0},
                     {282, 150}, {283, 160},  {1293, 0}, {1281, 0}, {277, 1}};
  driver.choices = {{258, {1, 8}}, {259, {1, 4}}, {262, {0, 1, 2}}, {277, {1, 3}}, {1293, {0, 1}}};
  driver.widthStep = 8;
  return driver;
}

// Tells the messages whose lparam is compared as a number. For the others, such as
// MSG_SET_TAG_RATIONAL, it is an address that changes from run to run.
static bool IsValueMessage(uint32_t message) {
  switch (message) {
  case MSG_SET_TAG:
  case MSG_SET_TAG_DEFAULT:
  case MSG_SETTINGS_DIALOG:
  case MSG_STORE_SETTINGS:
  case MSG_RESTORE_SETTINGS:
  case MSG_ATTACH_ELEMENT:
    return true;
  default:
    return false;
  }
}

int32_t ISIS_CALL TableDriverProc(void *driverData, uint32_t message, IsisParam wparam,
                                  IsisParam lparam) {
  auto *driver = static_cast<TableDriver *>(driverData);
  // The low half of wparam is the tag; the high half carries the index for MSG_GET_CHOICE.
  const auto tag = static_cast<uint16_t>(wparam & 0xFFFFu);
  // Tested before the switch, so a refusal overrides tables and scripted statuses and changes no
  // value.
  if (driver->refused.count({message, tag}) != 0) {
    return -1;
  }
  // For MSG_SET_TAG lparam is the value itself, so out may be followed only in cases where it is
  // an address.
  auto *out = reinterpret_cast<int32_t *>(lparam);
  switch (message) {
  case ISIS_DRIVER_OPEN:
    return driver->openStatus;
  case ISIS_DRIVER_INIT:
    return driver->initStatus;
  case ISIS_DRIVER_CLOSE:
    return 0;
  case MSG_RESTORE_SETTINGS:
    return driver->restoreStatus;
  case MSG_STORE_SETTINGS:
    return 0;
  case MSG_SETTINGS_DIALOG:
    return driver->dialogStatus;
  case MSG_GET_TAG:
  case MSG_GET_TAG_RATIONAL: {
    auto found = driver->values.find(tag);
    if (found == driver->values.end()) {
      return -1;
    }
    out[0] = found->second;
    if (message == MSG_GET_TAG_RATIONAL) {
      // Whole numbers are stored, so 200 is answered as 200/1.
      out[1] = 1;
    }
    return 0;
  }
  case MSG_GET_TAG_DEFAULT:
  case MSG_GET_TAG_DEFAULT_RATIONAL: {
    auto found = driver->defaults.find(tag);
    if (found == driver->defaults.end()) {
      return -1;
    }
    out[0] = found->second;
    if (message == MSG_GET_TAG_DEFAULT_RATIONAL) {
      out[1] = 1;
    }
    return 0;
  }
  case MSG_SET_TAG:
    if (driver->setStatus == 0) {
      // Keeps the low 32 bits, so 0xFFFFFFFF is stored as -1.
      driver->values[tag] = static_cast<int32_t>(static_cast<uint32_t>(lparam));
    }
    return driver->setStatus;
  case MSG_SET_TAG_RATIONAL:
    // Recorded even when setStatus refuses the set, so a test can see the pair that was sent.
    driver->rationalSets.emplace_back(out[0], out[1]);
    if (driver->setStatus == 0) {
      driver->values[tag] = out[0];
    }
    return driver->setStatus;
  case MSG_SET_TAG_DEFAULT: {
    auto found = driver->defaults.find(tag);
    if (found == driver->defaults.end()) {
      return -1;
    }
    // Copies the default over the current value without consulting setStatus.
    driver->values[tag] = found->second;
    return 0;
  }
  case MSG_GET_CHOICE_COUNT: {
    auto found = driver->choices.find(tag);
    if (found == driver->choices.end()) {
      return -1;
    }
    *reinterpret_cast<uint16_t *>(lparam) = static_cast<uint16_t>(found->second.size());
    return 0;
  }
  case MSG_GET_CHOICE: {
    // For example, wparam 0x00010102 is tag 258 with index 1, which Typical answers with 8.
    const uint32_t index = static_cast<uint32_t>(wparam) >> 16;
    // The step is asked for through a reserved index, so it must be handled before the list
    // lookup, where tag 256 has no entry in Typical.
    if (index == ISIS_CHOICE_STEP && tag == 256) {
      if (!driver->widthStep) {
        return -1;
      }
      out[0] = *driver->widthStep;
      return 0;
    }
    auto found = driver->choices.find(tag);
    if (found == driver->choices.end() || index >= found->second.size()) {
      return -1;
    }
    out[0] = found->second[index];
    return 0;
  }
  default:
    return -1;
  }
}

Event Call(const char *name) { return Event{name, 0, 0, 0}; }

// Replaces an address with kPointer, so two events match whichever buffer was used.
Event Msg(uint32_t message, uint64_t wparam, uint64_t lparam) {
  return Event{"", message, wparam, IsValueMessage(message) ? lparam : kPointer};
}

std::ostream &operator<<(std::ostream &out, const Event &event) {
  if (!event.call.empty()) {
    return out << event.call << "()";
  }
  out << "msg " << event.message << " w=0x" << std::hex << event.wparam;
  if (event.lparam != kPointer) {
    out << " l=0x" << event.lparam;
  }
  // Hex mode stays set on a stream, so it is put back for whatever is printed next.
  return out << std::dec;
}

// Events are compared in sequence, so this list must keep the order in which the library reads the
// tags.
std::vector<Event> RefreshReads() {
  std::vector<Event> reads;
  for (uint32_t tag : {277, 258, 275, 1293, 1404, 1284, 259, 1281, 1282, 1295, 1300, 262}) {
    reads.push_back(Msg(MSG_GET_TAG, tag));
  }
  reads.push_back(Msg(MSG_GET_TAG_RATIONAL, 282));
  reads.push_back(Msg(MSG_GET_TAG_RATIONAL, 283));
  for (uint32_t tag : {1283, 286, 287, 257, 256}) {
    reads.push_back(Msg(MSG_GET_TAG, tag));
  }
  return reads;
}

std::vector<Event> Then(std::vector<Event> a, const std::vector<Event> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Thread 0 stands for all threads. Calls and messages keep their trace order, and messages to
// other scanners are dropped.
static std::vector<Event> Collect(const std::string &scannerName, uint32_t thread, bool calls) {
  std::vector<Event> events;
  const int32_t count = IsisTraceCount();
  for (int32_t i = 0; i < count; ++i) {
    IsisTraceEntry entry;
    if (IsisTraceRead(i, &entry) == 0 || (thread != 0 && entry.thread != thread)) {
      continue;
    }
    // Message numbers from ISIS_DRIVER_OPEN up, judged by their low 16 bits, are left out; loading
    // shows as PixDrvLoad instead.
    if (entry.kind == ISIS_TRACE_CALL && calls) {
      events.push_back(Call(entry.target));
    } else if (entry.kind == ISIS_TRACE_DRIVER && scannerName == entry.target &&
               (entry.message & 0xFFFFu) < ISIS_DRIVER_OPEN) {
      events.push_back(Msg(entry.message, entry.wparam, entry.lparam));
    }
  }
  return events;
}

std::vector<Event> TracedEvents(const std::string &scannerName, uint32_t thread) {
  return Collect(scannerName, thread, true);
}

std::vector<Event> TracedMessages(const std::string &scannerName, uint32_t thread) {
  return Collect(scannerName, thread, false);
}

} // namespace settings_test
