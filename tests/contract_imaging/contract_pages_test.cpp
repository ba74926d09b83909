// The library with the contract-only imaging library. Every operation whose
// result the library may not rely on answers 0, IMG_ERR_WRITE_FAILED and
// INT32_MAX in turn, so three pages of a layout meet each answer at each of
// its steps (row stores, inversion, palette, colour order, FileRawEnd); all
// three come out whole and right, in the caller's bitmap, to the callback,
// in numbered files and in one file. And the blocks KernelMemCalloc hands
// out uncleared are cleared by the library: a new thread's record starts
// empty.
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "acquire_cases.h"
#include "acquire_fixture.h"
#include "page_recorder.h"
#include "tiff_reader.h"

namespace acquire_test {
namespace {

// Every layout in every way, but compressed pages not one at a time (a
// single page is asked for uncompressed).
std::vector<std::tuple<PageLayout, ModeCase>> Runs() {
  std::vector<std::tuple<PageLayout, ModeCase>> runs;
  for (const PageLayout &layout : kPageLayouts) {
    for (const ModeCase &mode : kModes) {
      if (layout.group4 && mode.mode == Mode::kSingle) {
        continue;
      }
      runs.emplace_back(layout, mode);
    }
  }
  return runs;
}

class ContractPagesTest : public AcquireTest,
                          public testing::WithParamInterface<std::tuple<PageLayout, ModeCase>> {};

TEST_P(ContractPagesTest, ThreePagesComeOutWhole) {
  const auto &[layout, mode] = GetParam();
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    if (layout.group4) {
      driver.pages.push_back(MakeGroup4Page(90 + int32_t(seed), 20, seed));
      continue;
    }
    // Odd sizes, so that no depth fills its rows evenly.
    driver.pages.push_back(
        MakePage(layout.bitsPerPixel, layout.planar, 13 + 2 * int32_t(seed), 7, seed));
  }
  driver.compression = layout.group4 ? 4 : 1;
  driver.blockSizes = {29, 3};
  Load();
  const std::vector<TestPage> pages = driver.pages;

  if (mode.mode == Mode::kSingle) {
    for (const TestPage &page : pages) {
      ToolkitBitmap bitmap{};
      EXPECT_EQ(D_ISISAcquire(nullptr, &bitmap, 0), RC_SUCCESS);
      EXPECT_EQ(CompareBitmap(bitmap, page), "");
      KernelFreeBitmap(&bitmap);
    }
    return;
  }
  TempFolder folder;
  const bool oneFile = mode.mode == Mode::kOneFile;
  const std::string name = folder.File(oneFile ? "batch.tif" : "page.tif");
  PageRecorder recorder;
  recorder.pages = &pages;
  ASSERT_EQ(D_ISISAcquireMulti(nullptr, name.c_str(),
                               mode.mode == Mode::kNoFiles ? ACQ_NO_FILE_OUTPUT : 0u,
                               FILE_FORMAT_AUTO, oneFile ? 1 : 0, nullptr, RecordPage,
                               reinterpret_cast<intptr_t>(&recorder)),
            RC_SUCCESS);
  EXPECT_EQ(recorder.numbers, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(recorder.bitmaps, std::vector<std::string>(3, layout.group4 ? "no storage" : ""));
  std::vector<FilePage> read;
  if (oneFile) {
    read = ReadTiffFile(name);
  } else if (mode.mode == Mode::kNumbered) {
    for (size_t i = 1; i <= 3; ++i) {
      const std::vector<FilePage> file = ReadTiffFile(folder.File(Numbered("page", i, ".tif")));
      EXPECT_EQ(file.size(), 1u) << "page " << i;
      read.insert(read.end(), file.begin(), file.end());
    }
  }
  if (mode.mode != Mode::kNoFiles) {
    ASSERT_EQ(read.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(CompareFilePage(read[i], pages[i]), "") << "page " << i + 1;
      if (layout.group4) {
        EXPECT_EQ(read[i].raw, pages[i].data) << "page " << i + 1;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ContractPagesTest, testing::ValuesIn(Runs()),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// A thread's record comes from KernelMemCalloc, which here fills it with a
// pattern: read as it came, it would hold a loaded driver, a progress
// callback and tag values that no driver gave. On a new thread the library
// must find none of them.
TEST_F(AcquireTest, NewThreadsRecordStartsEmpty) {
  driver.pages = {MakePage(8, 1, 21, 6, 1), MakePage(24, 2, 9, 5, 2)};
  ASSERT_EQ(IsisRegisterDriver(kScanner, PageDriverProc, &driver), 1);
  std::vector<int32_t> results;
  std::vector<std::string> pages;
  std::thread([&] {
    int32_t value = 0;
    results.push_back(D_ISISUnloadDriver());
    results.push_back(D_ISISGetTagLong(256, &value));
    results.push_back(D_ISISLoadDriver(kScanner));
    // No progress callback was set on this thread: none may be called.
    for (const TestPage &page : driver.pages) {
      ToolkitBitmap bitmap{};
      results.push_back(D_ISISAcquire(nullptr, &bitmap, 0));
      pages.push_back(CompareBitmap(bitmap, page));
      KernelFreeBitmap(&bitmap);
    }
    results.push_back(D_ISISUnloadDriver());
  }).join();
  EXPECT_EQ(results, (std::vector<int32_t>{RC_DRIVER_NOT_LOADED, RC_DRIVER_NOT_LOADED, RC_SUCCESS,
                                           RC_SUCCESS, RC_SUCCESS, RC_SUCCESS}));
  EXPECT_EQ(pages, std::vector<std::string>(2, ""));
}

} // namespace
} // namespace acquire_test
