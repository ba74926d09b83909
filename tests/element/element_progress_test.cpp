// The progress callback: after each block the element took, the page's
// number, its bytes so far and its expected size; none for a failed page,
// and the page is built the same with or without a callback.
#include <tuple>

#include "element_harness.h"

namespace element_test {
namespace {

// (page, bytesSoFar, bytesExpected) of one call.
using Progress = std::tuple<int32_t, int64_t, int64_t>;

void ISISACQ_CALL RecordProgress(int32_t page, int64_t bytesSoFar, int64_t bytesExpected,
                                 intptr_t userData) {
  reinterpret_cast<std::vector<Progress> *>(userData)->emplace_back(page, bytesSoFar,
                                                                    bytesExpected);
}

struct ProgressCase {
  const char *name;
  PageTags tags;
  size_t blockSize; // 0: the page in one block
  bool raw;         // compressed, in a batch: streamed, size unknown
  bool withFile;    // raw blocks written into a file
  size_t extra;     // bytes a driver sends past the page's size
  bool follow;      // a callback is set
};
void PrintTo(const ProgressCase &c, std::ostream *out) { *out << c.name; }

const ProgressCase kCases[] = {
    {"ChunkyOneBlock", MakeTags(6, 4, 1, 8, 1), 0, false, false, 0, true},
    {"ChunkySeveralBlocks", MakeTags(6, 4, 1, 8, 1), 7, false, false, 0, true},
    {"ChunkyOneByteBlocks", MakeTags(13, 3, 1, 1, 1), 1, false, false, 0, true},
    {"ColourChunky", MakeTags(5, 3, 3, 8, 1), 4, false, false, 0, true},
    {"PlanesInTurn", MakeTags(10, 2, 3, 8, 2), 25, false, false, 0, true},
    {"PlanesByRow", MakeTags(7, 5, 3, 8, 5000), 13, false, false, 0, true},
    {"BytesPastThePage", MakeTags(6, 4, 1, 8, 1), 10, false, false, 5, true},
    {"RawUnwritten", MakeTags(24, 6, 1, 8, 1, 32773), 50, true, false, 0, true},
    {"RawIntoFile", MakeTags(24, 6, 1, 8, 1, 32773), 50, true, true, 0, true},
    {"NoCallback", MakeTags(10, 4, 3, 8, 5000), 9, false, false, 0, false},
};

// The element with RecordProgress set as the thread's callback on Follow.
class FollowedElementTest : public ElementTest {
protected:
  void Follow() {
    context->acquisition.progressCallback = RecordProgress;
    context->acquisition.progressUserData = reinterpret_cast<intptr_t>(&calls);
  }
  void TearDown() override {
    context->acquisition.progressCallback = nullptr;
    context->acquisition.progressUserData = 0;
    ElementTest::TearDown();
  }
  std::vector<Progress> calls;
};

class ElementProgress : public FollowedElementTest,
                        public testing::WithParamInterface<ProgressCase> {
protected:
  // What the driver sends: the page's rows, or PackBits literal runs of them.
  std::vector<uint8_t> Sent(uint32_t seed) const {
    const ProgressCase &c = GetParam();
    std::vector<uint8_t> rows = Pattern(size_t(RowBytes(c.tags)) * size_t(c.tags.height), seed);
    if (!c.raw) {
      rows.resize(rows.size() + c.extra, 0x5A);
      return rows;
    }
    std::vector<uint8_t> packed;
    const size_t row = size_t(RowBytes(c.tags));
    for (size_t y = 0; y < size_t(c.tags.height); ++y) {
      packed.push_back(uint8_t(row - 1));
      packed.insert(packed.end(), rows.begin() + ptrdiff_t(y * row),
                    rows.begin() + ptrdiff_t((y + 1) * row));
    }
    return packed;
  }
};

// Two pages in one element run: each restarts its count, the second is page
// 2, every block is reported, and an uncompressed page reaches its size
// exactly at its last block.
TEST_P(ElementProgress, ReportsEveryBlockOfEveryPage) {
  const ProgressCase &c = GetParam();
  if (c.withFile) {
    SKIP_WITHOUT_FILES();
    fileName = TempFile("progress.tif");
    context->page.outputFileName = fileName.data();
    context->page.singleFile = 1;
  }
  if (c.raw) {
    context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  }
  if (c.follow) {
    Follow();
  }
  const int64_t pageBytes = c.raw ? 0 : int64_t(RowBytes(c.tags)) * c.tags.height;
  std::vector<Progress> expected;
  for (int32_t page = 1; page <= 2; ++page) {
    const std::vector<uint8_t> data = Sent(uint32_t(page));
    const size_t block = c.blockSize == 0 ? data.size() : c.blockSize;
    for (size_t at = block; at < data.size() + block; at += block) {
      expected.emplace_back(page, int64_t(std::min(at, data.size())), pageBytes);
    }
    ASSERT_EQ(Page(c.tags, data, c.blockSize), 0);
    EXPECT_EQ(context->page.pagesCompleted, page);
    FreeTarget();
  }
  if (!c.follow) {
    EXPECT_TRUE(calls.empty());
    return;
  }
  EXPECT_EQ(calls, expected);
  if (!c.raw && c.extra == 0) {
    // The page's size is reached at its last block and not before.
    for (size_t i = 0; i < calls.size(); ++i) {
      const bool last = i + 1 == calls.size() || std::get<0>(calls[i + 1]) != std::get<0>(calls[i]);
      EXPECT_EQ(std::get<1>(calls[i]) == pageBytes, last) << "call " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ElementProgress, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A page that failed reports none of its blocks: its start refused the
// layout or the geometry, or its data met a depth the element cannot take.
struct FailedCase {
  const char *name;
  PageTags tags;
  int32_t startResult;
};
void PrintTo(const FailedCase &c, std::ostream *out) { *out << c.name; }

const FailedCase kFailedCases[] = {
    {"SixteenBit", MakeTags(4, 2, 1, 16, 1), DRV_BAD_DEPTH},
    {"HeightUnknown", MakeTags(4, -1, 1, 8, 1), DRV_BAD_GEOMETRY},
    {"PlanesOfAnUnknownKind", MakeTags(4, 2, 3, 8, 3), DRV_BAD_DEPTH},
};

class ElementProgressFailed : public FollowedElementTest,
                              public testing::WithParamInterface<FailedCase> {};

TEST_P(ElementProgressFailed, ReportsNothing) {
  Follow();
  EXPECT_EQ(Start(GetParam().tags), GetParam().startResult);
  (void)Feed(Pattern(64), 16);
  EXPECT_TRUE(calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ElementProgressFailed, testing::ValuesIn(kFailedCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace element_test
