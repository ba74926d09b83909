// The element's surroundings for the tests: fake driver, recording sink,
// library attach, pixel readers.
#include "element_harness.h"

#include <cstring>
#include <filesystem>

#include "library_attach.h"

namespace element_test {

namespace {

// The handle is the FakeDriver that SetUp put in the record, so a test shapes the answers by
// editing its maps. -1 means not answered, and the caller's slot is then left untouched.
int32_t ISIS_CALL DriverProc(PipeHandle handle, uint32_t message, IsisParam wparam,
                             IsisParam lparam) {
  auto *driver = static_cast<FakeDriver *>(handle);
  switch (message) {
  case MSG_DECLARE_TAG:
    driver->declared.push_back(uint32_t(lparam));
    return 0;
  case MSG_GET_TAG: {
    // Recorded before the lookup, so tags that go unanswered show up in asked too.
    driver->asked.push_back(uint32_t(wparam));
    auto found = driver->tags.find(uint32_t(wparam));
    if (found == driver->tags.end()) {
      return -1;
    }
    *reinterpret_cast<int32_t *>(lparam) = found->second;
    return 0;
  }
  case MSG_GET_TAG_RATIONAL: {
    driver->asked.push_back(uint32_t(wparam));
    auto found = driver->rationals.find(uint32_t(wparam));
    if (found == driver->rationals.end()) {
      return -1;
    }
    // Two 32-bit values, 8 bytes, numerator first: the default resolution is delivered as 300 and
    // then 1.
    std::memcpy(reinterpret_cast<int32_t *>(lparam), found->second.data(), 8);
    return 0;
  }
  default:
    return -1;
  }
}

int32_t ISIS_CALL SinkProc(PipeHandle handle, uint32_t message, IsisParam wparam,
                           IsisParam lparam) {
  auto *sink = static_cast<FakeSink *>(handle);
  Forwarded forwarded{message, wparam, {}};
  // Only the low sixteen bits name the message; the high bits may be set and are kept in the
  // record as they came.
  if ((message & 0xFFFF) == MSG_PAGE_DATA && lparam != 0) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(lparam);
    // The bytes are copied because Feed's block buffer is gone once the send is over, while tests
    // read the record later.
    forwarded.bytes.assign(bytes, bytes + wparam);
  }
  sink->received.push_back(std::move(forwarded));
  // If the element handed this value back, the tests that expect 0 from a forwarded block would
  // fail.
  return -1; // ignored by the element
}

} // namespace

bool HaveFiles() {
  // Ending handle 0 serves as a probe that needs no file: only the unsupported code means there is
  // no file library. The answer is computed once and kept.
  static const bool have = FileRawEnd(0) != IMG_ERR_UNSUPPORTED;
  return have;
}

// Overwrites these nine keys and leaves others alone, so a test that wants a tag unanswered must
// erase it after this call and send the start message itself.
void FakeDriver::Set(const PageTags &page) {
  tags[256] = page.width;
  tags[257] = page.height;
  tags[284] = page.planar;
  tags[277] = page.samples;
  tags[258] = page.bits;
  tags[259] = page.compression;
  tags[262] = page.photometric;
  rationals[282] = {page.xResolution[0], page.xResolution[1]};
  rationals[283] = {page.yResolution[0], page.yResolution[1]};
}

PageTags MakeTags(int32_t width, int32_t height, int32_t samples, int32_t bits, int32_t planar,
                  int32_t compression) {
  PageTags tags;
  tags.width = width;
  tags.height = height;
  tags.samples = samples;
  tags.bits = bits;
  tags.planar = planar;
  tags.compression = compression;
  return tags;
}

// Rows are rounded up to whole bytes: 13 one-bit pixels take 2. Depth 3 is stored two pixels to a
// byte, not packed, so 5 pixels take 3. For a planar page the result covers one row of all three
// planes together.
int32_t RowBytes(const PageTags &page) {
  const int32_t depth = page.samples * page.bits;
  if (depth == 3) {
    return (page.width + 1) / 2;
  }
  return (page.width * depth + 7) / 8;
}

namespace {

uint32_t PixelIn(const uint8_t *row, int32_t depth, int32_t x) {
  switch (depth) {
  case 1:
    // Pixel 0 is the top bit; pixel 9 is bit 6 of the second byte.
    return (row[x / 8] >> (7 - x % 8)) & 1u;
  case 3:
  case 4:
    // Even pixels are in the high half of the byte, odd ones in the low half.
    return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0xFu;
  case 8:
    return row[x];
  case 24:
    return row[3 * x] | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
  default:
    ADD_FAILURE() << "no pixel reader for depth " << depth;
    return 0;
  }
}

} // namespace

uint32_t PixelAt(const ToolkitBitmap &bitmap, int32_t x, int32_t y) {
  // Rows are stepped by stride and not by width, because a bitmap row may be padded.
  return PixelIn(bitmap.data + size_t(y) * size_t(bitmap.stride), bitmap.bitsPerPixel, x);
}

uint32_t DataPixelAt(const std::vector<uint8_t> &data, const PageTags &page, int32_t x, int32_t y) {
  return PixelIn(data.data() + size_t(y) * size_t(RowBytes(page)), page.samples * page.bits, x);
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  uint32_t state = seed * 2654435761u + 12345u;
  for (uint8_t &byte : bytes) {
    // Unsigned arithmetic wraps by definition, so a seed gives the same bytes on any platform. The
    // byte is taken from bits 16 to 23, as the low bits of such a generator repeat quickly.
    state = state * 1103515245u + 12345u;
    byte = uint8_t(state >> 16);
  }
  return bytes;
}

void ElementTest::SetUp() {
  context = FetchScanContext();
  ASSERT_NE(context, nullptr);
  ImagingClearFaults();
  context->acquisition.acquisitionMode = ACQUISITION_SINGLE;
  context->page.outputFileName = nullptr;
  context->page.singleFile = 0;
  context->page.outputFormat = FILE_FORMAT_TIFF;
  record.upstream.messageProc = DriverProc;
  record.upstream.handle = &driver;
  record.upstream.loaded = 1;
  record.downstream.messageProc = SinkProc;
  record.downstream.handle = &sink;
  record.downstream.loaded = 1;
  // Taken before the element is initialised, so that TearDown's comparison covers whatever the
  // element allocates during the whole test.
  outstandingBefore = KernelMemOutstanding();
  ASSERT_EQ(Send(MSG_INIT_ELEMENT, reinterpret_cast<IsisParam>(&target)), 0);
}

void ElementTest::TearDown() {
  // Closing comes first so that a page left open by the test is freed, then the test's own bitmap;
  // only then can the count be compared.
  EXPECT_EQ(Send(MSG_CLOSE_ELEMENT), 0);
  FreeTarget();
  ImagingClearFaults();
  // The name lives in the fixture, which is about to be destroyed, so the shared context must not
  // keep pointing at it.
  context->page.outputFileName = nullptr;
  context->acquisition.acquisitionMode = ACQUISITION_SINGLE;
  EXPECT_EQ(KernelMemOutstanding(), outstandingBefore) << "the element left storage behind";
  for (const std::string &name : tempFiles) {
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
  }
}

int32_t ElementTest::Send(uint32_t message, IsisParam wparam, IsisParam lparam) {
  return ISISData2DRAV(&record, message, wparam, lparam);
}

int32_t ElementTest::Start(const PageTags &page) {
  driver.Set(page);
  return Send(MSG_START_PAGE);
}

int32_t ElementTest::Feed(const std::vector<uint8_t> &data, size_t blockSize) {
  // A size of 0 would never advance the loop below. Empty data still sends nothing, since the loop
  // does not run.
  if (blockSize == 0) {
    blockSize = data.size();
  }
  int32_t first = 0;
  // The last block takes the remainder: 60 bytes in blocks of 25 go out as 25, 25 and 10.
  for (size_t at = 0; at < data.size(); at += blockSize) {
    const size_t count = std::min(blockSize, data.size() - at);
    // Each block in a buffer of its own, so that reading past it is caught.
    std::vector<uint8_t> block(data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + count));
    const int32_t r =
        Send(MSG_PAGE_DATA, IsisParam(count), reinterpret_cast<IsisParam>(block.data()));
    // A failure does not stop the loop, so tests can see what happens to the blocks after the
    // failed one.
    if (r != 0 && first == 0) {
      first = r;
    }
  }
  return first;
}

int32_t ElementTest::End() { return Send(MSG_END_PAGE); }

int32_t ElementTest::Page(const PageTags &page, const std::vector<uint8_t> &data,
                          size_t blockSize) {
  // These checks do not abort, so the end message is sent even after a failed start.
  EXPECT_EQ(Start(page), 0);
  EXPECT_EQ(Feed(data, blockSize), 0);
  return End();
}

void ElementTest::FreeTarget() {
  // The flag tells whether a bitmap was built, so this may be called after pages that produced
  // none.
  if ((target.flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
    KernelFreeBitmap(&target);
  }
}

std::string ElementTest::TempFile(const char *name) {
  const auto *info = testing::UnitTest::GetInstance()->current_test_info();
  // Suite and test name are part of the file name, so tests running side by side do not share a
  // file. Parameterised names contain slashes, which would be taken for directories and are
  // replaced below.
  std::string unique =
      std::string("element_") + info->test_suite_name() + "_" + info->name() + "_" + name;
  for (char &c : unique) {
    if (c == '/') {
      c = '_';
    }
  }
  std::string path = (std::filesystem::temp_directory_path() / unique).string();
  std::error_code ignored;
  // Clears a leftover from an aborted run, so that tests can treat the file's existence as proof
  // of a write. The error_code form does not throw if there is none.
  std::filesystem::remove(path, ignored);
  tempFiles.push_back(path);
  return path;
}

} // namespace element_test
