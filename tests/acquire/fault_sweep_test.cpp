// A sweep of imaging-toolkit failures over every page layout and every way
// of acquiring: for each operation the library uses, each of its calls in
// turn is made to fail (the 1st, the 2nd, ... until the run makes no more
// calls of it). Whatever fails, no page is ever reported as scanned unless it
// is whole and right: the acquisition either returns what the fault-free run
// returns, or fails with a negative code leaving only the pages before the
// failure, each as the fault-free run left it. No imaging storage stays
// behind, and no file other than those pages' files. With an imaging
// toolkit that does not promise every result, only the operations whose
// results the contract gives are swept: the others' failures cannot be seen.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "acquire_cases.h"
#include "acquire_fixture.h"
#include "imaging_access.h"
#include "imaging_module.h"
#include "page_recorder.h"
#include "tiff_reader.h"

namespace acquire_test {
namespace {

namespace fs = std::filesystem;

// Every imaging operation the library calls, or could call, during an
// acquisition.
const char *const kOperations[] = {
    "KernelMemAlloc",
    "KernelMemCalloc",
    "KernelCreateBitmap",
    "KernelPutBitmapRow",
    "KernelAccessBitmap",
    "KernelReleaseBitmap",
    "KernelSetBitmapPalette",
    "KernelConvertColorRes",
    "KernelFreeBitmap",
    "FileSaveBitmap",
    "FileRawBegin",
    "FileRawWrite",
    "FileRawEnd",
    "ImageCombinePlanes",
    "ImageInvert",
};

// Imaging blocks held by this thread, which runs every acquisition: threads
// the platform starts meanwhile (Wine does, part way through a run) take
// scan contexts of their own and are not counted.
int64_t HeldBlocks() { return KernelMemOutstandingOnThread(); }

// Odd widths, so that no depth fills its rows evenly, and a few rows each.
struct PageSize {
  int32_t width;
  int32_t height;
};
const PageSize kPageSizes[] = {{13, 4}, {7, 3}, {21, 5}};
// Blocks that fall across rows and planes.
const std::vector<int32_t> kBlockSizes = {5, 1, 17};

// A scanner that does as it is told: a compression set to 1 (as a
// single-page scan forces) makes it send its pages uncompressed from then on.
int32_t ISIS_CALL SweepDriverProc(void *driverData, uint32_t message, IsisParam wparam,
                                  IsisParam lparam) {
  auto *driver = static_cast<PageDriver *>(driverData);
  if ((message & 0xFFFFu) == MSG_SET_TAG && (wparam & 0xFFFFu) == 259 &&
      static_cast<int32_t>(static_cast<uint32_t>(lparam)) == 1) {
    driver->compression = 1;
    for (TestPage &page : driver->pages) {
      if (page.compression != 1) {
        page.compression = 1;
        LayOut(&page);
      }
    }
  }
  return PageDriverProc(driverData, message, wparam, lparam);
}

// What one acquisition left behind, before anything is judged or freed.
struct Capture {
  int32_t result = 0;
  std::vector<ToolkitBitmap> bitmaps; // single mode: the caller's bitmap of each call made
  size_t calls = 0;                   // single mode: calls made
  PageRecorder recorder;
  std::set<std::string> files;                    // relative to the folder
  std::map<std::string, std::vector<char>> bytes; // of each file in the folder
  // One-file mode: the path, and its bytes as each page's callback found it.
  std::string oneFile;
  std::vector<std::vector<char>> bytesAfterPage;
  std::vector<std::vector<FilePage>> read; // numbered files in order, or the one file
};

std::vector<char> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Records the page as RecordPage does; in one-file mode also keeps the file
// as it stands once the page is in it.
int32_t ISISACQ_CALL SweepPage(ToolkitBitmap *bitmap, int32_t pageNumber, const char *fileName,
                               intptr_t userData) {
  auto *capture = reinterpret_cast<Capture *>(userData);
  if (!capture->oneFile.empty()) {
    capture->bytesAfterPage.push_back(ReadBytes(capture->oneFile));
  }
  return RecordPage(bitmap, pageNumber, fileName, reinterpret_cast<intptr_t>(&capture->recorder));
}

// Empty when the two file pages are the same in every stored detail.
std::string SameFilePage(const FilePage &got, const FilePage &want) {
  std::ostringstream out;
  if (got.width != want.width || got.height != want.height) {
    out << "size " << got.width << "x" << got.height << ", fault-free " << want.width << "x"
        << want.height;
  } else if (got.compression != want.compression || got.photometric != want.photometric) {
    out << "compression " << got.compression << " photometric " << got.photometric
        << ", fault-free " << want.compression << " " << want.photometric;
  } else if (got.xResolution != want.xResolution || got.yResolution != want.yResolution) {
    out << "resolution " << got.xResolution << "x" << got.yResolution << ", fault-free "
        << want.xResolution << "x" << want.yResolution;
  } else if (got.rgba != want.rgba) {
    out << "pixels differ from the fault-free file";
  } else if (got.raw != want.raw) {
    out << "stored bytes differ from the fault-free file";
  }
  return out.str();
}

// What a run must return once the fault fired: success where the library
// ignores the operation's failure; else the toolkit's code, passed through by
// a batch (failed allocations report no memory), or the single-page scan's
// mapping of the element's answer.
int32_t ExpectedResult(Mode mode, const std::string &operation) {
  if (operation == "KernelAccessBitmap" || operation == "KernelReleaseBitmap" ||
      operation == "KernelFreeBitmap") {
    return RC_SUCCESS;
  }
  if (operation == "KernelMemAlloc" || operation == "KernelMemCalloc") {
    return RC_NO_MEMORY;
  }
  if (mode != Mode::kSingle) {
    return IMG_ERR_INJECTED;
  }
  if (operation == "KernelCreateBitmap") {
    return RC_NO_MEMORY;
  }
  if (operation == "ImageCombinePlanes") {
    return RC_DRIVER_ERROR;
  }
  return RC_DRIVER_RANGE_4501_4517; // the element's DRV_OUTPUT_FAILED
}

struct Totals {
  int64_t runs = 0;
  int64_t fired = 0;
  int64_t failures = 0;
  int64_t wrong = 0;
  int64_t wrongCodes = 0;
  int64_t storageLeft = 0;
};

// Failures printed in full per case; every one is counted.
constexpr int64_t kReportedInFull = 25;

class FaultSweepTest : public AcquireTest,
                       public testing::WithParamInterface<std::tuple<PageLayout, ModeCase>> {
protected:
  void SetUp() override {
    AcquireTest::SetUp();
    layout = std::get<0>(GetParam());
    mode = std::get<1>(GetParam()).mode;
    IsisTraceEnable(0); // thousands of acquisitions: keep no trace of them
    ResetDriver();
    ASSERT_EQ(IsisRegisterDriver(kScanner, SweepDriverProc, &driver), 1);
    ASSERT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
    held = HeldBlocks();
  }
  void TearDown() override {
    // The fixture checks the blocks outstanding against its baseline: moved
    // by the blocks a failed KernelFreeBitmap kept and by platform threads.
    baseline = KernelMemOutstandingOnThread() - (HeldBlocks() - held);
    AcquireTest::TearDown();
    IsisTraceEnable(1);
  }

  // The same batch for every run; the driver's record stays where it was
  // registered.
  void ResetDriver() {
    driver = PageDriver{};
    for (size_t i = 0; i < std::size(kPageSizes); ++i) {
      const PageSize size = kPageSizes[i];
      const auto seed = static_cast<uint32_t>(i + 1);
      if (layout.group4) {
        driver.pages.push_back(MakeGroup4Page(size.width * 3, size.height + 2, seed));
        continue;
      }
      driver.pages.push_back(
          MakePage(layout.bitsPerPixel, layout.planar, size.width, size.height, seed));
    }
    driver.compression = layout.group4 ? 4 : 1;
    driver.blockSizes = kBlockSizes;
    // The pages as the library gets them: a single-page scan has them sent
    // uncompressed.
    pages = driver.pages;
    if (mode == Mode::kSingle) {
      for (TestPage &page : pages) {
        page.compression = 1;
        LayOut(&page);
      }
    }
  }

  bool FileOutput() const { return mode == Mode::kNumbered || mode == Mode::kOneFile; }
  std::string NumberedName(size_t page) const { return Numbered("scan", page, ".tif"); }

  // Runs one acquisition: one call per page in single mode until one fails,
  // else one batch of all pages.
  Capture Acquire() {
    ResetDriver();
    Capture capture;
    capture.recorder.pages = &pages;
    if (mode == Mode::kSingle) {
      capture.bitmaps.assign(pages.size(), ToolkitBitmap{});
      capture.result = RC_SUCCESS;
      for (ToolkitBitmap &bitmap : capture.bitmaps) {
        ++capture.calls;
        capture.result = D_ISISAcquire(nullptr, &bitmap, 0);
        if (capture.result != RC_SUCCESS) {
          break;
        }
      }
      return capture;
    }
    const std::string name = folder.File(mode == Mode::kOneFile ? "batch.tif" : "scan.tif");
    if (mode == Mode::kOneFile) {
      capture.oneFile = name;
    }
    capture.result = D_ISISAcquireMulti(nullptr, mode == Mode::kNoFiles ? nullptr : name.c_str(),
                                        mode == Mode::kNoFiles ? ACQ_NO_FILE_OUTPUT : 0u,
                                        FILE_FORMAT_AUTO, mode == Mode::kOneFile ? 1 : 0, nullptr,
                                        SweepPage, reinterpret_cast<intptr_t>(&capture));
    return capture;
  }

  // Lists the folder and reads the files back; nothing here goes through
  // the imaging toolkit, so no armed fault matters any more.
  void ReadBack(Capture *capture) const {
    for (const auto &entry : fs::recursive_directory_iterator(folder.path)) {
      const std::string name = fs::relative(entry.path(), folder.path).generic_string();
      capture->files.insert(name);
      if (entry.is_regular_file()) {
        capture->bytes[name] = ReadBytes(entry.path().string());
      }
    }
    if (mode == Mode::kNumbered) {
      for (size_t i = 1; capture->files.count(NumberedName(i)) != 0; ++i) {
        capture->read.push_back(ReadTiffFile(folder.File(NumberedName(i))));
      }
    } else if (mode == Mode::kOneFile && capture->files.count("batch.tif") != 0) {
      capture->read.push_back(ReadTiffFile(folder.File("batch.tif")));
    }
  }

  // Frees what the caller owns and empties the folder.
  void Release(Capture *capture) {
    for (ToolkitBitmap &bitmap : capture->bitmaps) {
      KernelFreeBitmap(&bitmap);
    }
    for (const auto &entry : fs::directory_iterator(folder.path)) {
      fs::remove_all(entry.path());
    }
  }

  // Pages the run delivered as scanned: calls that succeeded, or pages the
  // callback saw.
  static size_t Delivered(const Capture &capture) {
    if (!capture.bitmaps.empty()) {
      return capture.result == RC_SUCCESS ? capture.calls : capture.calls - 1;
    }
    return capture.recorder.numbers.size();
  }

  // What is wrong with a run compared with the fault-free one; empty when
  // nothing is. fired: faults that fired in the run.
  std::vector<std::string> Judge(const Capture &run, int32_t fired) const {
    std::vector<std::string> problems;
    auto problem = [&](const std::string &text) { problems.push_back(text); };
    const bool failed = run.result < 0;
    if (!failed && run.result != RC_SUCCESS) {
      problem("result neither success nor negative");
    }
    if (run.result != reference.result && fired == 0) {
      problem("the result differs from the fault-free run though no fault fired");
    }
    if (!failed && reference.result < 0) {
      problem("succeeded where the fault-free run fails");
    }
    const size_t k = Delivered(run);
    const size_t whole = Delivered(reference);
    if (k > whole || (!failed && k != whole)) {
      std::ostringstream out;
      out << k << " pages delivered, fault-free " << whole;
      problem(out.str());
      return problems;
    }

    if (mode == Mode::kSingle) {
      for (size_t i = 0; i < k; ++i) {
        const std::string diff = CompareBitmap(run.bitmaps[i], pages[i]);
        if (!diff.empty()) {
          problem("page " + std::to_string(i + 1) + " reported scanned: " + diff);
        }
      }
      if (failed) {
        const ToolkitBitmap &left = run.bitmaps[run.calls - 1];
        if (KernelBitmapHasStorage(&left) != 0 || (left.flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
          problem("the failed call left the caller's bitmap " +
                  std::string(KernelBitmapHasStorage(&left) != 0 ? "holding storage"
                                                                 : "marked as owning storage"));
        }
      }
    } else {
      // The callback saw exactly the first k pages, as the fault-free run
      // showed them.
      const PageRecorder &got = run.recorder;
      const PageRecorder &want = reference.recorder;
      for (size_t i = 0; i < k; ++i) {
        const std::string page = "callback page " + std::to_string(i + 1) + ": ";
        if (got.numbers[i] != want.numbers[i]) {
          problem(page + "numbered " + std::to_string(got.numbers[i]));
        }
        if (got.names[i] != want.names[i]) {
          problem(page + "file name " + got.names[i] + ", fault-free " + want.names[i]);
        }
        if (got.bitmaps[i] != want.bitmaps[i]) {
          problem(page + "bitmap \"" + got.bitmaps[i] + "\", fault-free \"" + want.bitmaps[i] +
                  "\"");
        }
      }
    }

    // The folder holds exactly the files of the pages delivered.
    std::set<std::string> expected;
    if (mode == Mode::kNumbered) {
      for (size_t i = 1; i <= k; ++i) {
        expected.insert(NumberedName(i));
      }
    } else if (mode == Mode::kOneFile && k > 0) {
      expected.insert("batch.tif");
    }
    if (run.files != expected) {
      std::string list;
      for (const std::string &file : run.files) {
        list += " " + file;
      }
      problem("folder holds [" + list + " ] for " + std::to_string(k) + " pages delivered");
    }
    // Files identical to the fault-free run's, byte for byte: the one file
    // as it stood after its kth page.
    for (const std::string &file : expected) {
      const auto found = run.bytes.find(file);
      if (found == run.bytes.end()) {
        continue; // reported above
      }
      const std::vector<char> &want =
          mode == Mode::kNumbered ? reference.bytes.at(file) : reference.bytesAfterPage.at(k - 1);
      if (found->second != want) {
        problem(file + ": " + std::to_string(found->second.size()) + " bytes differ from the " +
                std::to_string(want.size()) + " of the fault-free run");
      }
    }
    if (mode == Mode::kNumbered) {
      for (size_t i = 0; i < k && i < run.read.size(); ++i) {
        if (run.read[i].size() != 1) {
          problem(NumberedName(i + 1) + " holds " + std::to_string(run.read[i].size()) + " pages");
        } else if (const std::string diff = SameFilePage(run.read[i][0], reference.read[i][0]);
                   !diff.empty()) {
          problem(NumberedName(i + 1) + ": " + diff);
        }
      }
    } else if (mode == Mode::kOneFile && k > 0 && !run.read.empty()) {
      const std::vector<FilePage> &file = run.read[0];
      if (file.size() != k) {
        problem("batch.tif holds " + std::to_string(file.size()) + " pages for " +
                std::to_string(k) + " delivered");
      }
      for (size_t i = 0; i < k && i < file.size(); ++i) {
        if (const std::string diff = SameFilePage(file[i], reference.read[0][i]); !diff.empty()) {
          problem("batch.tif page " + std::to_string(i + 1) + ": " + diff);
        }
      }
    }
    return problems;
  }

  // The fault-free run must show every page as scanned.
  void CheckReference() {
    ASSERT_EQ(reference.result, RC_SUCCESS);
    ASSERT_EQ(Delivered(reference), pages.size());
    if (mode == Mode::kOneFile) {
      ASSERT_EQ(reference.bytesAfterPage.size(), pages.size());
      EXPECT_EQ(reference.bytes.at("batch.tif"), reference.bytesAfterPage.back());
    }
    for (size_t i = 0; i < pages.size(); ++i) {
      if (mode == Mode::kSingle) {
        EXPECT_EQ(CompareBitmap(reference.bitmaps[i], pages[i]), "") << "page " << i + 1;
        continue;
      }
      EXPECT_EQ(reference.recorder.numbers[i], int32_t(i + 1));
      EXPECT_EQ(reference.recorder.bitmaps[i], layout.group4 ? "no storage" : "")
          << "page " << i + 1;
      const FilePage *file = nullptr;
      if (mode == Mode::kNumbered) {
        ASSERT_EQ(reference.read.size(), pages.size());
        ASSERT_EQ(reference.read[i].size(), 1u) << NumberedName(i + 1);
        file = &reference.read[i][0];
      } else if (mode == Mode::kOneFile) {
        ASSERT_EQ(reference.read.size(), 1u);
        ASSERT_EQ(reference.read[0].size(), pages.size());
        file = &reference.read[0][i];
      }
      if (file != nullptr) {
        EXPECT_EQ(CompareFilePage(*file, pages[i]), "") << "page " << i + 1;
        if (layout.group4) {
          EXPECT_EQ(file->compression, 4);
          EXPECT_EQ(file->raw, pages[i].data) << "page " << i + 1;
        }
      }
    }
  }

  PageLayout layout{};
  Mode mode = Mode::kSingle;
  TempFolder folder;
  std::vector<TestPage> pages;
  Capture reference;
  int64_t held = 0; // HeldBlocks() when nothing of a run is left
};

TEST_P(FaultSweepTest, NoWrongPageReportedAsScanned) {
  reference = Acquire();
  ReadBack(&reference);
  ASSERT_NO_FATAL_FAILURE(CheckReference());
  Release(&reference);
  ASSERT_EQ(HeldBlocks(), held) << "the fault-free run left storage behind";

  const int64_t start = held; // no run may free storage it did not make
  Totals totals;
  std::string callsMade; // how many calls of each operation a run makes
  std::string unseen;    // operations whose failures the library cannot see here
  for (const char *operation : kOperations) {
    if (!test_support::ImagingFailureSeen(operation)) {
      unseen += std::string(unseen.empty() ? "" : ", ") + operation;
      continue;
    }
    int32_t n = 1;
    for (;; ++n) {
      ImagingClearFaults();
      ImagingFailCall(operation, n, IMG_ERR_INJECTED);
      Capture run = Acquire();
      const int32_t fired = ImagingFaultsFired();
      ImagingClearFaults();
      ReadBack(&run);
      const std::vector<std::string> problems = Judge(run, fired);
      Release(&run);

      ++totals.runs;
      totals.fired += fired;
      totals.failures += run.result < 0 ? 1 : 0;
      if (!problems.empty() && ++totals.wrong <= kReportedInFull) {
        std::string text;
        for (const std::string &problem : problems) {
          text += "\n  " + problem;
        }
        ADD_FAILURE() << operation << " failing at call " << n << ": result " << run.result << " ("
                      << D_ISISResultName(run.result) << "), " << fired << " fired" << text;
      }
      // The result says what failed. A file mode that cannot write files in
      // this build may fail with the toolkit's code for that instead.
      const int32_t expected = ExpectedResult(mode, operation);
      if (fired != 0 && run.result != expected &&
          !(reference.result < 0 && run.result == reference.result) &&
          ++totals.wrongCodes <= kReportedInFull) {
        ADD_FAILURE() << operation << " failing at call " << n << ": result " << run.result << " ("
                      << D_ISISResultName(run.result) << "), expected " << expected << " ("
                      << D_ISISResultName(expected) << ")";
      }
      // A failed KernelFreeBitmap frees nothing: its block may stay counted
      // (or be freed later through the record that still holds it).
      const int64_t allowed = std::string(operation) == "KernelFreeBitmap" ? held + fired : held;
      const int64_t outstanding = HeldBlocks();
      if ((outstanding < start || outstanding > allowed) &&
          ++totals.storageLeft <= kReportedInFull) {
        ADD_FAILURE() << operation << " failing at call " << n << ": result " << run.result << ", "
                      << outstanding - held << " imaging blocks outstanding, at most "
                      << allowed - held << " allowed";
      }
      held = outstanding;
      if (fired == 0) {
        break;
      }
      ASSERT_LT(n, 100000) << operation << " never stops firing";
    }
    if (n > 1) {
      callsMade +=
          std::string(callsMade.empty() ? "" : ", ") + operation + " " + std::to_string(n - 1);
    }
  }

  const std::string caseName = std::string(layout.name) + "_" + std::get<1>(GetParam()).name;
  std::ostringstream summary;
  summary << "[ sweep    ] " << caseName << ": runs " << totals.runs << ", faults fired "
          << totals.fired << ", failures reported " << totals.failures << ", wrong outputs "
          << totals.wrong << ", wrong codes " << totals.wrongCodes << ", storage left "
          << totals.storageLeft << "\n";
  std::fputs(summary.str().c_str(), stdout);
  std::printf("[ sweep    ] %s calls: %s\n", caseName.c_str(),
              callsMade.empty() ? "none" : callsMade.c_str());
  if (!unseen.empty()) {
    std::printf("[ sweep    ] %s not swept, their results not promised: %s\n", caseName.c_str(),
                unseen.c_str());
  }
  RecordProperty("runs", std::to_string(totals.runs));
  RecordProperty("faults_fired", std::to_string(totals.fired));
  RecordProperty("failures_reported", std::to_string(totals.failures));
  RecordProperty("wrong_outputs", std::to_string(totals.wrong));
  RecordProperty("wrong_codes", std::to_string(totals.wrongCodes));
  RecordProperty("storage_left", std::to_string(totals.storageLeft));
  EXPECT_EQ(totals.wrong, 0);
  EXPECT_EQ(totals.wrongCodes, 0);
  EXPECT_EQ(totals.storageLeft, 0);
}

INSTANTIATE_TEST_SUITE_P(Sweep, FaultSweepTest,
                         testing::Combine(testing::ValuesIn(kPageLayouts),
                                          testing::ValuesIn(kModes)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

} // namespace
} // namespace acquire_test
