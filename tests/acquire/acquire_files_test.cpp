// D_ISISAcquireMulti writing files: numbered files, one multi-page file,
// compressed pages streamed unchanged, names with a '.' only in a folder,
// page numbers past 9999, failures mid-batch and a full disk. Every file is
// read back with libtiff and compared pixel for pixel with the pages the
// scanner sent.
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "acquire_fixture.h"
#include "page_recorder.h"
#include "tiff_reader.h"
#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

namespace acquire_test {
namespace {

namespace fs = std::filesystem;

// Runs batches from a scripted driver into a temporary folder and checks the result code, what the
// page callback saw and the files left on disk. A test fills driver.pages first, then calls Load,
// then Run, which copies the pages so that the recorder and the file checks share one reference.
// Where a test counts the files, strays show up that a check by name would miss. Cases that differ
// only in format, file mode or failure are parameterized; the disk-limit tests change process-wide
// settings and put them back.
class FilesTest : public AcquireTest {
protected:
  // Set driver.pages before this call: the copy taken here is what the recorder and the later file
  // checks compare with. The recorder's address travels as the callback's user data.
  int32_t Run(const std::string &fileName, uint32_t flags, int32_t format, int32_t singleFile) {
    pages = driver.pages;
    recorder.pages = &pages;
    return D_ISISAcquireMulti(nullptr, fileName.c_str(), flags, format, singleFile, nullptr,
                              RecordPage, reinterpret_cast<intptr_t>(&recorder));
  }
  // Counts regular files at every depth; folders are left out, so those a test makes itself do not
  // add to the total.
  size_t FilesIn(const std::string &path) const {
    size_t count = 0;
    for (const auto &entry : fs::recursive_directory_iterator(path)) {
      count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
  }
  TempFolder folder;
  std::vector<TestPage> pages;
  PageRecorder recorder;
};

std::vector<TestPage> MixedPages() {
  return {MakePage(1, 1, 45, 17, 1),   MakePage(3, 1, 21, 9, 2),   MakePage(4, 1, 19, 11, 3),
          MakePage(8, 1, 33, 14, 4),   MakePage(24, 1, 12, 10, 5), MakePage(24, 2, 15, 8, 6),
          MakePage(24, 5000, 9, 13, 7)};
}

// Each file holds the page the scanner sent, in the format asked for.
struct NumberedCase {
  const char *name;
  int32_t format;
  uint16_t fileCompression;
};
void PrintTo(const NumberedCase &c, std::ostream *out) { *out << c.name; }
// FILE_FORMAT_AUTO gives compression 1 here but 4 in CompressedTest, where the driver reports 4:
// it follows the scanner. In a TIFF file 1 means uncompressed and 5 means LZW.
const NumberedCase kNumberedCases[] = {
    {"Auto", FILE_FORMAT_AUTO, 1},
    {"Uncompressed", FILE_FORMAT_TIFF, 1},
    {"Lzw", FILE_FORMAT_TIFF_LZW, 5},
};

class NumberedFilesTest : public FilesTest, public testing::WithParamInterface<NumberedCase> {};

TEST_P(NumberedFilesTest, OneFilePerPage) {
  driver.pages = MixedPages();
  driver.blockSizes = {1000, 3, 77};
  Load();
  ASSERT_EQ(Run(folder.File("scan.tif"), 0, GetParam().format, 0), RC_SUCCESS);
  ASSERT_EQ(recorder.numbers.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    // Page numbers start at 1 and take at least four digits before the extension, so index 0 is
    // scan0001.tif.
    const std::string expected = folder.File(Numbered("scan", i + 1, ".tif"));
    EXPECT_EQ(recorder.numbers[i], int32_t(i + 1));
    EXPECT_EQ(recorder.names[i], expected);
    EXPECT_EQ(recorder.bitmaps[i], "") << expected;
    const std::vector<FilePage> file = ReadTiffFile(expected);
    ASSERT_EQ(file.size(), 1u) << expected;
    EXPECT_EQ(file[0].compression, GetParam().fileCompression);
    EXPECT_EQ(CompareFilePage(file[0], pages[i]), "") << expected;
  }
  EXPECT_EQ(FilesIn(folder.path), pages.size());
}

INSTANTIATE_TEST_SUITE_P(Formats, NumberedFilesTest, testing::ValuesIn(kNumberedCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FilesTest, AllPagesInOneFile) {
  driver.pages = MixedPages();
  Load();
  const std::string name = folder.File("batch.tif");
  ASSERT_EQ(Run(name, 0, FILE_FORMAT_AUTO, 1), RC_SUCCESS);
  EXPECT_EQ(recorder.names, std::vector<std::string>(pages.size(), name));
  const std::vector<FilePage> file = ReadTiffFile(name);
  ASSERT_EQ(file.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(CompareFilePage(file[i], pages[i]), "") << "page " << i + 1;
  }
  EXPECT_EQ(FilesIn(folder.path), 1u);
}

// Tag calls while a page arrives (here from the progress callback) refresh
// the tag cache; the page keeps what its start took: a page whose
// compression read 0 is still built and saved uncompressed, and the pages
// after it keep the batch's format.
void ISISACQ_CALL ReadTagsMidPage(int32_t, int64_t, int64_t, intptr_t) {
  int32_t compression = 0;
  int32_t width = 0;
  (void)D_ISISGetTagShort(259, &compression);
  (void)D_ISISGetTagLong(256, &width);
}

TEST_F(FilesTest, TagCallsDuringAPageChangeOnlyLaterPages) {
  driver.pages = {MakePage(8, 1, 20, 6, 1), MakePage(8, 1, 20, 6, 2), MakePage(24, 1, 9, 5, 3)};
  driver.pages[0].compression = 0; // read as 0 while the page arrives
  driver.blockSizes = {16};
  Load();
  ASSERT_EQ(D_ISISSetProgressCallback(ReadTagsMidPage, 0), RC_SUCCESS);
  const int32_t result = Run(folder.File("p.tif"), 0, FILE_FORMAT_TIFF_LZW, 0);
  EXPECT_EQ(D_ISISSetProgressCallback(nullptr, 0), RC_SUCCESS);
  ASSERT_EQ(result, RC_SUCCESS);
  EXPECT_EQ(recorder.numbers, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(recorder.bitmaps, (std::vector<std::string>{"", "", ""}));
  const uint16_t expected[] = {1, 5, 5}; // uncompressed, then LZW
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<FilePage> file = ReadTiffFile(folder.File(Numbered("p", i + 1, ".tif")));
    ASSERT_EQ(file.size(), 1u) << "page " << i + 1;
    EXPECT_EQ(file[0].compression, expected[i]) << "page " << i + 1;
    EXPECT_EQ(CompareFilePage(file[0], pages[i]), "") << "page " << i + 1;
  }
}

TEST_F(FilesTest, CallbackOnlyWritesNothing) {
  driver.pages = MixedPages();
  Load();
  // The name is usable, so the flag alone has to keep files from being written and the callback's
  // names empty.
  ASSERT_EQ(Run(folder.File("never.tif"), ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0), RC_SUCCESS);
  EXPECT_EQ(recorder.names, std::vector<std::string>(pages.size(), ""));
  EXPECT_EQ(recorder.bitmaps, std::vector<std::string>(pages.size(), ""));
  EXPECT_EQ(FilesIn(folder.path), 0u);
}

// A compressed scanner: the bytes it sends go into the files unchanged, and
// decode to the pages it scanned; the callback gets no bitmap storage.
class CompressedTest : public FilesTest, public testing::WithParamInterface<int32_t> {};

TEST_P(CompressedTest, Group4PagesStreamUnchanged) {
  const int32_t singleFile = GetParam();
  driver.pages = {MakeGroup4Page(200, 60, 1), MakeGroup4Page(37, 5, 2), MakeGroup4Page(120, 90, 3)};
  // Empty page data would let the comparison of raw bytes below pass without proving anything.
  ASSERT_FALSE(driver.pages[0].data.empty());
  driver.compression = 4;
  driver.blockSizes = {100, 1, 7};
  Load();
  const std::string name = folder.File("fax.tif");
  ImagingNextRawHandle(0); // page 1's output gets handle 0, as good as any other
  ASSERT_EQ(Run(name, 0, FILE_FORMAT_AUTO, singleFile), RC_SUCCESS);
  EXPECT_EQ(recorder.bitmaps, std::vector<std::string>(pages.size(), "no storage"));
  std::vector<FilePage> read;
  for (size_t i = 0; i < pages.size(); ++i) {
    // Numbered files are gathered into the same list that one multi-page file yields, so the
    // checks after this serve both modes.
    if (singleFile == 0) {
      const std::vector<FilePage> file = ReadTiffFile(folder.File(Numbered("fax", i + 1, ".tif")));
      ASSERT_EQ(file.size(), 1u);
      read.push_back(file[0]);
    }
  }
  if (singleFile != 0) {
    read = ReadTiffFile(name);
  }
  ASSERT_EQ(read.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(read[i].compression, 4);
    // Equal raw bytes show that nothing was encoded again; decoding them as well shows that the
    // file's tags describe them correctly.
    EXPECT_EQ(read[i].raw, pages[i].data) << "page " << i + 1;
    EXPECT_EQ(CompareFilePage(read[i], pages[i]), "") << "page " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CompressedTest, testing::Values(0, 1),
                         [](const auto &info) { return info.param ? "OneFile" : "Numbered"; });

// Failures mid-batch: the earlier files stay as they were, the failing page
// leaves nothing behind, and the result says why.
struct MidBatchCase {
  const char *name;
  const char *fault; // FileSaveBitmap failing at page 3, or a zone failing
  // 0 means no zone fails and the case relies on fault.
  int32_t zoneStatus;
  int32_t result;
};
void PrintTo(const MidBatchCase &c, std::ostream *out) { *out << c.name; }
// An empty feeder met between pages ends a batch normally, but when a zone reports it, it becomes
// the batch's result.
const MidBatchCase kMidBatchCases[] = {
    {"SaveFails", "FileSaveBitmap", 0, IMG_ERR_INJECTED},
    {"ZoneFails", nullptr, -4570, RC_DRIVER_RANGE_4570_4586},
    {"ZoneReportsFeederEmpty", nullptr, DRV_FEEDER_EMPTY, RC_FEEDER_EMPTY},
};

class MidBatchTest : public FilesTest, public testing::WithParamInterface<MidBatchCase> {};

TEST_P(MidBatchTest, EarlierFilesStay) {
  const MidBatchCase &c = GetParam();
  driver.pages = {MakePage(8, 1, 20, 20, 1), MakePage(24, 2, 20, 20, 2), MakePage(1, 1, 20, 20, 3),
                  MakePage(8, 1, 20, 20, 4)};
  if (c.zoneStatus != 0) {
    // Zones are keyed from 0 while ImagingFailCall counts calls from 1, so key 2 and call 3 both
    // hit page 3.
    driver.zoneBeginFailures[2] = c.zoneStatus;
  }
  Load();
  if (c.fault != nullptr) {
    ImagingFailCall(c.fault, 3, IMG_ERR_INJECTED);
  }
  EXPECT_EQ(Run(folder.File("p.tif"), 0, FILE_FORMAT_AUTO, 0), c.result);
  // The callback is not run for the failing page, and page 4 is never reached.
  EXPECT_EQ(recorder.numbers, (std::vector<int32_t>{1, 2}));
  for (int i = 0; i < 2; ++i) {
    const std::vector<FilePage> file =
        ReadTiffFile(folder.File("p000" + std::to_string(i + 1) + ".tif"));
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(CompareFilePage(file[0], pages[i]), "");
  }
  EXPECT_FALSE(fs::exists(folder.File("p0003.tif")));
  EXPECT_EQ(FilesIn(folder.path), 2u);
}

INSTANTIATE_TEST_SUITE_P(Failures, MidBatchTest, testing::ValuesIn(kMidBatchCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The only '.' sits in a folder's name: the number goes before it.
TEST_F(FilesTest, DotOnlyInAFolderPart) {
  driver.pages = {MakePage(8, 1, 6, 6, 1), MakePage(8, 1, 6, 6, 2)};
  // The number goes into the folder's name, so page 1 is written to in0001.old/page and page 2 to
  // in0002.old/page. Both folders are made up front for the files to go into.
  fs::create_directory(folder.File("in0001.old"));
  fs::create_directory(folder.File("in0002.old"));
  Load();
  ASSERT_EQ(Run(folder.File("in.old/page"), 0, FILE_FORMAT_AUTO, 0), RC_SUCCESS);
  ASSERT_EQ(recorder.names, (std::vector<std::string>{folder.File("in0001.old/page"),
                                                      folder.File("in0002.old/page")}));
  for (int i = 0; i < 2; ++i) {
    const std::vector<FilePage> file = ReadTiffFile(recorder.names[i]);
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(CompareFilePage(file[0], pages[i]), "");
  }
}

std::vector<TestPage> TinyPages(size_t count) {
  std::vector<TestPage> tiny;
  for (size_t i = 0; i < count; ++i) {
    tiny.push_back(MakePage(8, 1, 1, 1, uint32_t(i)));
  }
  return tiny;
}

TEST_F(FilesTest, PageNumbersPast9999) {
  IsisTraceEnable(0);
  driver.pages = TinyPages(10001);
  Load();
  const int32_t result = Run(folder.File("n.tif"), 0, FILE_FORMAT_AUTO, 0);
  // Turned back on before the first ASSERT, which on failure would leave the test and skip this
  // call.
  IsisTraceEnable(1);
  ASSERT_EQ(result, RC_SUCCESS);
  ASSERT_EQ(recorder.numbers.size(), 10001u);
  EXPECT_EQ(recorder.numbers.back(), 10001);
  // Index 9998 is page 9999, the last with four digits; the next name grows by a digit instead of
  // wrapping or being cut.
  EXPECT_EQ(recorder.names[9998], folder.File("n9999.tif"));
  EXPECT_EQ(recorder.names[9999], folder.File("n10000.tif"));
  EXPECT_EQ(recorder.names[10000], folder.File("n10001.tif"));
  // Only the first page and those around the change to five digits are read back. The count below
  // covers the others, as two pages sharing a name would lower it.
  for (size_t i : {size_t(0), size_t(9998), size_t(9999), size_t(10000)}) {
    const std::vector<FilePage> file = ReadTiffFile(recorder.names[i]);
    ASSERT_EQ(file.size(), 1u) << recorder.names[i];
    EXPECT_EQ(CompareFilePage(file[0], pages[i]), "");
  }
  EXPECT_EQ(FilesIn(folder.path), 10001u);
}

// A name that just fits with four digits: page 10000 would need 260
// characters, so the batch ends before scanning it, with page 9999's file
// the last on disk and no shortened name written.
TEST_F(FilesTest, NumberThatNoLongerFitsEndsTheBatch) {
  std::string name = folder.path + "/";
  // Leaves room for four digits and ".tif": with a 20-character prefix, 259 - 4 - 4 - 20 = 231
  // characters.
  const size_t stem = 259 - 4 - 4 - name.size();
  for (size_t left = stem; left > 0;) {
    // File systems commonly limit one path component to 255 bytes, so the stem is split into parts
    // of at most 200. A stem of 231 becomes 200 characters, a slash and 30 more.
    const size_t part = std::min<size_t>(left, 200);
    name += std::string(part, 'd');
    left -= part;
    if (left > 0) {
      name += "/";
      --left;
      if (left == 0) {
        name += "d";
      }
      fs::create_directories(name.substr(0, name.rfind('/')));
    }
  }
  name += ".tif";
  ASSERT_EQ(name.size() + 4, 259u);
  IsisTraceEnable(0);
  driver.pages = TinyPages(10001);
  Load();
  const int32_t result = Run(name, 0, FILE_FORMAT_AUTO, 0);
  IsisTraceEnable(1);
  char why[512];
  FileLastErrorText(why, sizeof(why));
  EXPECT_EQ(result, RC_INVALID_PARAMETER) << why;
  EXPECT_EQ(driver.zones, 9999);
  ASSERT_EQ(recorder.numbers.size(), 9999u);
  const std::string last = recorder.names.back();
  EXPECT_EQ(last.size(), 259u);
  EXPECT_EQ(ReadTiffFile(last).size(), 1u);
  EXPECT_EQ(FilesIn(folder.path), 9999u);
}

#if !defined(_WIN32)
// A disk that fills up mid-batch, made by a file-size limit: the page that
// does not fit fails with the imaging toolkit's write failure, and the pages
// before it stay readable.
class FullDiskTest : public FilesTest {
protected:
  void SetUp() override {
    FilesTest::SetUp();
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored the write fails instead, and the toolkit can report it.
    previous = signal(SIGXFSZ, SIG_IGN);
  }
  void TearDown() override {
    // The limit applies to the whole process, so it is restored here, where a failed ASSERT in the
    // test cannot skip it.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    FilesTest::TearDown();
  }
  void Limit(rlim_t bytes) {
    rlimit limit = saved;
    // Only the soft limit is lowered; with the hard limit unchanged, an unprivileged process can
    // raise it again.
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  rlimit saved{};
  void (*previous)(int) = nullptr;
};

TEST_F(FullDiskTest, NumberedFiles) {
  driver.pages = {MakePage(8, 1, 50, 50, 1), MakePage(24, 1, 40, 40, 2),
                  MakePage(8, 1, 400, 400, 3), MakePage(8, 1, 50, 50, 4)};
  Load();
  // 65536 bytes hold page 1 or page 2 (2500 and 4800 bytes of pixels) but not page 3, with 400 x
  // 400 = 160000.
  Limit(64 * 1024);
  EXPECT_EQ(Run(folder.File("full.tif"), 0, FILE_FORMAT_AUTO, 0), IMG_ERR_WRITE_FAILED);
  EXPECT_EQ(recorder.numbers, (std::vector<int32_t>{1, 2}));
  for (int i = 0; i < 2; ++i) {
    const std::vector<FilePage> file =
        ReadTiffFile(folder.File("full000" + std::to_string(i + 1) + ".tif"));
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(CompareFilePage(file[0], pages[i]), "");
  }
  EXPECT_FALSE(fs::exists(folder.File("full0003.tif")));
}

TEST_F(FullDiskTest, OneFile) {
  for (uint32_t i = 0; i < 6; ++i) {
    driver.pages.push_back(MakePage(8, 1, 100, 100, i));
  }
  Load();
  Limit(25 * 1024);
  const std::string name = folder.File("full.tif");
  EXPECT_EQ(Run(name, 0, FILE_FORMAT_AUTO, 1), IMG_ERR_WRITE_FAILED);
  ASSERT_EQ(recorder.numbers, (std::vector<int32_t>{1, 2}));
  setrlimit(RLIMIT_FSIZE, &saved);
  const std::vector<FilePage> file = ReadTiffFile(name);
  ASSERT_EQ(file.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(CompareFilePage(file[i], pages[i]), "");
  }
}
#endif

} // namespace
} // namespace acquire_test
