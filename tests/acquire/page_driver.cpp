#include "page_driver.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "imaging_access.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace acquire_test {

namespace {

// A 3-bit page counts as three samples of one bit, so tag 258 answers 3 / 3 = 1 for it and 24 / 3
// = 8 for colour.
int32_t SamplesOf(int32_t bitsPerPixel) { return bitsPerPixel == 24 || bitsPerPixel == 3 ? 3 : 1; }

// Used as a bit mask by MakePage, so the result must be all ones: 4 bits give 15.
uint32_t MaxValue(int32_t bitsPerPixel) {
  return bitsPerPixel == 24 ? 0xFFFFFFu : (1u << bitsPerPixel) - 1u;
}

// Rounds up to whole bytes. A 3-bit pixel takes a full nibble, so 5 pixels need 3 bytes; at 1 bit,
// 45 pixels need (45 + 7) / 8 = 6.
int32_t BytesPerRow(int32_t bitsPerPixel, int32_t width) {
  if (bitsPerPixel == 3) {
    return (width + 1) / 2;
  }
  return (bitsPerPixel * width + 7) / 8;
}

// Below 8 bits the value is ORed in, so the row must start zeroed and each pixel be put once. At 1
// bit the leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
void PutPacked(std::vector<uint8_t> &row, int32_t bits, int32_t x, uint32_t value) {
  if (bits == 8) {
    row[x] = static_cast<uint8_t>(value);
  } else if (bits == 1) {
    if (value != 0) {
      row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
  } else { // 3 and 4 bits: two pixels to a byte, high nibble first
    row[x / 2] |= static_cast<uint8_t>((value & 0xFu) << (x % 2 == 0 ? 4 : 0));
  }
}

} // namespace

// Needs width * height entries in values. Old data is dropped first, so a page can be laid out
// again after its values change. Below 24 bits planar has no effect, and each row starts on a byte
// boundary.
void LayOut(TestPage *page) {
  page->data.clear();
  const int32_t w = page->width;
  if (page->bitsPerPixel != 24) {
    for (int32_t y = 0; y < page->height; ++y) {
      std::vector<uint8_t> row(BytesPerRow(page->bitsPerPixel, w), 0);
      for (int32_t x = 0; x < w; ++x) {
        PutPacked(row, page->bitsPerPixel, x, page->Value(x, y));
      }
      page->data.insert(page->data.end(), row.begin(), row.end());
    }
    return;
  }
  // Plane 0 is red (shift 16), 1 green (shift 8), 2 blue (shift 0); the cast drops the higher
  // bits.
  auto sample = [&](int32_t x, int32_t y, int32_t plane) {
    return static_cast<uint8_t>(page->Value(x, y) >> (16 - 8 * plane));
  };
  if (page->planar == 1) {
    for (int32_t y = 0; y < page->height; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        for (int32_t p = 0; p < 3; ++p) {
          page->data.push_back(sample(x, y, p));
        }
      }
    }
  } else if (page->planar == 2) {
    // Whole planes one after another: a 2 by 2 page gives RRRR GGGG BBBB.
    for (int32_t p = 0; p < 3; ++p) {
      for (int32_t y = 0; y < page->height; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          page->data.push_back(sample(x, y, p));
        }
      }
    }
  } else {
    // Any other planar value, 5000 among them, puts the planes side by side within each row: a 2
    // by 2 page gives RR GG BB RR GG BB.
    for (int32_t y = 0; y < page->height; ++y) {
      for (int32_t p = 0; p < 3; ++p) {
        for (int32_t x = 0; x < w; ++x) {
          page->data.push_back(sample(x, y, p));
        }
      }
    }
  }
}

// The same arguments give the same page, as the pattern comes from a hash of x, y and seed alone.
TestPage MakePage(int32_t bitsPerPixel, int32_t planar, int32_t width, int32_t height,
                  uint32_t seed) {
  TestPage page;
  page.width = width;
  page.height = height;
  page.bitsPerPixel = bitsPerPixel;
  page.planar = planar;
  // The two resolutions differ, so swapping them shows up in CompareBitmap: seed 3 gives 350 by
  // 450.
  page.xResolution = 200 + static_cast<int32_t>(seed % 7) * 50;
  page.yResolution = page.xResolution + 100;
  const uint32_t max = MaxValue(bitsPerPixel);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Unsigned arithmetic, so the products wrap without undefined behaviour. The shifts below
      // bring high bits down, because the mask keeps just the low ones.
      uint32_t v = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u ^
                   seed * 2246822519u;
      v ^= v >> 13;
      v *= 3266489917u;
      v ^= v >> 16;
      page.values.push_back(v & max);
    }
  }
  LayOut(&page);
  return page;
}

std::array<uint8_t, 3> ShownColour(const TestPage &page, int32_t x, int32_t y) {
  const uint32_t v = page.Value(x, y);
  switch (page.bitsPerPixel) {
  case 1: {
    const uint8_t grey = v != 0 ? 0 : 255;
    return {grey, grey, grey};
  }
  case 3: // bit 0 takes red away, bit 1 green, bit 2 blue
    return {static_cast<uint8_t>(v & 1 ? 0 : 255), static_cast<uint8_t>(v & 2 ? 0 : 255),
            static_cast<uint8_t>(v & 4 ? 0 : 255)};
  case 4: {
    // 17 * 15 = 255, so the 16 values spread evenly from white at 0 to black at 15.
    const auto grey = static_cast<uint8_t>(255 - 17 * v);
    return {grey, grey, grey};
  }
  case 8: {
    const auto grey = static_cast<uint8_t>(255 - v);
    return {grey, grey, grey};
  }
  default:
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  }
}

TestPage EndedShort(const TestPage &page, size_t delivered) {
  TestPage kept = page;
  const size_t width = size_t(page.width);
  if (page.bitsPerPixel == 24 && page.planar != 1) {
    const size_t row = width; // one byte a sample
    for (size_t y = 0; y < size_t(page.height); ++y) {
      for (size_t p = 0; p < 3; ++p) {
        const size_t start =
            page.planar == 2 ? (p * size_t(page.height) + y) * row : (y * 3 + p) * row;
        if (start + row <= delivered) {
          continue;
        }
        const uint32_t sample = 0xFFu << (16 - 8 * p); // red, green, blue
        for (size_t x = 0; x < width; ++x) {
          kept.values[y * width + x] |= sample;
        }
      }
    }
    return kept;
  }
  const size_t bits = size_t(page.bitsPerPixel);
  const size_t rowBytes = page.bitsPerPixel == 3 ? (width + 1) / 2 : (bits * width + 7) / 8;
  const size_t pixelBits = page.bitsPerPixel == 3 ? 4 : bits;
  for (size_t y = 0; y < size_t(page.height); ++y) {
    for (size_t x = 0; x < width; ++x) {
      const size_t last = y * rowBytes + (x * pixelBits + pixelBits - 1) / 8;
      if (last >= delivered) {
        kept.values[y * width + x] = page.bitsPerPixel == 24 ? 0xFFFFFFu : 0u;
      }
    }
  }
  return kept;
}

uint32_t StoredValue(const TestPage &page, int32_t x, int32_t y) {
  const uint32_t v = page.Value(x, y);
  switch (page.bitsPerPixel) {
  case 1:
    return 1 - v;
  case 8:
    return 255 - v;
  default:
    return v;
  }
}

// Checks run from coarse to fine: the pixel loop uses the page's size, so the geometry has to
// match before it starts.
std::string CompareBitmap(const ToolkitBitmap &bitmap, const TestPage &page) {
  std::ostringstream out;
  if (KernelBitmapHasStorage(&bitmap) != 1) {
    return "the bitmap holds no storage";
  }
  int32_t width = 0, height = 0, depth = 0, xRes = 0, yRes = 0;
  KernelGetBitmapGeometry(&bitmap, &width, &height, &depth, nullptr);
  KernelGetBitmapResolution(&bitmap, &xRes, &yRes);
  if (width != page.width || height != page.height || depth != page.bitsPerPixel) {
    out << "geometry " << width << "x" << height << "x" << depth << ", scanned " << page.width
        << "x" << page.height << "x" << page.bitsPerPixel;
    return out.str();
  }
  if (xRes != page.xResolution || yRes != page.yResolution) {
    out << "resolution " << xRes << "x" << yRes << ", scanned " << page.xResolution << "x"
        << page.yResolution;
    return out.str();
  }
  for (int32_t y = 0; y < page.height; ++y) {
    for (int32_t x = 0; x < page.width; ++x) {
      uint32_t value = 0;
      uint8_t rgb[3] = {};
      KernelGetBitmapPixel(&bitmap, x, y, &value);
      KernelGetBitmapColour(&bitmap, x, y, rgb);
      const auto shown = ShownColour(page, x, y);
      // Stored value and shown colour are both checked, since a wrong palette can show wrong
      // colours for the right values.
      if (value != StoredValue(page, x, y) || rgb[0] != shown[0] || rgb[1] != shown[1] ||
          rgb[2] != shown[2]) {
        out << "pixel (" << x << ", " << y << ") stores " << value << " showing " << int(rgb[0])
            << "," << int(rgb[1]) << "," << int(rgb[2]) << "; expected " << StoredValue(page, x, y)
            << " showing " << int(shown[0]) << "," << int(shown[1]) << "," << int(shown[2]);
        return out.str();
      }
    }
  }
  return "";
}

// Depending on the message, lparam is a plain value, a buffer size or the address of the answer,
// so out may be dereferenced only in the cases that treat it as an address. page is null once the
// list is used up.
int32_t ISIS_CALL PageDriverProc(void *driverData, uint32_t message, IsisParam wparam,
                                 IsisParam lparam) {
  auto *driver = static_cast<PageDriver *>(driverData);
  auto *out = reinterpret_cast<int32_t *>(lparam);
  const TestPage *page =
      driver->next < driver->pages.size() ? &driver->pages[driver->next] : nullptr;
  switch (message & 0xFFFFu) {
  case ISIS_DRIVER_OPEN:
  case ISIS_DRIVER_INIT:
  case ISIS_DRIVER_CLOSE:
  case MSG_RESTORE_SETTINGS:
  case MSG_STORE_SETTINGS:
  case MSG_ATTACH_ELEMENT:
    return 0;
  case MSG_SETTINGS_DIALOG:
    return driver->dialogStatus;
  case MSG_SET_TAG: {
    const auto tag = static_cast<uint16_t>(wparam & 0xFFFFu);
    // Keeps the low 32 bits, so a negative value survives the trip through the parameter:
    // 0xFFFFFFFF becomes -1.
    const auto value = static_cast<int32_t>(static_cast<uint32_t>(lparam));
    driver->tagSets.emplace_back(tag, value);
    if (tag == 1293) {
      driver->tag1293 = value;
    }
    return 0;
  }
  case MSG_GET_TAG_RATIONAL:
    if (page == nullptr || (wparam != 282 && wparam != 283)) {
      return -1;
    }
    // Numerator and denominator, so lparam must point to two int32_t.
    out[0] = wparam == 282 ? page->xResolution : page->yResolution;
    out[1] = 1;
    return 0;
  case MSG_GET_TAG: {
    int32_t value = 0;
    switch (wparam & 0xFFFFu) {
    case 259:
      // Within a zone the page's own compression wins; outside it the batch-wide answer applies,
      // or a failure when the test has switched that answer off.
      if (driver->inZone && page != nullptr) {
        value = page->compression;
      } else if (driver->answersCompression) {
        value = driver->compression;
      } else {
        return -1;
      }
      break;
    case 1283:
      value = static_cast<int32_t>(driver->feederTag);
      break;
    case 1293:
      value = driver->tag1293;
      break;
    case 256:
    case 257:
    case 284:
    case 277:
    case 258:
    case 262:
      // These answer outside a zone too, describing the page the next zone would scan.
      if (page == nullptr) {
        return -1;
      }
      value = wparam == 256   ? page->width
              : wparam == 257 ? page->height
              : wparam == 284 ? page->planar
              : wparam == 277 ? SamplesOf(page->bitsPerPixel)
              : wparam == 258 ? page->bitsPerPixel / SamplesOf(page->bitsPerPixel)
                              : page->photometric;
      break;
    default:
      return -1;
    }
    *out = value;
    return 0;
  }
  case MSG_NEXT_PAGE: {
    // Calls count from 0, matching the keys of nextPageStatuses. The feeder state is written even
    // when a failing status is returned.
    const int32_t call = driver->nextPageCalls++;
    *reinterpret_cast<uint32_t *>(lparam) = page != nullptr ? ISIS_FEED_PAGE_READY : 0;
    auto found = driver->nextPageStatuses.find(call);
    return found != driver->nextPageStatuses.end() ? found->second : 0;
  }
  case MSG_CANCEL_PAGES: {
    // With 5 pages and next at 2 this answers 3, and later zones find the feeder empty.
    const auto waiting = static_cast<int32_t>(driver->pages.size() - driver->next);
    driver->next = driver->pages.size();
    return waiting;
  }
  case ISIS_DRIVER_ZONE_BEGIN: {
    if (page == nullptr) {
      return DRV_FEEDER_EMPTY;
    }
    // Counts failed starts as well, but not attempts on an empty feeder.
    ++driver->zones;
    // A failing start uses the sheet up without scanning it; a positive
    // answer is a warning and the page is scanned all the same.
    auto failure = driver->zoneBeginFailures.find(driver->next);
    if (failure != driver->zoneBeginFailures.end() && failure->second < 0) {
      ++driver->next;
      return failure->second;
    }
    driver->inZone = true;
    // Block sizes restart from the first one in each zone, so a page's blocks don't depend on the
    // pages before it.
    driver->offset = 0;
    driver->block = 0;
    return failure != driver->zoneBeginFailures.end() ? failure->second : 0;
  }
  case ISIS_DRIVER_ZONE_READ: {
    if (!driver->inZone || page == nullptr) {
      return -1;
    }
    // The page is not used up here; the zone's end message moves past it.
    auto failure = driver->readFailures.find(driver->next);
    if (failure != driver->readFailures.end()) {
      return failure->second;
    }
    const size_t left = page->data.size() - driver->offset;
    // blockSizes must not be empty, as its size is the divisor.
    const size_t want =
        static_cast<size_t>(driver->blockSizes[driver->block++ % driver->blockSizes.size()]);
    // A 400-byte page with a block size of 300 and a large enough buffer gives 300, then 100, then
    // 0 once nothing is left.
    const size_t count = std::min({left, want, static_cast<size_t>(lparam)});
    std::memcpy(reinterpret_cast<uint8_t *>(wparam), page->data.data() + driver->offset, count);
    driver->offset += count;
    return static_cast<int32_t>(count);
  }
  case ISIS_DRIVER_ZONE_END:
    // A failed start has already moved next on and left inZone false, so an end message after it
    // must not skip another page.
    if (driver->inZone) {
      driver->inZone = false;
      ++driver->next;
    }
    return 0;
  default:
    return -1;
  }
}

Event Call(const char *name) { return Event{name, 0, 0, 0}; }

// The empty call name is what marks an event as a message when it is printed.
Event Msg(uint32_t message, uint64_t wparam, uint64_t lparam) {
  return Event{"", message, wparam, lparam};
}

std::ostream &operator<<(std::ostream &out, const Event &event) {
  if (!event.call.empty()) {
    return out << event.call;
  }
  auto param = [&](uint64_t value) -> std::ostream & {
    return value == kPointer ? out << "ptr" : out << value;
  };
  out << "msg " << event.message << " (";
  param(event.wparam) << ", ";
  return param(event.lparam) << ")";
}

std::vector<Event> Then(std::vector<Event> a, const std::vector<Event> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Event> TracedEvents(const std::string &scannerName, uint32_t thread) {
  std::vector<Event> events;
  const int32_t count = IsisTraceCount();
  for (int32_t i = 0; i < count; ++i) {
    IsisTraceEntry entry{};
    // Thread 0 stands for no filter.
    if (IsisTraceRead(i, &entry) != 1 || (thread != 0 && entry.thread != thread)) {
      continue;
    }
    if (entry.kind == ISIS_TRACE_CALL) {
      if (std::string(entry.target) != "PixDrvDefault") {
        events.push_back(Call(entry.target));
      }
      continue;
    }
    // The filter looks at the low 16 bits of the message, while the event keeps the whole number.
    if (entry.kind != ISIS_TRACE_DRIVER || scannerName != entry.target ||
        (entry.message & 0xFFFFu) >= 0x7F00u) {
      continue;
    }
    Event event = Msg(entry.message, entry.wparam, entry.lparam);
    // Addresses change from run to run, so they are replaced by kPointer to let a test write its
    // expected list in advance.
    switch (entry.message & 0xFFFFu) {
    case MSG_GET_TAG:
    case MSG_GET_TAG_RATIONAL:
    case MSG_NEXT_PAGE:
      event.lparam = kPointer;
      break;
    case MSG_ATTACH_ELEMENT:
      // Zero is kept, so attaching nothing stays distinct from attaching an element.
      if (event.wparam != 0) {
        event.wparam = kPointer;
      }
      break;
    default:
      break;
    }
    events.push_back(event);
  }
  return events;
}

// Longer numbers are not cut: page 1 of "p" gives p0001.tif, page 12345 gives p12345.tif.
std::string Numbered(const std::string &stem, size_t page, const std::string &extension) {
  std::ostringstream name;
  name << stem << std::setw(4) << std::setfill('0') << page << extension;
  return name.str();
}

namespace {

uint64_t ProcessNumber() {
#if defined(_WIN32)
  return uint64_t(_getpid());
#else
  return uint64_t(getpid());
#endif
}

} // namespace

// The counter separates folders within one process, the process number those of programs running
// at once.
TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path();
  // The process in the name: test programs run side by side, and the same
  // addresses recur in each of them.
  for (;;) {
    std::ostringstream name;
    name << "isisacq-acquire-" << ProcessNumber() << "-" << counter++;
    const fs::path candidate = base / name.str();
    std::error_code error;
    // Answers false for a folder that already exists, so a leftover one is passed over and the
    // next number tried.
    if (fs::create_directory(candidate, error)) {
      // Forward slashes on Windows too, in line with the "/" that File adds.
      path = candidate.generic_string();
      return;
    }
  }
}

TempFolder::~TempFolder() {
  // Taking the error code keeps remove_all from throwing a filesystem error out of the destructor;
  // a folder that can't be removed is left behind silently.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

} // namespace acquire_test
