// Drivers that lie, through the shipped library and our toolkit: reads that
// fail part-way through a page, pages that end short or run long, zones that
// start with a warning, layouts the library cannot hold, and calls back into
// the library from inside a read. Each row runs as numbered files, one file
// (new, and appended to), callback only, and for the rows where a single
// page means something, D_ISISAcquire. Files are read back with libtiff and
// compared with the pages the driver sent; a page that failed leaves no file
// and no directory, and the one file stays byte for byte as it was before it.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "acquire_fixture.h"
#include "imaging_access.h"
#include "imaging_promise.h"
#include "page_files.h"
#include <tiffio.h>

#include "tiff_reader.h"

namespace acquire_test {
namespace {

namespace fs = std::filesystem;

// What the driver calls on the library from inside a read.
enum class Reentry { kNone, kLoad, kUnload, kAcquire, kAcquireMulti };

// Bits per sample, samples per pixel and planar configuration the driver
// reports for a page instead of its own.
struct Layout {
  int32_t bitsPerSample;
  int32_t samplesPerPixel;
  int32_t planar;
};

// A read (counted from 0 within the page's zone) that answers status
// instead of data; kOverclaim answers more bytes than the buffer holds.
struct ReadFailure {
  int32_t read;
  int32_t status;
};
constexpr int32_t kOverclaim = 1;

// A PageDriver with lies on top. Every map is keyed by the page's index.
struct HostileDriver {
  PageDriver base;
  std::map<size_t, ReadFailure> readFailures;
  // Bytes held back at the end of the page: the reads then say the page is
  // complete before all of it was sent.
  std::map<size_t, size_t> shortBy;
  // A positive status answered by the zone's start, which still scans.
  std::map<size_t, int32_t> zoneWarnings;
  std::map<size_t, Layout> layouts;
  Reentry reentry = Reentry::kNone;
  size_t reentryPage = 0; // the page whose second read makes the call
  std::string innerFileName;
  std::vector<int32_t> innerResults;
  bool innerBitmapGotStorage = false;

  int32_t reads = 0; // in the current zone
};

void CallIntoLibrary(HostileDriver *driver) {
  switch (driver->reentry) {
  case Reentry::kLoad:
    driver->innerResults.push_back(D_ISISLoadDriver(kScanner));
    break;
  case Reentry::kUnload:
    driver->innerResults.push_back(D_ISISUnloadDriver());
    break;
  case Reentry::kAcquire: {
    ToolkitBitmap inner{};
    driver->innerResults.push_back(D_ISISAcquire(nullptr, &inner, 0));
    if (KernelBitmapHasStorage(&inner) == 1) {
      driver->innerBitmapGotStorage = true;
      KernelFreeBitmap(&inner);
    }
    break;
  }
  case Reentry::kAcquireMulti:
    driver->innerResults.push_back(D_ISISAcquireMulti(nullptr, driver->innerFileName.c_str(), 0,
                                                      FILE_FORMAT_AUTO, 0, nullptr, nullptr, 0));
    break;
  case Reentry::kNone:
    break;
  }
}

int32_t ISIS_CALL HostileDriverProc(void *driverData, uint32_t message, IsisParam wparam,
                                    IsisParam lparam) {
  auto *driver = static_cast<HostileDriver *>(driverData);
  PageDriver &base = driver->base;
  const size_t page = base.next;
  switch (message & 0xFFFFu) {
  case ISIS_DRIVER_ZONE_BEGIN: {
    driver->reads = 0;
    const int32_t begun = PageDriverProc(&base, message, wparam, lparam);
    auto warning = driver->zoneWarnings.find(page);
    return begun == 0 && warning != driver->zoneWarnings.end() ? warning->second : begun;
  }
  case MSG_GET_TAG: {
    auto layout = driver->layouts.find(page);
    const IsisParam tag = wparam & 0xFFFFu;
    if (base.inZone && layout != driver->layouts.end() &&
        (tag == 258 || tag == 277 || tag == 284)) {
      *reinterpret_cast<int32_t *>(lparam) = tag == 258   ? layout->second.bitsPerSample
                                             : tag == 277 ? layout->second.samplesPerPixel
                                                          : layout->second.planar;
      return 0;
    }
    break;
  }
  case ISIS_DRIVER_ZONE_READ: {
    if (!base.inZone || page >= base.pages.size()) {
      break;
    }
    const int32_t read = driver->reads++;
    if (driver->reentry != Reentry::kNone && page == driver->reentryPage && read == 1) {
      CallIntoLibrary(driver);
    }
    auto failure = driver->readFailures.find(page);
    if (failure != driver->readFailures.end() && failure->second.read == read) {
      return failure->second.status == kOverclaim ? static_cast<int32_t>(lparam) + 1
                                                  : failure->second.status;
    }
    auto held = driver->shortBy.find(page);
    if (held != driver->shortBy.end()) {
      const size_t sent = base.pages[page].data.size() - held->second;
      if (base.offset >= sent) {
        return 0;
      }
      lparam = std::min<IsisParam>(lparam, sent - base.offset);
    }
    break;
  }
  default:
    break;
  }
  return PageDriverProc(&base, message, wparam, lparam);
}

enum class PageSet { kMixed, kGroup4 };

std::vector<TestPage> MakePages(PageSet set) {
  if (set == PageSet::kMixed) {
    return {MakePage(8, 1, 20, 20, 1), MakePage(24, 2, 17, 13, 2), MakePage(24, 5000, 11, 9, 3),
            MakePage(1, 1, 45, 17, 4)};
  }
  return {MakeGroup4Page(200, 60, 11), MakeGroup4Page(120, 90, 12), MakeGroup4Page(64, 30, 13)};
}

const std::vector<int32_t> kBlocks = {100, 37};

struct HostileCase {
  const char *name = "";
  PageSet pages = PageSet::kMixed;
  std::map<size_t, ReadFailure> readFailures;
  std::map<size_t, size_t> shortBy;
  size_t extraBytes = 0; // appended to every page's data
  std::map<size_t, int32_t> zoneWarnings;
  std::map<size_t, Layout> layouts;
  Reentry reentry = Reentry::kNone;
  // D_ISISAcquireMulti in every file mode: its result, and how many pages
  // (the first ones) reached the callback and the files.
  int32_t result = RC_SUCCESS;
  size_t written = 0;
  // D_ISISAcquire called once per page in turn: the result of each call.
  // Empty: not run.
  std::vector<int32_t> single;
  // What the driver's calls into the library answered, in every mode.
  std::vector<int32_t> inner;
  // Without file output, when that differs: the result and the pages.
  std::optional<std::pair<int32_t, size_t>> withoutFiles;
};

HostileCase Row(const char *name, int32_t result, size_t written) {
  HostileCase c;
  c.name = name;
  c.result = result;
  c.written = written;
  return c;
}

std::vector<HostileCase> HostileCases() {
  const int32_t S = RC_SUCCESS;
  std::vector<HostileCase> cases;
  HostileCase c;

  // ---- Reads that fail: nothing of the page is kept, earlier pages stay.
  c = Row("ReadFailsPartWayThroughPage1", RC_DRIVER_4426, 0);
  c.readFailures = {{0, {3, DRV_DRIVER_4426}}};
  c.single = {RC_DRIVER_4426};
  cases.push_back(c);

  c = Row("ReadFailsPartWayThroughPage2", RC_DRIVER_4426, 1);
  c.readFailures = {{1, {3, DRV_DRIVER_4426}}};
  c.single = {S, RC_DRIVER_4426};
  cases.push_back(c);

  c = Row("FirstReadFails", RC_DRIVER_4426, 0);
  c.readFailures = {{0, {0, DRV_DRIVER_4426}}};
  c.single = {RC_DRIVER_4426};
  cases.push_back(c);

  c = Row("FirstReadOfPage3Fails", RC_DRIVER_RANGE_4501_4517, 2);
  c.readFailures = {{2, {0, -4505}}};
  c.single = {S, S, RC_DRIVER_RANGE_4501_4517};
  cases.push_back(c);

  c = Row("ReadClaimsMoreThanTheBuffer", RC_DRIVER_ERROR, 1);
  c.readFailures = {{1, {2, kOverclaim}}};
  c.single = {S, RC_DRIVER_ERROR};
  cases.push_back(c);

  // Compressed pages stream into their file as they come: a failed read
  // must take the page's file (or directory) away again.
  c = Row("CompressedReadFailsPartWayThroughPage1", RC_DRIVER_4426, 0);
  c.pages = PageSet::kGroup4;
  c.readFailures = {{0, {3, DRV_DRIVER_4426}}};
  cases.push_back(c);

  c = Row("CompressedReadFailsPartWayThroughPage2", RC_DRIVER_4426, 1);
  c.pages = PageSet::kGroup4;
  c.readFailures = {{1, {3, DRV_DRIVER_4426}}};
  cases.push_back(c);

  c = Row("CompressedFirstReadOfPage2Fails", RC_DRIVER_4426, 1);
  c.pages = PageSet::kGroup4;
  c.readFailures = {{1, {0, DRV_DRIVER_4426}}};
  cases.push_back(c);

  // ---- Pages the driver ends short (one byte, or one row and a part of
  // the last plane): shorter pages, their missing pixels white; and pages
  // that run long.
  c = Row("ShortChunkyPage", S, 4);
  c.shortBy = {{0, 1}};
  c.single = {S, S, S, S};
  cases.push_back(c);

  c = Row("ShortPlanePage", S, 4);
  c.shortBy = {{1, 17}};
  c.single = {S, S, S, S};
  cases.push_back(c);

  c = Row("ShortRowByRowPlanePage", S, 4);
  c.shortBy = {{2, 33}};
  c.single = {S, S, S, S};
  cases.push_back(c);

  c = Row("Short1BitPage", S, 4);
  c.shortBy = {{3, 6}};
  c.single = {S, S, S, S};
  cases.push_back(c);

  // Our toolkit stops a page at its size: page 1 fails. (Under a toolkit
  // that lets such bytes through, the element drops them: element_test.)
  c = Row("BytesBeyondEveryPageStopIt", RC_DRIVER_ERROR, 0);
  c.extraBytes = 50;
  c.single = {RC_DRIVER_ERROR};
  cases.push_back(c);

  // ---- A zone start that warns: the page is scanned all the same.
  c = Row("ZoneStartWarns", S, 4);
  c.zoneWarnings = {{0, 3}, {2, 1}};
  cases.push_back(c);

  c = Row("CompressedZoneStartWarns", S, 3);
  c.pages = PageSet::kGroup4;
  c.zoneWarnings = {{1, 2}};
  cases.push_back(c);

  // ---- Calls back into the library from a read of page 2: refused, and
  // the running acquisition goes on untouched.
  // Loading finds the driver loaded: harmless, it answers success.
  c = Row("LoadFromARead", S, 4);
  c.reentry = Reentry::kLoad;
  c.single = {S, S, S, S};
  c.inner = {RC_SUCCESS};
  cases.push_back(c);

  c = Row("UnloadFromARead", S, 4);
  c.reentry = Reentry::kUnload;
  c.single = {S, S, S, S};
  c.inner = {RC_BUSY};
  cases.push_back(c);

  c = Row("AcquireFromARead", S, 4);
  c.reentry = Reentry::kAcquire;
  c.single = {S, S, S, S};
  c.inner = {RC_BUSY};
  cases.push_back(c);

  c = Row("AcquireMultiFromARead", S, 4);
  c.reentry = Reentry::kAcquireMulti;
  c.single = {S, S, S, S};
  c.inner = {RC_BUSY};
  cases.push_back(c);

  // ---- Layouts the library cannot hold, reported for page 2.
  const std::pair<const char *, Layout> kBadLayouts[] = {
      {"Depth2BitsBy2Samples", {2, 2, 1}},
      {"Depth1BitBy4Samples", {1, 4, 1}},
      {"Depth0Bits", {0, 1, 1}},
      {"Depth24PlanarConfiguration3", {8, 3, 3}},
  };
  for (const auto &[name, layout] : kBadLayouts) {
    c = Row(name, RC_BAD_BITS_PER_PIXEL, 1);
    c.layouts = {{1, layout}};
    c.single = {S, RC_BAD_BITS_PER_PIXEL};
    cases.push_back(c);
  }
  // A compressed page goes to its file unassembled: the file library, not
  // the layout check, refuses what it cannot write.
  c = Row("CompressedDepth1BitBy4Samples", IMG_ERR_BAD_FORMAT, 1);
  c.pages = PageSet::kGroup4;
  c.layouts = {{1, {1, 4, 1}}};
  c.withoutFiles = {S, 3};
  cases.push_back(c);
  return cases;
}

// How a row is acquired.
enum class Mode { kNumbered, kOneFile, kOneFileAppended, kNoFiles, kSingle };

struct HostileRun {
  HostileCase row;
  Mode mode;
  std::string name;
};
void PrintTo(const HostileRun &run, std::ostream *out) { *out << run.name; }

std::vector<HostileRun> HostileRuns() {
  std::vector<HostileRun> runs;
  for (const HostileCase &row : HostileCases()) {
    const bool compressed = row.pages == PageSet::kGroup4;
    runs.push_back({row, Mode::kNumbered, std::string(row.name) + "_Numbered"});
    runs.push_back({row, Mode::kOneFile, std::string(row.name) + "_OneFile"});
    runs.push_back({row, Mode::kOneFileAppended, std::string(row.name) + "_OneFileAppended"});
    HostileCase withoutFiles = row;
    if (row.withoutFiles) {
      std::tie(withoutFiles.result, withoutFiles.written) = *row.withoutFiles;
    }
    runs.push_back({withoutFiles, Mode::kNoFiles, std::string(row.name) + "_NoFiles"});
    if (!row.single.empty() && !compressed) {
      runs.push_back({row, Mode::kSingle, std::string(row.name) + "_Single"});
    }
  }
  return runs;
}

// A page that the one file holds before the batch, written by libtiff.
const TestPage kEarlierPage = MakePage(8, 1, 6, 4, 99);

void WriteTiffPage(const std::string &path, const TestPage &page) {
  TIFF *tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height));
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(page.xResolution));
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(page.yResolution));
  for (int32_t y = 0; y < page.height; ++y) {
    TIFFWriteScanline(tiff, const_cast<uint8_t *>(page.data.data()) + y * page.width, uint32_t(y),
                      0);
  }
  TIFFClose(tiff);
}

// Empty when the file page is the page sent, stored as the scanner sent it
// for a compressed page.
std::string CompareSent(const FilePage &file, const TestPage &page) {
  if (page.compression != 1 && (file.compression != page.compression || file.raw != page.data)) {
    return "compressed bytes differ from those sent";
  }
  return CompareFilePage(file, page);
}

class HostileDriverTest : public AcquireTest, public testing::WithParamInterface<HostileRun> {
protected:
  void LoadHostile(const HostileCase &c) {
    driver.pages = MakePages(c.pages);
    ASSERT_FALSE(driver.pages.empty());
    for (TestPage &page : driver.pages) {
      page.data.insert(page.data.end(), c.extraBytes, 0x5A);
    }
    driver.compression = c.pages == PageSet::kGroup4 ? 4 : 1;
    driver.blockSizes = kBlocks;
    // Every failing read falls inside its page.
    for (const auto &[page, failure] : c.readFailures) {
      ASSERT_LT(page, driver.pages.size());
      ASSERT_LT(size_t(failure.read) * size_t(kBlocks[0]), driver.pages[page].data.size());
    }
    hostile.base = driver;
    hostile.readFailures = c.readFailures;
    hostile.shortBy = c.shortBy;
    hostile.zoneWarnings = c.zoneWarnings;
    hostile.layouts = c.layouts;
    hostile.reentry = c.reentry;
    hostile.reentryPage = 1;
    hostile.innerFileName = folder.File("inner.tif");
    ASSERT_EQ(IsisRegisterDriver(kScanner, HostileDriverProc, &hostile), 1);
    ASSERT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
  }
  void CheckFiles(const HostileRun &run, const std::vector<TestPage> &pages, const PageWatch &watch,
                  const std::vector<uint8_t> &before);

  HostileDriver hostile;
  TempFolder folder;
};

void HostileDriverTest::CheckFiles(const HostileRun &run, const std::vector<TestPage> &pages,
                                   const PageWatch &watch, const std::vector<uint8_t> &before) {
  if (run.mode == Mode::kNoFiles || run.mode == Mode::kSingle) {
    EXPECT_EQ(FilesIn(folder.path), 0u);
    return;
  }
  const size_t written = run.row.written;
  if (run.mode == Mode::kNumbered) {
    EXPECT_EQ(FilesIn(folder.path), written);
    for (size_t i = 0; i < written; ++i) {
      const std::string name = folder.File(Numbered("p", i + 1, ".tif"));
      const std::vector<FilePage> file = ReadTiffFile(name);
      ASSERT_EQ(file.size(), 1u) << name;
      EXPECT_EQ(CompareSent(file[0], pages[i]), "") << name;
    }
    EXPECT_FALSE(fs::exists(folder.File(Numbered("p", written + 1, ".tif"))));
    return;
  }
  const std::string name = watch.oneFile;
  const bool appended = run.mode == Mode::kOneFileAppended;
  if (written == 0 && !appended) {
    EXPECT_FALSE(fs::exists(name)) << "a file for a page that failed";
    EXPECT_EQ(FilesIn(folder.path), 0u);
    return;
  }
  EXPECT_EQ(FilesIn(folder.path), 1u);
  const std::vector<FilePage> file = ReadTiffFile(name);
  const size_t first = appended ? 1 : 0;
  ASSERT_EQ(file.size(), first + written) << "directories in the one file";
  if (appended) {
    EXPECT_EQ(CompareFilePage(file[0], kEarlierPage), "") << "the page written before";
  }
  for (size_t i = 0; i < written; ++i) {
    EXPECT_EQ(CompareSent(file[first + i], pages[i]), "") << "page " << i + 1;
  }
  // A page that failed after the last good one left no byte behind.
  const std::vector<uint8_t> &expected =
      written > 0 && !watch.oneFileBytes.empty() ? watch.oneFileBytes.back() : before;
  EXPECT_TRUE(FileBytes(name) == expected) << "the one file changed after its last good page";
}

TEST_P(HostileDriverTest, ResultAndFiles) {
  const HostileRun &run = GetParam();
  const HostileCase &c = run.row;
  LoadHostile(c);
  if (HasFatalFailure()) {
    return;
  }
  std::vector<TestPage> pages = hostile.base.pages;
  for (const auto &[page, by] : c.shortBy) {
    pages[page] = EndedShort(pages[page], pages[page].data.size() - by);
  }
  const bool compressed = c.pages == PageSet::kGroup4;
  if (compressed && !c.readFailures.empty() && run.mode != Mode::kNoFiles) {
    SKIP_UNLESS_RAW_PAGES_ROLL_BACK(); // the failed read gives a page up part way into its file
  }

  PageWatch watch;
  std::vector<uint8_t> before;
  if (run.mode == Mode::kSingle) {
    ASSERT_LE(c.single.size(), pages.size());
    for (size_t i = 0; i < c.single.size(); ++i) {
      ToolkitBitmap bitmap{};
      EXPECT_EQ(D_ISISAcquire(nullptr, &bitmap, 0), c.single[i]) << "page " << i + 1;
      if (c.single[i] == RC_SUCCESS) {
        EXPECT_EQ(CompareBitmap(bitmap, pages[i]), "") << "page " << i + 1;
      } else {
        EXPECT_NE(KernelBitmapHasStorage(&bitmap), 1) << "page " << i + 1 << " looks scanned";
      }
      KernelFreeBitmap(&bitmap);
    }
  } else {
    const bool oneFile = run.mode == Mode::kOneFile || run.mode == Mode::kOneFileAppended;
    const std::string name = folder.File(oneFile ? "batch.tif" : "p.tif");
    watch.recorder.pages = &pages;
    if (oneFile) {
      watch.oneFile = name;
    }
    if (run.mode == Mode::kOneFileAppended) {
      WriteTiffPage(name, kEarlierPage);
      before = FileBytes(name);
      ASSERT_FALSE(before.empty());
    }
    const uint32_t flags = run.mode == Mode::kNoFiles ? ACQ_NO_FILE_OUTPUT : 0;
    EXPECT_EQ(D_ISISAcquireMulti(nullptr, name.c_str(), flags, FILE_FORMAT_AUTO, oneFile ? 1 : 0,
                                 nullptr, WatchPage, reinterpret_cast<intptr_t>(&watch)),
              c.result);
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < c.written; ++i) {
      numbers.push_back(int32_t(i + 1));
    }
    EXPECT_EQ(watch.recorder.numbers, numbers) << "pages handed to the callback";
    for (size_t i = 0; i < watch.recorder.bitmaps.size(); ++i) {
      EXPECT_EQ(watch.recorder.bitmaps[i], compressed ? "no storage" : "") << "page " << i + 1;
      const std::string expectedName = run.mode == Mode::kNoFiles ? ""
                                       : oneFile                  ? name
                                                 : folder.File(Numbered("p", i + 1, ".tif"));
      EXPECT_EQ(watch.recorder.names[i], expectedName);
    }
  }
  CheckFiles(run, pages, watch, before);
  EXPECT_EQ(hostile.innerResults, c.inner) << "what the calls from inside a read answered";
  EXPECT_FALSE(hostile.innerBitmapGotStorage);
}

INSTANTIATE_TEST_SUITE_P(Lies, HostileDriverTest, testing::ValuesIn(HostileRuns()),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace acquire_test
