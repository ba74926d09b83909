// The same batch on two threads with two virtual scanners at once: each
// thread's driver, element and pages stay its own. Also run in the
// ThreadSanitizer build.
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging_access.h"
#include "page_recorder.h"
#include "tiff_reader.h"
#include "virtual_fixture.h"

namespace acquire_test {
namespace {

// The test's own thread fills scanner, format, folder and expected before the scanning thread
// starts; Scan fills the recorder and results, and the test reads them after the join. The two
// sides never touch a run at the same time, so it needs no lock.
struct ThreadRun {
  std::string scanner;
  virtual_scanner::PageFormat format;
  std::string folder;
  std::vector<TestPage> expected;
  PageRecorder recorder;
  std::vector<int32_t> results;
  std::vector<std::string> singlePages;
  std::vector<std::string> files;
  // Starts at a value the final check rejects, so a Scan that never reached its last line cannot
  // pass as having left nothing.
  int64_t leftBehind = -1;
};

constexpr int32_t kSheets = 3;
constexpr int32_t kRounds = 3;

// Notes outcomes instead of asserting, so the main thread judges both runs once they have ended.
// Each round adds six codes: load, batch, unload, load, single page, unload.
void Scan(ThreadRun *run) {
  D_IsISISAvailable(); // gives the thread its record where that is made on first use
  // Taken after the call above, so storage for the thread's record is part of the starting count
  // and is not reported as left behind.
  const int64_t held = KernelMemOutstandingOnThread();
  run->recorder.pages = &run->expected;
  for (int32_t round = 0; round < kRounds; ++round) {
    run->results.push_back(D_ISISLoadDriver(run->scanner.c_str()));
    // The round is part of the name, so later batches do not overwrite earlier files: page 2 of
    // round 1 becomes r1_0002.tif.
    const std::string name = run->folder + "/r" + std::to_string(round) + "_.tif";
    run->results.push_back(D_ISISAcquireMulti(nullptr, name.c_str(), 0, FILE_FORMAT_AUTO, 0,
                                              nullptr, RecordPage,
                                              reinterpret_cast<intptr_t>(&run->recorder)));
    run->results.push_back(D_ISISUnloadDriver());
    // A fresh load has a full feeder: one page into a bitmap.
    run->results.push_back(D_ISISLoadDriver(run->scanner.c_str()));
    ToolkitBitmap bitmap{};
    run->results.push_back(D_ISISAcquire(nullptr, &bitmap, 0));
    // The comparison must come before the free, as it reads the bitmap's pixels.
    run->singlePages.push_back(CompareBitmap(bitmap, run->expected[0]));
    KernelFreeBitmap(&bitmap);
    run->results.push_back(D_ISISUnloadDriver());
  }
  run->leftBehind = KernelMemOutstandingOnThread() - held;
}

class ThreadsTest : public VirtualTest {};

TEST_F(ThreadsTest, TwoScannersAtOnce) {
  ThreadRun runs[2];
  runs[0].scanner = "Left Scanner";
  // The scanners differ in depth, plane order, size and resolution, so a page that strayed into
  // the other thread would not match.
  runs[0].format = Layout(24, 2, 90, 70, 200, 200);
  runs[1].scanner = "Right Scanner";
  runs[1].format = Layout(8, 1, 120, 50, 300, 300);
  for (ThreadRun &run : runs) {
    run.folder = folder.File(run.scanner.substr(0, run.scanner.find(' ')));
    std::filesystem::create_directory(run.folder);
    WriteProfile(run.scanner, TagsOf(run.format) + ", \"feeder\": " + std::to_string(kSheets) +
                                  ", \"blocks\": {\"list\": [1000, 17, 333]}");
    for (int32_t n = 1; n <= kSheets; ++n) {
      run.expected.push_back(VirtualPage(run.format, n));
    }
  }
  std::thread left(Scan, &runs[0]);
  std::thread right(Scan, &runs[1]);
  // Both joins must come before the checks, which read what the threads wrote.
  left.join();
  right.join();

  for (ThreadRun &run : runs) {
    SCOPED_TRACE(run.scanner);
    // Six codes in each of three rounds make 18 successes.
    EXPECT_EQ(run.results, std::vector<int32_t>(6 * kRounds, RC_SUCCESS));
    // An assertion, since the loop below relies on this count of nine.
    ASSERT_EQ(run.recorder.numbers.size(), size_t(kSheets * kRounds));
    for (size_t i = 0; i < run.recorder.numbers.size(); ++i) {
      // Numbering restarts with each batch: entry 4 is 4 % 3 + 1 = 2, the second page of the
      // second round.
      EXPECT_EQ(run.recorder.numbers[i], int32_t(i % kSheets + 1));
      EXPECT_EQ(run.recorder.bitmaps[i], "") << "page " << i;
    }
    EXPECT_EQ(run.singlePages, std::vector<std::string>(kRounds, ""));
    EXPECT_EQ(run.leftBehind, 0) << "imaging storage the thread left behind";
    for (int32_t round = 0; round < kRounds; ++round) {
      for (int32_t n = 1; n <= kSheets; ++n) {
        std::ostringstream name;
        name << run.folder << "/r" << round << "_" << std::setw(4) << std::setfill('0') << n
             << ".tif";
        const std::vector<FilePage> file = ReadTiffFile(name.str());
        ASSERT_EQ(file.size(), 1u) << name.str();
        EXPECT_EQ(CompareFilePage(file[0], run.expected[n - 1]), "") << name.str();
      }
    }
  }
}

// A thread that ends with its driver loaded, after a batch and after a page,
// leaves no imaging storage behind: its record goes at thread exit.
TEST_F(ThreadsTest, AThreadEndingWithItsDriverLoadedLeavesNothing) {
  WriteProfile("Abandoned Scanner", TagsOf(Layout(8, 1, 40, 30, 100, 100)) + ", \"feeder\": 3");
  // Counted without the per-thread call, because the blocks in question belong to a thread that
  // will be gone when they are counted again.
  const int64_t before = KernelMemOutstanding();
  std::vector<int32_t> results;
  std::thread scanner([&results] {
    results.push_back(D_ISISLoadDriver("Abandoned Scanner"));
    ToolkitBitmap bitmap{};
    results.push_back(D_ISISAcquire(nullptr, &bitmap, 0));
    KernelFreeBitmap(&bitmap);
    results.push_back(D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0,
                                         nullptr, nullptr, 0));
  });
  // The record is released at thread exit, so the count below means something only after the join.
  scanner.join();
  EXPECT_EQ(results, (std::vector<int32_t>{RC_SUCCESS, RC_SUCCESS, RC_SUCCESS}));
  EXPECT_EQ(KernelMemOutstanding(), before) << "imaging storage the ended thread left";
}

} // namespace
} // namespace acquire_test
