// A small stand-in for what surrounds the pipe element: an element record
// whose upstream pipe answers the page's tags like a driver and whose
// downstream pipe records what the element forwards, plus helpers to play a
// page through ISISData2DRAV and read back its pixels.
#ifndef ISISACQ_TESTS_ELEMENT_HARNESS_H
#define ISISACQ_TESTS_ELEMENT_HARNESS_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "element.h"
#include "element_internal.h"
#include "imaging_test_control.h"
#include "scan_context.h"

namespace element_test {

// Whether the imaging toolkit's file library writes files in this build
// (it refuses every call as unsupported where it has no TIFF support).
bool HaveFiles();
#define SKIP_WITHOUT_FILES()                                                                       \
  if (!HaveFiles())                                                                                \
  GTEST_SKIP() << "no file library in this build"

// The tags a page start reads, as the fake driver answers them. A tag
// missing from the map is not answered.
struct PageTags {
  int32_t width = 0;
  int32_t height = 0;
  int32_t samples = 1;
  int32_t bits = 8;
  int32_t planar = 1;
  int32_t compression = 1;
  int32_t photometric = 0;
  int32_t xResolution[2] = {300, 1};
  int32_t yResolution[2] = {300, 1};
};

struct Forwarded {
  uint32_t message;
  IsisParam wparam;
  std::vector<uint8_t> bytes;
};

struct FakeDriver {
  std::map<uint32_t, int32_t> tags;                     // 32-bit answers
  std::map<uint32_t, std::array<int32_t, 2>> rationals; // rational answers
  std::vector<uint32_t> declared;                       // MSG_DECLARE_TAG lparams
  std::vector<uint32_t> asked;                          // tags asked for, in order
  void Set(const PageTags &page);
};

struct FakeSink {
  std::vector<Forwarded> received;
};

// A page of the given geometry and layout, uncompressed unless told.
PageTags MakeTags(int32_t width, int32_t height, int32_t samples, int32_t bits, int32_t planar,
                  int32_t compression = 1);

// Bytes of one delivered row, as the driver lays it out.
int32_t RowBytes(const PageTags &page);

// Pixel value at (x, y) of a bitmap as the toolkit lays it out: 1- and
// 4-bit packed most significant bits first, 3-bit two pixels to a byte,
// 8-bit one byte, 24-bit three bytes (returned as 0xBBGGRR from bytes 0,1,2).
uint32_t PixelAt(const ToolkitBitmap &bitmap, int32_t x, int32_t y);

// The same for the driver's chunky data, rows of RowBytes bytes.
uint32_t DataPixelAt(const std::vector<uint8_t> &data, const PageTags &page, int32_t x, int32_t y);

// Deterministic page content of n bytes.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1);

// Plays pages through the element on the calling thread and checks at the
// end that nothing the element allocated is left over.
class ElementTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  int32_t Send(uint32_t message, IsisParam wparam = 0, IsisParam lparam = 0);
  int32_t Start(const PageTags &page);
  // Feeds data in blocks of blockSize bytes (0: one block). Returns the
  // first nonzero result, or 0.
  int32_t Feed(const std::vector<uint8_t> &data, size_t blockSize = 0);
  int32_t End();
  // Start, data, end; returns the end's result. Start and data must give 0.
  int32_t Page(const PageTags &page, const std::vector<uint8_t> &data, size_t blockSize = 0);
  void FreeTarget();
  std::string TempFile(const char *name);

  ScanContext *context = nullptr;
  IsisElementRecord record{};
  FakeDriver driver;
  FakeSink sink;
  ToolkitBitmap target{};
  int64_t outstandingBefore = 0;
  std::vector<std::string> tempFiles;
  std::string fileName; // held for outputFileName
};

} // namespace element_test

#endif
