// D_ISISSetProgressCallback through the shipped library: pages numbered
// within each acquisition, every page's bytes counted up to its size, the
// callback per thread, and its calls that would pull the scan away refused.
#include <thread>
#include <tuple>
#include <vector>

#include "acquire_fixture.h"
#include "page_recorder.h"

namespace acquire_test {
namespace {

struct Follower {
  std::vector<std::tuple<int32_t, int64_t, int64_t>> calls; // page, so far, expected
  bool reenter = false;
  std::vector<int32_t> reentry; // results of the calls made from the first block
};

void ISISACQ_CALL Follow(int32_t page, int64_t bytesSoFar, int64_t bytesExpected,
                         intptr_t userData) {
  auto *follower = reinterpret_cast<Follower *>(userData);
  follower->calls.emplace_back(page, bytesSoFar, bytesExpected);
  if (follower->reenter && follower->calls.size() == 1) {
    follower->reentry = CallBackIntoTheLibrary();
  }
}

class ProgressTest : public AcquireTest {
protected:
  void SetUp() override {
    AcquireTest::SetUp();
    ASSERT_EQ(D_ISISSetProgressCallback(Follow, reinterpret_cast<intptr_t>(&follower)), RC_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(D_ISISSetProgressCallback(nullptr, 0), RC_SUCCESS);
    AcquireTest::TearDown();
  }
  int32_t Batch() {
    return D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, nullptr,
                              RecordPage, reinterpret_cast<intptr_t>(&recorder));
  }
  // For each page reported, in order: its number, and whether its count grew
  // block by block to exactly its data's size, the size expected throughout.
  std::vector<std::pair<int32_t, bool>> Pages(const std::vector<TestPage> &sent) const {
    struct Seen {
      int32_t page;
      bool grew;
      int64_t last;
      int64_t size;
    };
    std::vector<Seen> seen;
    for (const auto &[page, soFar, expected] : follower.calls) {
      if (seen.empty() || seen.back().page != page) {
        const bool known = page >= 1 && size_t(page) <= sent.size();
        seen.push_back({page, true, 0, known ? int64_t(sent[size_t(page) - 1].data.size()) : -1});
      }
      Seen &s = seen.back();
      s.grew = s.grew && soFar > s.last && expected == s.size;
      s.last = soFar;
    }
    std::vector<std::pair<int32_t, bool>> pages;
    for (const Seen &s : seen) {
      pages.emplace_back(s.page, s.grew && s.last == s.size);
    }
    return pages;
  }

  Follower follower;
  PageRecorder recorder;
};

TEST_F(ProgressTest, BatchNumbersItsPagesFromOne) {
  driver.pages = {MakePage(8, 1, 40, 30, 1), MakePage(24, 2, 25, 20, 2), MakePage(1, 1, 70, 50, 3),
                  MakePage(24, 5000, 9, 7, 4)};
  driver.blockSizes = {1000, 333, 1};
  Load();
  const std::vector<TestPage> sent = driver.pages;
  ASSERT_EQ(Batch(), RC_SUCCESS);
  EXPECT_EQ(recorder.numbers, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Pages(sent),
            (std::vector<std::pair<int32_t, bool>>{{1, true}, {2, true}, {3, true}, {4, true}}));
  // The next batch starts again at page 1, and so does a single page.
  driver.pages = {MakePage(8, 1, 12, 12, 5), MakePage(8, 1, 12, 12, 6)};
  driver.next = 0;
  const std::vector<TestPage> again = driver.pages;
  follower.calls.clear();
  ASSERT_EQ(Batch(), RC_SUCCESS);
  EXPECT_EQ(Pages(again), (std::vector<std::pair<int32_t, bool>>{{1, true}, {2, true}}));
  driver.next = 0;
  follower.calls.clear();
  ToolkitBitmap bitmap{};
  ASSERT_EQ(D_ISISAcquire(nullptr, &bitmap, 0), RC_SUCCESS);
  KernelFreeBitmap(&bitmap);
  EXPECT_EQ(Pages(again), (std::vector<std::pair<int32_t, bool>>{{1, true}}));
}

// Compressed pages streamed into a batch have no size beforehand: 0.
TEST_F(ProgressTest, CompressedPagesExpectNoSize) {
  TestPage page = MakePage(1, 1, 64, 8, 1);
  page.compression = 4;
  page.data.assign(300, 0x55);
  driver.pages = {page, page};
  driver.compression = 4;
  driver.blockSizes = {128};
  Load();
  ASSERT_EQ(Batch(), RC_SUCCESS);
  using Call = std::tuple<int32_t, int64_t, int64_t>;
  EXPECT_EQ(follower.calls,
            (std::vector<Call>{
                {1, 128, 0}, {1, 256, 0}, {1, 300, 0}, {2, 128, 0}, {2, 256, 0}, {2, 300, 0}}));
}

TEST_F(ProgressTest, CallsThatPullTheScanAwayAreRefused) {
  driver.pages = {MakePage(8, 1, 30, 30, 1), MakePage(8, 1, 30, 30, 2)};
  Load();
  follower.reenter = true;
  ASSERT_EQ(Batch(), RC_SUCCESS);
  EXPECT_EQ(follower.reentry, kCalledBackIn);
  EXPECT_EQ(recorder.numbers, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(driver.zones, 2) << "no nested zone ran";
}

// Cleared, or set on another thread, the callback hears nothing of this
// thread's scans.
TEST_F(ProgressTest, NullClearsAndOtherThreadsHaveTheirOwn) {
  driver.pages = {MakePage(8, 1, 20, 20, 1)};
  Load();
  ASSERT_EQ(D_ISISSetProgressCallback(nullptr, reinterpret_cast<intptr_t>(&follower)), RC_SUCCESS);
  Follower other;
  std::thread([&] {
    EXPECT_EQ(D_ISISSetProgressCallback(Follow, reinterpret_cast<intptr_t>(&other)), RC_SUCCESS);
  }).join();
  ASSERT_EQ(Batch(), RC_SUCCESS);
  EXPECT_EQ(recorder.numbers, (std::vector<int32_t>{1}));
  EXPECT_TRUE(follower.calls.empty());
  EXPECT_TRUE(other.calls.empty());
}

} // namespace
} // namespace acquire_test
