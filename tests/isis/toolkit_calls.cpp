/*
 * Supplies both ends of a pipe for the toolkit's tests, and readers for its trace.
 * ScriptDriverProc plays the scanner, answering from the ScriptDriver it is given as data;
 * RecordingElementProc plays the receiving element, logging into the calling thread's
 * RecordingElement and asking its upstream driver for tags. Both log a message first, then run the
 * during hook, then answer, so a hook can act in the middle of a call. ReadEntries copies the
 * toolkit's trace, and ReadTrace reduces it to comparable Traced values.
 */
#include "toolkit_calls.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace isis_test {

// One element per thread: what a zone on another thread records must be read on that thread,
// before it ends.
RecordingElement &RecordingElement::Current() {
  thread_local RecordingElement element;
  return element;
}

int32_t ISIS_CALL RecordingElementProc(PipeHandle pipe, uint32_t message, IsisParam wparam,
                                       IsisParam lparam) {
  RecordingElement &element = RecordingElement::Current();
  auto *record = static_cast<IsisElementRecord *>(pipe);
  const uint32_t number = message & 0xFFFFu;
  element.messages.push_back(number);
  element.threads.push_back(std::this_thread::get_id());
  if (element.during) {
    element.during(number);
  }
  // A message made to fail is already logged but has no further effect: a failed MSG_PAGE_DATA
  // adds no bytes.
  if (element.failMessage != 0 && number == element.failMessage) {
    return element.failStatus;
  }
  PipeRecord &up = record->upstream;
  switch (number) {
  case MSG_QUERY_TAGS:
    // The low half carries tag 256 and the high half 4, so lparam is 0x00040100.
    up.messageProc(up.handle, MSG_DECLARE_TAG, 0, (4u << 16) | 256u);
    return 0;
  case MSG_INIT_ELEMENT:
    element.initValue = wparam;
    return 0;
  case MSG_START_PAGE:
    element.bytes.clear();
    up.messageProc(up.handle, MSG_GET_TAG, 256, reinterpret_cast<IsisParam>(&element.width));
    up.messageProc(up.handle, MSG_GET_TAG, 257, reinterpret_cast<IsisParam>(&element.height));
    return 0;
  case MSG_PAGE_DATA: {
    const auto *bytes = reinterpret_cast<const uint8_t *>(lparam);
    element.bytes.insert(element.bytes.end(), bytes, bytes + wparam);
    return 0;
  }
  case MSG_END_PAGE:
    return 0;
  default:
    return PixDrvDefault(pipe, message, wparam, lparam);
  }
}

int32_t ISIS_CALL ScriptDriverProc(void *driverData, uint32_t message, IsisParam wparam,
                                   IsisParam lparam) {
  auto *driver = static_cast<ScriptDriver *>(driverData);
  driver->messages.push_back(message);
  if (driver->during) {
    driver->during(message);
  }
  switch (message) {
  case ISIS_DRIVER_OPEN:
    return driver->openStatus;
  case ISIS_DRIVER_INIT:
    return driver->initStatus;
  case ISIS_DRIVER_ZONE_BEGIN:
    driver->delivered = 0;
    return driver->beginStatus;
  case ISIS_DRIVER_ZONE_READ: {
    // Tested before copying: with readFailAfter 10 and blocks of 10, the first read delivers and
    // the second answers readStatus; with 0 the very first read fails.
    if (driver->readFailAfter >= 0 && driver->delivered >= size_t(driver->readFailAfter)) {
      return driver->readStatus;
    }
    const size_t left = driver->page.size() - driver->delivered;
    // The smallest of what is left, the block size and the caller's buffer. A 25-byte page in
    // blocks of 10 through a 16-byte buffer gives 10, 10, 5 and then 0, which means the page is
    // over.
    const size_t size = std::min({left, size_t(driver->blockSize), size_t(lparam)});
    std::memcpy(reinterpret_cast<uint8_t *>(wparam), driver->page.data() + driver->delivered, size);
    driver->delivered += size;
    return static_cast<int32_t>(size);
  }
  case MSG_GET_TAG:
    if ((wparam & 0xFFFFu) == 256 || (wparam & 0xFFFFu) == 257) {
      *reinterpret_cast<int32_t *>(lparam) =
          (wparam & 0xFFFFu) == 256 ? driver->width : driver->height;
      return 0;
    }
    return -1;
  case ISIS_DRIVER_CLOSE:
  case ISIS_DRIVER_ZONE_END:
  case MSG_ATTACH_ELEMENT:
  case MSG_DECLARE_TAG:
    return 0;
  default:
    return -1;
  }
}

std::ostream &operator<<(std::ostream &out, const Traced &traced) {
  return out << "{" << traced.kind << " " << traced.target << " 0x" << std::hex << traced.message
             << std::dec << " -> " << traced.result << "}";
}

std::vector<IsisTraceEntry> ReadEntries() {
  std::vector<IsisTraceEntry> entries;
  const int32_t count = IsisTraceCount();
  for (int32_t i = 0; i < count; ++i) {
    IsisTraceEntry entry;
    if (IsisTraceRead(i, &entry) == 1) {
      entries.push_back(entry);
    }
  }
  return entries;
}

std::vector<Traced> ReadTrace(uint32_t thread) {
  std::vector<Traced> trace;
  for (const IsisTraceEntry &entry : ReadEntries()) {
    if (thread == 0 || entry.thread == thread) {
      trace.push_back(Traced{entry.kind, entry.target, entry.message, entry.result});
    }
  }
  return trace;
}

} // namespace isis_test
