// Stray, repeated and missing page messages, which only a toolkit can send:
// the shipped library run from the folder that holds the lying toolkit
// (lying_toolkit.h) as PIXDFLTN.DLL. A stray end or stray data changes
// nothing, a page ends once, a page started again is never written, and a
// zone that claims success without a whole page ends the batch at once.
// Each row runs through the page callback alone and, where a single page
// means something, D_ISISAcquire; also as numbered files and one file, read
// back with libtiff.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging_access.h"
#include "imaging_promise.h"
#include "imaging_test_control.h"
#include "isisacq.h"
#include "lying_toolkit.h"
#include "page_driver.h"
#include "page_files.h"
#include "tiff_reader.h"

namespace acquire_test {
namespace {

namespace fs = std::filesystem;

struct Zone {
  const char *steps;
  bool ignoresFailures = false;
};

constexpr size_t kNoPage = ~size_t(0);

struct LyingCase {
  const char *name = "";
  bool compressed = false; // Group 4 pages, streamed into their files
  std::vector<Zone> zones;
  bool endless = false;
  size_t twoBitsByTwoSamples = kNoPage; // a page reported with that layout
  size_t endedShort = kNoPage;          // a page the driver ends after half its bytes
  const char *fault = nullptr;          // imaging operation failing at its faultCall-th call
  int32_t faultCall = 0;
  bool writesFiles = false; // the fault is in writing a file: file modes only
  // D_ISISAcquireMulti in every mode: its result, the pages (by index in the
  // script) that reached the callback and the files, in order, and the zones
  // it ran.
  int32_t result = RC_SUCCESS;
  std::vector<size_t> written;
  int32_t zonesRun = 0;
  // D_ISISAcquire called once per zone: the result of each call; the pages
  // of the calls that succeed are those of written. Empty: not run.
  std::vector<int32_t> single;
};

// Page 1 is the first planar one: the first ImageCombinePlanes is its own.
std::vector<TestPage> MakePages(bool compressed) {
  if (compressed) {
    return {MakeGroup4Page(200, 60, 21), MakeGroup4Page(120, 90, 22), MakeGroup4Page(64, 30, 23),
            MakeGroup4Page(77, 41, 24)};
  }
  return {MakePage(8, 1, 20, 20, 1), MakePage(24, 2, 17, 13, 2), MakePage(8, 1, 13, 7, 3),
          MakePage(24, 5000, 11, 9, 4), MakePage(1, 1, 45, 17, 5)};
}

LyingPage Scripted(const TestPage &page) {
  LyingPage scripted{};
  const bool colour = page.bitsPerPixel == 24 || page.bitsPerPixel == 3;
  scripted.width = page.width;
  scripted.height = page.height;
  scripted.samplesPerPixel = colour ? 3 : 1;
  scripted.bitsPerSample = page.bitsPerPixel / scripted.samplesPerPixel;
  scripted.planar = page.planar;
  scripted.compression = page.compression;
  scripted.photometric = page.photometric;
  scripted.xResolution = page.xResolution;
  scripted.yResolution = page.yResolution;
  scripted.data = page.data.data();
  scripted.size = static_cast<int32_t>(page.data.size());
  return scripted;
}

LyingCase Row(const char *name, std::vector<Zone> zones, int32_t result,
              std::vector<size_t> written, int32_t zonesRun) {
  LyingCase c;
  c.name = name;
  c.zones = std::move(zones);
  c.result = result;
  c.written = std::move(written);
  c.zonesRun = zonesRun;
  return c;
}

std::vector<LyingCase> LyingCases() {
  const int32_t S = RC_SUCCESS;
  const int32_t E = RC_DRIVER_ERROR;
  std::vector<LyingCase> cases;
  LyingCase c;

  // ---- Stray messages change nothing.
  c = Row("EndBeforeFirstPage", {{"ESDE"}, {"SDE"}}, S, {0, 1}, 2);
  c.single = {S, S};
  cases.push_back(c);

  c = Row("DataBeforeFirstPage", {{"DSDE"}, {"SDE"}}, S, {0, 1}, 2);
  c.single = {S, S};
  cases.push_back(c);

  c = Row("DataAfterEnd", {{"SDED"}, {"SDED"}}, S, {0, 1}, 2);
  c.single = {S, S};
  cases.push_back(c);

  // ---- A page ends once: not finished, inverted or written again.
  c = Row("EndTwice", {{"SDEE"}, {"SDEE"}, {"SDE"}}, S, {0, 1, 2}, 3);
  c.single = {S, S, S};
  cases.push_back(c);

  c = Row("CompressedEndTwice", {{"SDEE"}, {"SDEE"}}, S, {0, 1}, 2);
  c.compressed = true;
  cases.push_back(c);

  // ---- A page started again while open is given up, never written.
  c = Row("RestartedPage", {{"SHSDE"}, {"SHSDE"}, {"SDE"}}, S, {1, 3, 4}, 3);
  c.single = {S, S, S};
  cases.push_back(c);

  c = Row("RestartedAfterAllItsData", {{"SDSDE"}}, S, {1}, 1);
  c.single = {S};
  cases.push_back(c);

  c = Row("CompressedRestartedPage", {{"SHSDE"}, {"SHSDE"}}, S, {1, 3}, 2);
  c.compressed = true;
  cases.push_back(c);

  // ---- A zone that begins no page (a driver skipping a blank sheet) is no
  // page: no number, no file; the batch goes on. D_ISISAcquire has no page.
  c = Row("ZoneWithoutPage", {{"SDE"}, {""}, {"SDE"}}, S, {0, 1}, 3);
  c.single = {S, E, S};
  cases.push_back(c);

  c = Row("FirstZoneWithoutPage", {{""}, {"SDE"}}, S, {0}, 2);
  c.single = {E, S};
  cases.push_back(c);

  c = Row("ZoneWithOnlyAStrayEnd", {{"SDE"}, {"E"}, {"SDE"}}, S, {0, 1}, 3);
  c.single = {S, E, S};
  cases.push_back(c);

  // ---- A zone that delivers a second page: refused before it touches the
  // first page's file or bitmap; the first is reported and the batch ends.
  c = Row("TwoPagesInOneZone", {{"SDESDE"}, {"SDE"}}, E, {0}, 1);
  c.single = {E};
  cases.push_back(c);

  c = Row("CompressedTwoPagesInOneZone", {{"SDESDE"}, {"SDE"}}, E, {0}, 1);
  c.compressed = true;
  cases.push_back(c);

  c = Row("PageNeverEnded", {{"SDE"}, {"SD"}, {"SDE"}}, E, {0}, 2);
  c.single = {S, E};
  cases.push_back(c);

  c = Row("CompressedPageNeverEnded", {{"SDE"}, {"SH"}, {"SDE"}}, E, {0}, 2);
  c.compressed = true;
  cases.push_back(c);

  // A driver that says a page waits for ever and delivers none: a thousand
  // empty zones in a row end the batch.
  c = Row("EndlessZonesWithoutPages", {{"SDE"}}, E, {0}, 1001);
  c.endless = true;
  c.single = {S, E};
  cases.push_back(c);

  // ---- A zone that answers 0 although the element failed its page: the
  // batch ends with the element's failure.
  c = Row("IgnoredBadDepth", {{"SDE"}, {"SDE", true}, {"SDE"}}, RC_BAD_BITS_PER_PIXEL, {0}, 2);
  c.twoBitsByTwoSamples = 1;
  c.single = {S, E};
  cases.push_back(c);

  // A page the driver ends after half its bytes is a shorter page.
  c = Row("ShortPage", {{"SDE"}, {"SHE"}, {"SDE"}}, S, {0, 1, 2}, 3);
  c.endedShort = 1;
  c.single = {S, S, S};
  cases.push_back(c);

  c = Row("IgnoredCombineFailure", {{"SDE"}, {"SDE", true}, {"SDE"}}, IMG_ERR_INJECTED, {0}, 2);
  c.fault = "ImageCombinePlanes";
  c.faultCall = 1;
  c.single = {S, E};
  cases.push_back(c);

  c = Row("IgnoredSaveFailure", {{"SDE"}, {"SDE", true}, {"SDE"}}, IMG_ERR_INJECTED, {0}, 2);
  c.fault = "FileSaveBitmap";
  c.faultCall = 2;
  c.writesFiles = true;
  cases.push_back(c);

  c = Row("CompressedIgnoredEndFailure", {{"SDE"}, {"SDE", true}, {"SDE"}}, IMG_ERR_INJECTED, {0},
          2);
  c.compressed = true;
  c.fault = "FileRawEnd";
  c.faultCall = 2;
  c.writesFiles = true;
  cases.push_back(c);
  return cases;
}

// kCallback: D_ISISAcquireMulti with ACQ_NO_FILE_OUTPUT, the pages seen
// through the callback alone.
enum class Mode { kNumbered, kOneFile, kCallback, kSingle };

struct LyingRun {
  LyingCase row;
  Mode mode;
  std::string name;
};
void PrintTo(const LyingRun &run, std::ostream *out) { *out << run.name; }

std::vector<LyingRun> LyingRuns() {
  std::vector<LyingRun> runs;
  for (const LyingCase &row : LyingCases()) {
    runs.push_back({row, Mode::kNumbered, std::string(row.name) + "_Numbered"});
    runs.push_back({row, Mode::kOneFile, std::string(row.name) + "_OneFile"});
    if (!row.writesFiles) {
      runs.push_back({row, Mode::kCallback, std::string(row.name) + "_Callback"});
    }
    if (!row.single.empty()) {
      runs.push_back({row, Mode::kSingle, std::string(row.name) + "_Single"});
    }
  }
  return runs;
}

class HostileToolkitTest : public testing::TestWithParam<LyingRun> {
protected:
  void SetUp() override {
    ASSERT_EQ(D_IsISISAvailable(), 1) << "the lying toolkit did not load";
    ImagingClearFaults();
    baseline = KernelMemOutstandingOnThread(); // platform threads come and go
  }
  void TearDown() override {
    D_ISISUnloadDriver();
    ImagingClearFaults();
    EXPECT_EQ(LyingElementsLive(), 0) << "element records left behind";
    EXPECT_EQ(KernelMemOutstandingOnThread(), baseline) << "imaging storage left behind";
  }
  int64_t baseline = 0;
  TempFolder folder;
};

// Empty when the file page is the page sent, its compressed bytes unchanged.
std::string CompareSent(const FilePage &file, const TestPage &page) {
  if (page.compression != 1 && (file.compression != page.compression || file.raw != page.data)) {
    return "compressed bytes differ from those sent";
  }
  return CompareFilePage(file, page);
}

// The files of a batch hold exactly the expected pages; the one file is as
// its last good page left it.
void CheckFiles(const TempFolder &folder, bool oneFile, const std::string &name,
                const std::vector<TestPage> &expected, const PageWatch &watch) {
  if (!oneFile) {
    EXPECT_EQ(FilesIn(folder.path), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const std::string file = folder.File(Numbered("p", i + 1, ".tif"));
      const std::vector<FilePage> read = ReadTiffFile(file);
      ASSERT_EQ(read.size(), 1u) << file;
      EXPECT_EQ(CompareSent(read[0], expected[i]), "") << file;
    }
    return;
  }
  if (expected.empty()) {
    EXPECT_FALSE(fs::exists(name)) << "a file without a page";
    return;
  }
  EXPECT_EQ(FilesIn(folder.path), 1u);
  const std::vector<FilePage> read = ReadTiffFile(name);
  ASSERT_EQ(read.size(), expected.size()) << "directories in the one file";
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(CompareSent(read[i], expected[i]), "") << "page " << i + 1;
  }
  ASSERT_FALSE(watch.oneFileBytes.empty());
  EXPECT_TRUE(FileBytes(name) == watch.oneFileBytes.back())
      << "the one file changed after its last good page";
}

// Whether a zone of the row starts a page and, before ending it, starts
// another or ends the zone: a page given up part way.
bool GivesAPageUp(const LyingCase &c) {
  for (const Zone &zone : c.zones) {
    bool open = false;
    for (const char *step = zone.steps; *step != '\0'; ++step) {
      if (*step == 'S' && open) {
        return true;
      }
      open = *step == 'S' || (open && *step != 'E');
    }
    if (open) {
      return true;
    }
  }
  return false;
}

TEST_P(HostileToolkitTest, ResultAndFiles) {
  const LyingRun &run = GetParam();
  const LyingCase &c = run.row;
  if (c.fault != nullptr) {
    SKIP_UNLESS_FAILURE_SEEN(c.fault);
  }
  if (c.compressed && GivesAPageUp(c) &&
      (run.mode == Mode::kNumbered || run.mode == Mode::kOneFile)) {
    SKIP_UNLESS_RAW_PAGES_ROLL_BACK(); // the page given up was streaming into its file
  }
  const std::vector<TestPage> pages = MakePages(c.compressed);
  std::vector<LyingPage> scripted;
  for (const TestPage &page : pages) {
    ASSERT_FALSE(page.data.empty());
    scripted.push_back(Scripted(page));
  }
  if (c.twoBitsByTwoSamples != kNoPage) {
    scripted[c.twoBitsByTwoSamples].bitsPerSample = 2;
    scripted[c.twoBitsByTwoSamples].samplesPerPixel = 2;
  }
  std::vector<LyingZone> zones;
  for (const Zone &zone : c.zones) {
    zones.push_back(LyingZone{zone.steps, zone.ignoresFailures ? 1 : 0});
  }
  LyingScript(scripted.data(), int32_t(scripted.size()), zones.data(), int32_t(zones.size()),
              c.compressed ? 4 : 1, c.endless ? 1 : 0);
  ASSERT_EQ(D_ISISLoadDriver(LYING_SCANNER_NAME), RC_SUCCESS);
  std::vector<TestPage> expected;
  for (size_t index : c.written) {
    expected.push_back(index == c.endedShort
                           ? EndedShort(pages[index], pages[index].data.size() / 2)
                           : pages[index]);
  }
  if (c.fault != nullptr) {
    ImagingFailCall(c.fault, c.faultCall, IMG_ERR_INJECTED);
  }

  if (run.mode == Mode::kSingle) {
    size_t next = 0;
    for (size_t i = 0; i < c.single.size(); ++i) {
      ToolkitBitmap bitmap{};
      EXPECT_EQ(D_ISISAcquire(nullptr, &bitmap, 0), c.single[i]) << "call " << i + 1;
      if (c.single[i] == RC_SUCCESS) {
        ASSERT_LT(next, expected.size());
        EXPECT_EQ(CompareBitmap(bitmap, expected[next++]), "") << "call " << i + 1;
      } else {
        EXPECT_NE(KernelBitmapHasStorage(&bitmap), 1) << "call " << i + 1 << " looks scanned";
      }
      KernelFreeBitmap(&bitmap);
    }
    EXPECT_EQ(LyingZonesRun(), int32_t(c.single.size()));
    EXPECT_EQ(FilesIn(folder.path), 0u);
    return;
  }

  const bool callbackOnly = run.mode == Mode::kCallback;
  const bool oneFile = run.mode == Mode::kOneFile;
  const std::string name = callbackOnly ? "" : folder.File(oneFile ? "batch.tif" : "p.tif");
  PageWatch watch;
  watch.recorder.pages = &expected;
  if (oneFile) {
    watch.oneFile = name;
  }
  EXPECT_EQ(D_ISISAcquireMulti(nullptr, callbackOnly ? nullptr : name.c_str(),
                               callbackOnly ? ACQ_NO_FILE_OUTPUT : 0u, FILE_FORMAT_AUTO,
                               oneFile ? 1 : 0, nullptr, WatchPage,
                               reinterpret_cast<intptr_t>(&watch)),
            c.result);
  EXPECT_EQ(LyingZonesRun(), c.zonesRun) << "zones the batch ran";
  // The callback saw the whole pages in order, each once, as sent: no page
  // restarted, stray or short.
  std::vector<int32_t> numbers;
  for (size_t i = 0; i < expected.size(); ++i) {
    numbers.push_back(int32_t(i + 1));
  }
  EXPECT_EQ(watch.recorder.numbers, numbers) << "pages handed to the callback";
  for (size_t i = 0; i < watch.recorder.bitmaps.size(); ++i) {
    EXPECT_EQ(watch.recorder.bitmaps[i], c.compressed ? "no storage" : "") << "page " << i + 1;
    const std::string expectedName = callbackOnly ? ""
                                     : oneFile    ? name
                                                  : folder.File(Numbered("p", i + 1, ".tif"));
    EXPECT_EQ(watch.recorder.names[i], expectedName) << "page " << i + 1;
  }

  if (callbackOnly) {
    EXPECT_EQ(FilesIn(folder.path), 0u);
    return;
  }
  CheckFiles(folder, oneFile, name, expected, watch);
}

INSTANTIATE_TEST_SUITE_P(Lies, HostileToolkitTest, testing::ValuesIn(LyingRuns()),
                         [](const auto &info) { return info.param.name; });

// A toolkit without a scanner list: the calls say so, and the current
// scanner is still named.
TEST(HostileToolkitName, WithoutAListTheCurrentScannerIsStillNamed) {
  int32_t count = -1;
  char name[ISISACQ_NAME_SIZE] = "";
  EXPECT_EQ(D_ISISGetScannerCount(&count), RC_NOT_OFFERED);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(D_ISISGetScannerInfo(0, name, nullptr, nullptr), RC_NOT_OFFERED);
  EXPECT_EQ(D_ISISSelect(nullptr, name), RC_SUCCESS);
  EXPECT_STREQ(name, LYING_SCANNER_NAME);
}

// A toolkit that answers a name filling its whole buffer, unterminated: the
// caller's buffer gets at most 255 characters and a NUL, and nothing past
// its 256 bytes is written, when only asking and when choosing alike.
TEST(HostileToolkitName, ReachesTheCallerBoundedAndTerminated) {
  LyingUnterminatedName(1);
  int window = 0;
  for (void *owner : {static_cast<void *>(nullptr), static_cast<void *>(&window)}) {
    std::string name(300, 'x');
    EXPECT_EQ(D_ISISSelect(owner, name.data()), RC_SUCCESS);
    EXPECT_EQ(std::strlen(name.c_str()), 255u) << (owner == nullptr ? "query" : "choice");
    EXPECT_EQ(name.substr(256), std::string(44, 'x')) << "written past the buffer";
  }
  LyingUnterminatedName(0);
}

} // namespace
} // namespace acquire_test
