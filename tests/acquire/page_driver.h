// An in-process scanner driver for the acquisition tests: it scans a list of
// pages, block by block, answers the tags a batch and the pipe element read,
// reports its feeder, and fails where a test tells it to. Plus pages of every
// layout with the pixels a caller must see, and readers of the toolkit's
// trace.
#ifndef ISISACQ_TESTS_ACQUIRE_PAGE_DRIVER_H
#define ISISACQ_TESTS_ACQUIRE_PAGE_DRIVER_H

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "imaging_toolkit.h"
#include "isis_test_control.h"

namespace acquire_test {

// One page as the scanner sends it. values holds one value per pixel, row by
// row: 0/1, 0..7, 0..15, 0..255 (0 is white for 1- and 8-bit scans), or
// 0xRRGGBB at 24 bits. data is what the driver delivers.
struct TestPage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 8;
  int32_t planar = 1; // 1, 2 or 5000
  int32_t compression = 1;
  int32_t photometric = 0;
  int32_t xResolution = 300;
  int32_t yResolution = 300;
  std::vector<uint32_t> values;
  std::vector<uint8_t> data;

  uint32_t Value(int32_t x, int32_t y) const { return values[size_t(y) * size_t(width) + x]; }
};

// A page with a pattern that differs for every seed and covers the depth's
// values, laid out as a driver sends it.
TestPage MakePage(int32_t bitsPerPixel, int32_t planar, int32_t width, int32_t height,
                  uint32_t seed);
// Lays out page.values into page.data for its depth and planar configuration.
void LayOut(TestPage *page);

// The page as it is kept when the driver ends it after its first
// `delivered` bytes: every pixel whose bytes did not all come is white (0
// below 24 bits, each missing sample 255 in colour); a plane row only part
// of which came is white whole.
TestPage EndedShort(const TestPage &page, size_t delivered);

// The colour (red, green, blue) the page shows: 1- and 8-bit scans with 0
// white, 3- and 4-bit pages through their palettes, 24-bit as scanned.
std::array<uint8_t, 3> ShownColour(const TestPage &page, int32_t x, int32_t y);
// The value the caller's bitmap must store for the pixel: inverted at 1 and
// 8 bits, unchanged otherwise (0xRRGGBB at 24).
uint32_t StoredValue(const TestPage &page, int32_t x, int32_t y);

// Compares a bitmap with the page: geometry, resolution, every stored value
// and every shown colour. Empty when they match, else the first difference.
std::string CompareBitmap(const ToolkitBitmap &bitmap, const TestPage &page);

struct PageDriver {
  std::vector<TestPage> pages;
  size_t next = 0;         // the page the next zone scans
  int32_t compression = 1; // answer to tag 259 outside a zone
  bool answersCompression = true;
  uint32_t feederTag = ISIS_FEED_HAS_FEEDER; // answer to tag 1283
  int32_t tag1293 = 0;
  int32_t dialogStatus = 0;
  // Blocks of a zone, cycled; each at most the transfer buffer.
  std::vector<int32_t> blockSizes = {8192};
  // Page index -> status of its zone's start (negative: the sheet is used up
  // unscanned; positive: a warning, the page is still scanned), or of its
  // first data read.
  std::map<size_t, int32_t> zoneBeginFailures;
  std::map<size_t, int32_t> readFailures;
  // Status of the nth MSG_NEXT_PAGE (from 0); 0 when not listed.
  std::map<int32_t, int32_t> nextPageStatuses;
  // Observations.
  int32_t nextPageCalls = 0;
  int32_t zones = 0;
  std::vector<std::pair<uint16_t, int32_t>> tagSets;

  // Internal zone state.
  bool inZone = false;
  size_t offset = 0;
  size_t block = 0;
};

int32_t ISIS_CALL PageDriverProc(void *driverData, uint32_t message, IsisParam wparam,
                                 IsisParam lparam);

// A traced event: an entry-point call (call set) or a message to the named
// driver. Pointers carried in wparam or lparam are kept as kPointer.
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
std::vector<Event> Then(std::vector<Event> a, const std::vector<Event> &b);

// Entry-point calls (the toolkit's default handling left out) and messages
// that scannerName's driver received from the library (not the element's
// reads, not the toolkit's lifecycle messages), since the last IsisTraceClear.
// With thread nonzero only that thread's.
std::vector<Event> TracedEvents(const std::string &scannerName, uint32_t thread = 0);

// stem, the page number in at least four digits, extension.
std::string Numbered(const std::string &stem, size_t page, const std::string &extension);

// Makes a fresh folder under the system's temporary folder; removes it with
// everything in it when destroyed.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  std::string path;
  std::string File(const std::string &name) const { return path + "/" + name; }
};

} // namespace acquire_test

#endif
