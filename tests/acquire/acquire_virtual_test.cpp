// The whole road of a page: the virtual scanner, our ISIS toolkit, the pipe
// element and our imaging toolkit, into the caller's bitmap and into files
// that libtiff reads back, compared pixel for pixel with the bytes the
// scanner sent.
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "imaging_access.h"
#include "imaging_promise.h"
#include "page_recorder.h"
#include "tiff_reader.h"
#include "virtual_fixture.h"
#include <tiffio.h>

namespace acquire_test {
namespace {

namespace fs = std::filesystem;
using virtual_scanner::PageFormat;

// ---- One page into the caller's bitmap ------------------------------------

struct LayoutCase {
  // Becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits or underscores.
  const char *name;
  int32_t bitsPerPixel;
  int32_t planar;
};
// GoogleTest finds this by argument type and prints the case's name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const LayoutCase &c, std::ostream *out) { *out << c.name; }
const LayoutCase kLayouts[] = {
    {"Bits1", 1, 1},
    {"Bits3", 3, 1},
    {"Bits4", 4, 1},
    {"Bits8", 8, 1},
    {"Bits24Chunky", 24, 1},
    {"Bits24PlanesInTurn", 24, 2},
    {"Bits24PlanesByRow", 24, 5000},
};

struct BlockCase {
  const char *name;
  // JSON text that goes into the profile unchanged as the value of "blocks", so string values
  // carry their own quotes.
  const char *plan;
};
void PrintTo(const BlockCase &c, std::ostream *out) { *out << c.name; }
// The random plan has a fixed seed in its text, so the profile is the same in every run.
const BlockCase kBlocks[] = {
    {"Whole", "\"whole\""},
    {"Fixed7", "{\"fixed\": 7}"},
    {"List", "{\"list\": [1, 200, 61, 3000]}"},
    {"Random", "{\"random\": {\"seed\": 5, \"min\": 1, \"max\": 500}}"},
};

// Runs each layout with each block plan: 7 times 4, or 28 tests.
class VirtualSingleTest : public VirtualTest,
                          public testing::WithParamInterface<std::tuple<LayoutCase, BlockCase>> {};

TEST_P(VirtualSingleTest, BitmapHoldsThePageAsScanned) {
  const auto &[layout, blocks] = GetParam();
  // A width of 61 leaves rows that end inside a byte at the low depths: 61 bits at depth 1, and
  // 183 bits, or 22 bytes and 7 bits, at depth 3.
  const PageFormat format = Layout(layout.bitsPerPixel, layout.planar, 61, 47, 300, 150);
  std::string plan = std::string(", \"blocks\": ") + blocks.plan;
  // For the whole-page case the member is dropped, so the profile says nothing about blocks and
  // the scanner's default is tested.
  if (std::string(blocks.plan) == "\"whole\"") {
    plan.clear();
  }
  LoadProfile("Layout Scanner", TagsOf(format) + plan);
  // Two scans on one load: the second must bring page 2, not page 1 again.
  for (int32_t n = 1; n <= 2; ++n) {
    ToolkitBitmap bitmap{};
    ASSERT_EQ(D_ISISAcquire(nullptr, &bitmap, 0), RC_SUCCESS);
    EXPECT_EQ(CompareBitmap(bitmap, VirtualPage(format, n)), "") << "page " << n;
    KernelFreeBitmap(&bitmap);
  }
}

// Joins the two names, giving for example Bits24Chunky_Fixed7.
INSTANTIATE_TEST_SUITE_P(Layouts, VirtualSingleTest,
                         testing::Combine(testing::ValuesIn(kLayouts), testing::ValuesIn(kBlocks)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// ---- Batches --------------------------------------------------------------

class VirtualBatchTest : public VirtualTest {
protected:
  // Call Expect first: the recorder compares pages with the expected list while the batch runs, so
  // pages added afterwards come too late.
  int32_t Run(const char *fileName, uint32_t flags, int32_t format, int32_t singleFile) {
    recorder.pages = &expected;
    return D_ISISAcquireMulti(nullptr, fileName, flags, format, singleFile, &pagesOut, RecordPage,
                              reinterpret_cast<intptr_t>(&recorder));
  }
  // Appends to the list, counting pages from 1 as the scanner does, so page n sits at index n - 1.
  void Expect(const PageFormat &format, int32_t count) {
    for (int32_t n = 1; n <= count; ++n) {
      expected.push_back(VirtualPage(format, n));
    }
  }
  std::vector<TestPage> expected;
  PageRecorder recorder;
  // An unlikely start value, so a test can tell a count the library wrote, even 0, from one it
  // left alone.
  int32_t pagesOut = -31337;
};

const PageFormat kColour = Layout(24, 5000, 53, 31, 200, 200);
const PageFormat kGrey = Layout(8, 1, 40, 30, 300, 300);

TEST_F(VirtualBatchTest, CallbackOnlyTillTheFeederRunsDry) {
  LoadProfile("Feeder Scanner", TagsOf(kColour) + ", \"feeder\": 4");
  Expect(kColour, 4);
  ASSERT_EQ(Run(nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0), RC_SUCCESS);
  EXPECT_EQ(recorder.numbers, (std::vector<int32_t>{1, 2, 3, 4}));
  // Without file output the callback gets no file name, which the recorder holds as an empty
  // string.
  EXPECT_EQ(recorder.names, std::vector<std::string>(4, ""));
  EXPECT_EQ(recorder.bitmaps, std::vector<std::string>(4, ""));
  // A batch that ends because the feeder ran dry succeeds and leaves the caller's count untouched.
  EXPECT_EQ(pagesOut, -31337);
}

struct FailureCase {
  const char *name;
  // Profile text placed beside the tags, so it begins with a comma. Tags themselves have to go
  // through TagsOf instead.
  std::string members; // beyond the grey tags
  uint32_t flags;
  int32_t format;
  // Maps a page number to the callback's answer for that page. With {2, 0} the batch stops at page
  // 2 and returns 0.
  std::map<int32_t, int32_t> answers;
  int32_t result;
  // The page numbers the callback must have seen, in order; a page that failed is not among them.
  std::vector<int32_t> pages;
  // Also steers the test: any value other than -31337 makes it give the scanner tag 1293.
  int32_t pagesOut;
};
void PrintTo(const FailureCase &c, std::ostream *out) { *out << c.name; }

// In the two cases with tag 1293 the count is what remains in the feeder: 4 sheets stopped at page
// 1 leave 3, and 5 stopped at page 2 leave 3. The same stops without the tag leave the count
// untouched.
const FailureCase kFailures[] = {
    {"FeederEmptyAtStart", ", \"feeder\": 0", 0, FILE_FORMAT_AUTO, {}, RC_FEEDER_EMPTY, {}, -31337},
    {"FormatNotAcceptedForCompression",
     ", \"feeder\": 2",
     0,
     FILE_FORMAT_TIFF,
     {},
     RC_INVALID_FORMAT,
     {},
     -31337},
    {"DialogCancelled",
     ", \"feeder\": 2, \"dialog\": {\"answer\": \"cancel\"}",
     ACQ_SHOW_SETTINGS,
     FILE_FORMAT_AUTO,
     {},
     RC_CANCELLED,
     {},
     -31337},
    {"ZoneFailsMidBatch",
     ", \"feeder\": 3, \"faults\": [{\"zone\": 2, \"status\": -4437}]",
     0,
     FILE_FORMAT_AUTO,
     {},
     RC_DRIVER_4437,
     {1},
     -31337},
    {"CallbackStopsWithZero", ", \"feeder\": 4", 0, FILE_FORMAT_AUTO, {{2, 0}}, 0, {1, 2}, -31337},
    {"CallbackStopsWithMinusFive",
     ", \"feeder\": 4",
     0,
     FILE_FORMAT_AUTO,
     {{1, -5}},
     -5,
     {1},
     -31337},
    {"EarlyStopWithTag1293", ", \"feeder\": 4", 0, FILE_FORMAT_AUTO, {{1, -5}}, -5, {1}, 3},
    {"EarlyStopWithZeroAndTag1293", ", \"feeder\": 5", 0, FILE_FORMAT_AUTO, {{2, 0}}, 0, {1, 2}, 3},
};

class VirtualFailureTest : public VirtualBatchTest,
                           public testing::WithParamInterface<FailureCase> {};

TEST_P(VirtualFailureTest, ResultAndPages) {
  const FailureCase &c = GetParam();
  std::string extra;
  if (c.pagesOut != -31337) {
    extra = ", \"1293\": 1";
  }
  // Chosen by the case's name, so renaming that case means changing this line too. It replaces any
  // text set just above; no case in the table needs both.
  if (std::string(c.name) == "FormatNotAcceptedForCompression") {
    extra = ", \"Compression\": {\"value\": 4, \"choices\": [1, 4]}";
  }
  LoadProfile("Failing Scanner", TagsOf(kGrey, extra) + c.members);
  // Five pages cover the largest feeder in the table, so each page the callback can see has a
  // counterpart.
  Expect(kGrey, 5);
  recorder.answers = c.answers;
  // File output is off in all cases, so the results come from scanning and the callback alone.
  EXPECT_EQ(Run(nullptr, c.flags | ACQ_NO_FILE_OUTPUT, c.format, 0), c.result);
  EXPECT_EQ(recorder.numbers, c.pages);
  for (const std::string &difference : recorder.bitmaps) {
    EXPECT_EQ(difference, "");
  }
  EXPECT_EQ(pagesOut, c.pagesOut);
  // The page of an early stop is the caller's, whole.
  const bool stopped =
      !recorder.numbers.empty() && recorder.answers.count(recorder.numbers.back()) != 0;
  // True only when the last page seen has an entry in answers. With {1, -5} that is page 1; in the
  // zone failure answers is empty, so no page may have been kept.
  EXPECT_EQ(recorder.ReleaseKept(), stopped);
}

INSTANTIATE_TEST_SUITE_P(Failures, VirtualFailureTest, testing::ValuesIn(kFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(VirtualBatchTest, NumberedFiles) {
  LoadProfile("Numbered Scanner",
              TagsOf(kColour) + ", \"feeder\": 3, \"blocks\": {\"list\": [100, 7, 4000]}");
  Expect(kColour, 3);
  const std::string name = folder.File("scan.tif");
  ASSERT_EQ(Run(name.c_str(), 0, FILE_FORMAT_AUTO, 0), RC_SUCCESS);
  ASSERT_EQ(recorder.numbers, (std::vector<int32_t>{1, 2, 3}));
  for (size_t i = 0; i < 3; ++i) {
    const std::string page = folder.File(Numbered("scan", i + 1, ".tif"));
    // The callback is told the numbered file of its page, not the name the batch was given.
    EXPECT_EQ(recorder.names[i], page);
    EXPECT_EQ(recorder.bitmaps[i], "");
    const std::vector<FilePage> file = ReadTiffFile(page);
    ASSERT_EQ(file.size(), 1u) << page;
    EXPECT_EQ(CompareFilePage(file[0], expected[i]), "") << page;
  }
}

TEST_F(VirtualBatchTest, OneMultiPageFile) {
  LoadProfile("One File Scanner", TagsOf(Layout(1, 1, 77, 41, 400, 400)) + ", \"feeder\": 3");
  Expect(Layout(1, 1, 77, 41, 400, 400), 3);
  const std::string name = folder.File("all.tif");
  // The last argument asks for one file, and the format asks for Group 4, which the check below
  // finds on each page.
  ASSERT_EQ(Run(name.c_str(), 0, FILE_FORMAT_TIFF_CCITT_G4, 1), RC_SUCCESS);
  // With one file, the name reaches the callback unchanged for all three pages.
  EXPECT_EQ(recorder.names, std::vector<std::string>(3, name));
  const std::vector<FilePage> file = ReadTiffFile(name);
  ASSERT_EQ(file.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(file[i].compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(CompareFilePage(file[i], expected[i]), "") << "page " << i + 1;
  }
}

// A scanner whose pages are the Group 4 pages of a TIFF file: a batch
// streams the scanner's bytes into the files unchanged, and they decode to
// the original pages; a single-page scan asks for uncompressed data and gets
// the same pixels.
class VirtualCompressedTest : public VirtualBatchTest {
protected:
  void SetUp() override {
    VirtualBatchTest::SetUp();
    // The widths cover rows that fill whole bytes (120 and 64) and one that does not: 9 pixels use
    // one byte and one bit.
    originals = {MakePage(1, 1, 120, 40, 1), MakePage(1, 1, 64, 64, 2), MakePage(1, 1, 9, 3, 3)};
    const std::string source = folder.File("source.tif");
    ASSERT_TRUE(WriteGroup4File(source, originals));
    // Read back to get the encoded bytes as stored in the file; these are what the scanner will
    // send and what a batch must reproduce.
    const std::vector<FilePage> stored = ReadTiffFile(source);
    ASSERT_EQ(stored.size(), originals.size());
    for (const FilePage &page : stored) {
      rawPages.push_back(page.raw);
    }
    // Left open at the end, so a test can append further members such as faults. Compression
    // stands at 4 but also offers 1, which the single-page scan needs.
    profile = "\"pages\": {\"tiff\": \"" + source +
              "\"}, \"tags\": {\"Compression\": {\"value\": 4, \"choices\": [1, 4]}}, "
              "\"blocks\": {\"list\": [13, 1, 500]}";
  }
  std::vector<TestPage> originals;
  std::vector<std::vector<uint8_t>> rawPages;
  std::string profile; // the scanner of the file's pages, without faults
};

TEST_F(VirtualCompressedTest, BatchStreamsTheScannersBytes) {
  LoadProfile("Fax Scanner", profile);
  const std::string name = folder.File("fax.tif");
  ASSERT_EQ(Run(name.c_str(), 0, FILE_FORMAT_AUTO, 0), RC_SUCCESS);
  ASSERT_EQ(recorder.numbers, (std::vector<int32_t>{1, 2, 3}));
  // Compressed pages pass through without being decoded, so the callback's bitmap has no pixels to
  // compare.
  EXPECT_EQ(recorder.bitmaps, std::vector<std::string>(3, "no storage"));
  for (size_t i = 0; i < originals.size(); ++i) {
    const std::vector<FilePage> file = ReadTiffFile(folder.File(Numbered("fax", i + 1, ".tif")));
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].compression, COMPRESSION_CCITTFAX4);
    // Equal pixels alone would also pass if the page had been decoded and encoded again; equal
    // stored bytes rule that out.
    EXPECT_EQ(file[0].raw, rawPages[i]) << "page " << i + 1;
    EXPECT_EQ(CompareFilePage(file[0], originals[i]), "") << "page " << i + 1;
  }
}

TEST_F(VirtualCompressedTest, SinglePageIsDecoded) {
  LoadProfile("Fax Scanner", profile);
  ToolkitBitmap bitmap{};
  ASSERT_EQ(D_ISISAcquire(nullptr, &bitmap, 0), RC_SUCCESS);
  EXPECT_EQ(CompareBitmap(bitmap, originals[0]), "");
  KernelFreeBitmap(&bitmap);
}

// A compressed page that is not its rows (cut short by the scanner, or
// uncompressed bytes reported as Group 4) fails the batch with the file
// library's code: page 1 stays as written, page 2 leaves no file and no
// directory in the one file, and the callback never sees it.
struct BadCompressedCase {
  const char *name;
  int32_t singleFile;
  bool generated; // generated pages reported as Group 4, else page 2 cut short
};

class BadCompressedPageTest : public VirtualCompressedTest,
                              public testing::WithParamInterface<BadCompressedCase> {};

TEST_P(BadCompressedPageTest, FailsTheBatchAndLeavesNoPage) {
  SKIP_UNLESS_FAILURE_SEEN("FileRawEnd"); // the page's check answers through it
  const BadCompressedCase &c = GetParam();
  if (c.generated) {
    const virtual_scanner::PageFormat format = Layout(1, 1, 120, 40, 200, 200);
    // The fault covers page 1 alone, so the batch has one good page behind it when page 2 arrives
    // with plain rows marked as Group 4.
    LoadProfile("Lying Fax Scanner",
                TagsOf(format, ", \"Compression\": {\"value\": 4, \"choices\": [1, 4]}") +
                    ", \"faults\": [{\"zone\": 1, \"compressionZero\": true}]");
    // The checks below compare page 1 with originals[0], which still holds the file's page from
    // SetUp.
    originals[0] = VirtualPage(format, 1); // page 1 is sent as uncompressed, and says so
  } else {
    // Index 1 is page 2. The cut falls at half its stored length, so the data starts properly and
    // then ends too soon.
    LoadProfile("Cut Fax Scanner", profile + ", \"faults\": [{\"zone\": 2, \"cutAfter\": " +
                                       std::to_string(rawPages[1].size() / 2) + "}]");
  }
  const std::string name = folder.File("fax.tif");
  EXPECT_EQ(Run(name.c_str(), 0, FILE_FORMAT_AUTO, c.singleFile), IMG_ERR_BAD_PAGE_DATA);
  EXPECT_EQ(recorder.numbers, (std::vector<int32_t>{1}));
  const std::string first = c.singleFile != 0 ? name : folder.File("fax0001.tif");
  const std::vector<FilePage> file = ReadTiffFile(first);
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(CompareFilePage(file[0], originals[0]), "");
  EXPECT_FALSE(fs::exists(folder.File("fax0002.tif")));
  size_t files = 0;
  for (const auto &entry : fs::directory_iterator(folder.path)) {
    // SetUp wrote source.tif into this folder, so it is left out of the count in all four cases.
    files += entry.is_regular_file() && entry.path().filename() != "source.tif" ? 1 : 0;
  }
  EXPECT_EQ(files, 1u) << "page 1's file alone, no temporary";
}

INSTANTIATE_TEST_SUITE_P(Pages, BadCompressedPageTest,
                         testing::Values(BadCompressedCase{"CutShortNumbered", 0, false},
                                         BadCompressedCase{"CutShortOneFile", 1, false},
                                         BadCompressedCase{"UncompressedAsGroup4Numbered", 0, true},
                                         BadCompressedCase{"UncompressedAsGroup4OneFile", 1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The element's own failure for a page (a save that fails) is the batch's
// result; the files before it stay.
TEST_F(VirtualBatchTest, SaveFailingMidBatchKeepsEarlierFiles) {
  LoadProfile("Saving Scanner", TagsOf(kGrey) + ", \"feeder\": 4");
  Expect(kGrey, 4);
  // Pages are saved one by one, so failing the second call hits page 2 after page 1 is already on
  // disk.
  ImagingFailCall("FileSaveBitmap", 2, IMG_ERR_INJECTED);
  const std::string name = folder.File("s.tif");
  EXPECT_EQ(Run(name.c_str(), 0, FILE_FORMAT_AUTO, 0), IMG_ERR_INJECTED);
  // The callback comes after the save, so page 2 is not reported, and the batch does not go on to
  // pages 3 and 4.
  EXPECT_EQ(recorder.numbers, (std::vector<int32_t>{1}));
  const std::vector<FilePage> file = ReadTiffFile(folder.File("s0001.tif"));
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(CompareFilePage(file[0], expected[0]), "");
  EXPECT_FALSE(fs::exists(folder.File("s0002.tif")));
}

} // namespace
} // namespace acquire_test
