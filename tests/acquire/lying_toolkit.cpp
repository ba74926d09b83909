// The lying toolkit: the nine entry points, one scanner driver answering the
// few messages the library sends it, element records whose upstream pipe
// answers the tags of the scripted page, and zones that play the script.
// One thread at a time, as the tests use it.
#include "lying_toolkit.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// This DLL defines the trace functions that isis_test_control.h declares:
// on Win32 they are exported, not imported.
#define ISIS_TOOLKIT_BUILDING
#include "isis_test_control.h"

// On Win32 lying_toolkit.def exports the functions under their plain names.
#if defined(_WIN32)
#define PIX_EXPORT
#else
// Keeps the entry points exported even when the library is built with hidden visibility.
#define PIX_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// The script's own copy of a page: tags has its data pointer cleared, and the bytes are held in
// data.
struct Page {
  LyingPage tags;
  std::vector<uint8_t> data;
};

// Each letter of steps is one action: S starts the next page, E ends the page, H sends up to the
// page's half, and another letter sends all that is left. With ignoresFailures the zone plays on
// after the element answers non-zero.
struct Zone {
  std::string steps;
  bool ignoresFailures = false;
};

// An element as the toolkit hands it to the element's message function:
// the record first, so the element's pipe handle is the record.
struct Element {
  IsisElementRecord record;
  PipeMessageProc proc;
};

// zonesRun and nextPage are cursors that LyingScript rewinds. attached and elementsLive follow the
// loading and unloading of elements instead, so a new script leaves them alone.
struct Script {
  std::vector<Page> pages;
  std::vector<Zone> zones;
  int32_t compression = 1;
  bool endless = false;
  int32_t zonesRun = 0;
  size_t nextPage = 0;
  const Page *current = nullptr; // the page of the latest 'S'
  Element *attached = nullptr;
  int32_t elementsLive = 0;
};
Script script;

// Only its address matters: PixRunZone compares it to tell the scanner's record from others.
int driverToken; // the driver pipe's handle

// The scanner name fills the toolkit's name buffer, unterminated.
constexpr size_t kNameBufferBytes = 256;
bool unterminatedName = false;

// Counts zones, not pages: with two zones it is true at zonesRun 0 and 1 and false at 2. An
// endless script still stops at LYING_ZONE_LIMIT, so a caller that loops while pages wait comes to
// an end.
bool PageWaits() {
  const auto zones = static_cast<int32_t>(script.zones.size());
  return script.zonesRun < (script.endless ? LYING_ZONE_LIMIT : zones);
}

int32_t Send(Element *element, uint32_t message, IsisParam wparam, IsisParam lparam) {
  return element->proc(&element->record, message, wparam, lparam);
}

// The element's reads of its page's tags.
int32_t ISIS_CALL UpstreamProc(PipeHandle, uint32_t message, IsisParam wparam, IsisParam lparam) {
  // Tags come from the page of the latest S whichever element asks. Before the first S they are
  // refused, and after an E they still describe the page just ended.
  const Page *page = script.current;
  auto *out = reinterpret_cast<int32_t *>(lparam);
  switch (message & 0xFFFFu) {
  case MSG_DECLARE_TAG:
    return 0;
  case MSG_GET_TAG: {
    if (page == nullptr) {
      return -1;
    }
    const LyingPage &t = page->tags;
    switch (wparam & 0xFFFFu) {
    case 256:
      *out = t.width;
      return 0;
    case 257:
      *out = t.height;
      return 0;
    case 258:
      *out = t.bitsPerSample;
      return 0;
    case 277:
      *out = t.samplesPerPixel;
      return 0;
    case 284:
      *out = t.planar;
      return 0;
    case 259:
      *out = t.compression;
      return 0;
    case 262:
      *out = t.photometric;
      return 0;
    default:
      return -1;
    }
  }
  case MSG_GET_TAG_RATIONAL:
    if (page == nullptr || (wparam != 282 && wparam != 283)) {
      return -1;
    }
    // A rational fills two integers, so lparam must point to room for both; the denominator is
    // always 1.
    out[0] = wparam == 282 ? page->tags.xResolution : page->tags.yResolution;
    out[1] = 1;
    return 0;
  default:
    return -1;
  }
}

// The scanner's driver: compression, feeder, pages waiting, attaching.
int32_t ISIS_CALL DriverProc(PipeHandle, uint32_t message, IsisParam wparam, IsisParam lparam) {
  switch (message & 0xFFFFu) {
  case MSG_GET_TAG:
    // The driver answers with the script's compression, not the page's, so the two can disagree.
    if (wparam == 259) {
      *reinterpret_cast<int32_t *>(lparam) = script.compression;
      return 0;
    }
    if (wparam == 1283) {
      *reinterpret_cast<uint32_t *>(lparam) = ISIS_FEED_HAS_FEEDER;
      return 0;
    }
    return -1;
  case MSG_NEXT_PAGE:
    *reinterpret_cast<uint32_t *>(lparam) = PageWaits() ? ISIS_FEED_PAGE_READY : 0;
    return 0;
  case MSG_ATTACH_ELEMENT:
    // wparam is the address of the element's pipe record, and zero detaches. The cast holds only
    // for a record that PixDrvLoad filled as an element.
    script.attached =
        wparam == 0 ? nullptr
                    : static_cast<Element *>(reinterpret_cast<const PipeRecord *>(wparam)->handle);
    return 0;
  case MSG_SET_TAG:
  case MSG_STORE_SETTINGS:
    return 0;
  default:
    return -1; // MSG_RESTORE_SETTINGS included: nothing stored to restore
  }
}

int32_t ISIS_CALL ElementPipeProc(PipeHandle handle, uint32_t message, IsisParam wparam,
                                  IsisParam lparam) {
  return Send(static_cast<Element *>(handle), message, wparam, lparam);
}

// Driver and element share one record type, so the message function tells them apart.
bool IsElement(const PipeRecord *record) { return record->messageProc == ElementPipeProc; }

// Sends the page's bytes from *offset up to end, a buffer at a time; the
// first failure the element answers stops it.
int32_t SendData(Element *element, const Page &page, size_t *offset, size_t end, uint8_t *buffer,
                 int32_t size) {
  // With 250 bytes left and a buffer of 100, the element gets 100, 100 and 50. Nothing is sent
  // when the offset is already at end.
  while (*offset < end) {
    const size_t count = std::min(end - *offset, static_cast<size_t>(size));
    std::memcpy(buffer, page.data.data() + *offset, count);
    *offset += count;
    // The offset has moved on before the element answers, so a refused buffer is not sent again by
    // a later step.
    const int32_t answer = Send(element, MSG_PAGE_DATA, static_cast<IsisParam>(count),
                                reinterpret_cast<IsisParam>(buffer));
    if (answer != 0) {
      return answer;
    }
  }
  return 0;
}

int32_t PlayZone(Element *element, const Zone &zone, uint8_t *buffer, int32_t size) {
  // The offset is local while script.current outlives the zone: a later zone that sends data
  // without an S starts that page again from its first byte.
  size_t offset = 0;
  for (const char step : zone.steps) {
    int32_t answer = 0;
    if (step == 'S') {
      if (script.nextPage >= script.pages.size()) {
        return -1; // a script that takes more pages than it has
      }
      // Set before the message goes out, so the element can read the new page's tags while it
      // handles MSG_START_PAGE.
      script.current = &script.pages[script.nextPage++];
      offset = 0;
      answer = Send(element, MSG_START_PAGE, 0, 0);
    } else if (step == 'E') {
      answer = Send(element, MSG_END_PAGE, 0, 0);
      // The page stays current, so a data step after E sends its bytes again from the start.
      offset = 0;
    } else {
      const Page *page = script.current;
      if (page == nullptr) {
        // Data before any S is taken from the page the next S will start. nextPage does not move,
        // so that S still gets the same page.
        if (script.nextPage >= script.pages.size()) {
          return -1;
        }
        page = &script.pages[script.nextPage];
      }
      // The half rounds down and is a position, not an amount: for 101 bytes H sends 50, a second
      // H sends nothing, and a full step then sends the other 51.
      const size_t end = step == 'H' ? page->data.size() / 2 : page->data.size();
      answer = SendData(element, *page, &offset, end, buffer, size);
    }
    // Only the element's answers can be ignored; running out of pages ends the zone above in
    // either case.
    if (answer != 0 && !zone.ignoresFailures) {
      return answer;
    }
  }
  return 0;
}

void ClearRecord(PipeRecord *record) { *record = PipeRecord{}; }

} // namespace

extern "C" {

PIX_EXPORT void ISIS_CALL LyingScript(const LyingPage *pages, int32_t pageCount,
                                      const LyingZone *zones, int32_t zoneCount,
                                      int32_t compression, int32_t endless) {
  script.pages.clear();
  for (int32_t i = 0; i < pageCount; ++i) {
    Page page;
    page.tags = pages[i];
    // The bytes are copied, so the caller's arrays need not outlive this call.
    page.data.assign(pages[i].data, pages[i].data + pages[i].size);
    page.tags.data = nullptr;
    script.pages.push_back(std::move(page));
  }
  script.zones.clear();
  for (int32_t i = 0; i < zoneCount; ++i) {
    script.zones.push_back(Zone{zones[i].steps, zones[i].ignoresFailures != 0});
  }
  script.compression = compression;
  script.endless = endless != 0;
  script.zonesRun = 0;
  script.nextPage = 0;
  // Clearing the pages left this pointer dangling, so it must be reset with them.
  script.current = nullptr;
}

PIX_EXPORT int32_t ISIS_CALL LyingZonesRun(void) { return script.zonesRun; }

// Rises in PixDrvLoad and falls in PixDrvUnload, so zero means that every element loaded was
// unloaded.
PIX_EXPORT int32_t ISIS_CALL LyingElementsLive(void) { return script.elementsLive; }

PIX_EXPORT void ISIS_CALL LyingUnterminatedName(int32_t on) { unterminatedName = on != 0; }

// The shared test helpers read a trace; this toolkit keeps none.
PIX_EXPORT int32_t ISIS_CALL IsisTraceCount(void) { return 0; }
PIX_EXPORT int32_t ISIS_CALL IsisTraceRead(int32_t, IsisTraceEntry *) { return 0; }

PIX_EXPORT int32_t ISIS_CALL PixDrvLoad(PipeHandle, IsisParam nameOrProc, PipeRecord *record,
                                        int32_t asElement) {
  if (record == nullptr) {
    return -1;
  }
  ClearRecord(record);
  // nameOrProc is the element's message function here, and a scanner name otherwise.
  if (asElement != 0) {
    // Owned through the handle in the caller's record until PixDrvUnload deletes it.
    auto *element = new Element{};
    element->proc = reinterpret_cast<PipeMessageProc>(nameOrProc);
    element->record.upstream = PipeRecord{UpstreamProc, 1, element, 0};
    ++script.elementsLive;
    *record = PipeRecord{ElementPipeProc, 1, element, 0};
    return 0;
  }
  const char *name = reinterpret_cast<const char *>(nameOrProc);
  if (name == nullptr || std::strcmp(name, LYING_SCANNER_NAME) != 0) {
    return DRV_NO_SCANNER;
  }
  *record = PipeRecord{DriverProc, 1, &driverToken, 0};
  return 0;
}

PIX_EXPORT int32_t ISIS_CALL PixDrvInitialize(PipeRecord *record, IsisParam value, IsisParam) {
  if (record == nullptr || record->handle == nullptr) {
    return -1;
  }
  if (IsElement(record)) {
    return Send(static_cast<Element *>(record->handle), MSG_INIT_ELEMENT, value, 0);
  }
  return 0;
}

PIX_EXPORT int32_t ISIS_CALL PixDrvUnload(PipeRecord *record) {
  if (record == nullptr || record->handle == nullptr) {
    return -1;
  }
  if (IsElement(record)) {
    auto *element = static_cast<Element *>(record->handle);
    // Detached first, so a later PixRunZone answers -1 instead of using a deleted element.
    if (script.attached == element) {
      script.attached = nullptr;
    }
    // The element's function receives its record with this message, so the delete has to come
    // after it.
    Send(element, MSG_CLOSE_ELEMENT, 0, 0);
    delete element;
    --script.elementsLive;
  }
  // With the handle cleared, a second unload of the same record answers -1 and deletes nothing.
  ClearRecord(record);
  return 0;
}

PIX_EXPORT int32_t ISIS_CALL PixRunZone(PipeRecord *driver, uint8_t *buffer, int32_t size) {
  // A size of zero would keep SendData looping without progress, so it is refused here. Refused
  // calls do not count as zones run.
  if (driver == nullptr || driver->handle != &driverToken || script.attached == nullptr ||
      buffer == nullptr || size <= 0) {
    return -1;
  }
  // Counted before it plays, so a zone that fails still uses up its place in the script.
  const size_t index = static_cast<size_t>(script.zonesRun++);
  // Beyond the scripted zones, as in an endless script, an empty zone sends nothing and succeeds.
  const Zone zone = index < script.zones.size() ? script.zones[index] : Zone{};
  return PlayZone(script.attached, zone, buffer, size);
}

PIX_EXPORT int32_t ISIS_CALL PixDrvGetScanName(PipeHandle, char *name) {
  if (name == nullptr) {
    return -1;
  }
  if (unterminatedName) {
    std::memset(name, 'N', kNameBufferBytes);
    return 0;
  }
  std::strcpy(name, LYING_SCANNER_NAME);
  return 0;
}

PIX_EXPORT int32_t ISIS_CALL PixDrvSetScanName(void *) { return 0; }

PIX_EXPORT int32_t ISIS_CALL PixDrvDefault(PipeHandle, uint32_t, IsisParam, IsisParam) { return 0; }

PIX_EXPORT int32_t ISIS_CALL PixDrvUnloadPipe(PipeRecord *record) { return PixDrvUnload(record); }

PIX_EXPORT int32_t ISIS_CALL PixDrvLoadInitPipe(PipeHandle parent, IsisParam nameOrProc,
                                                PipeRecord *record, IsisParam value) {
  // Always loads an element. If its initialisation fails, it stays loaded and counted until the
  // record is unloaded.
  const int32_t loaded = PixDrvLoad(parent, nameOrProc, record, 1);
  return loaded != 0 ? loaded : PixDrvInitialize(record, value, 0);
}

} // extern "C"
