// A scanner that keeps sending data and never ends its page, or stops
// sending in the middle of it, ends its zone in a failure, not a hang: the
// batch answers RC_DRIVER_ERROR with the pages before kept, the failed page
// leaves no file and no directory and never reaches the callback, and
// D_ISISAcquire leaves the bitmap without storage; IsisLastZoneError says
// why. Through a toolkit without bounds these scans never end: ctest's
// timeout fails them.
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "imaging_access.h"
#include "page_recorder.h"
#include "tiff_reader.h"
#include "virtual_fixture.h"

namespace acquire_test {
namespace {

namespace fs = std::filesystem;

struct ZoneFault {
  const char *name;
  const char *fault; // members of the fault, without its zone
  bool compressed;   // Group 4 pages sent as stored
  const char *why;   // part of IsisLastZoneError
};
void PrintTo(const ZoneFault &c, std::ostream *out) { *out << c.name; }

const ZoneFault kFaults[] = {
    {"NeverEnds", "\"endless\": true", false, "the page brought more than"},
    {"CompressedNeverEnds", "\"endless\": true", true, "the page brought more than"},
    {"Stalls", "\"stallAfter\": 100", false, "brought nothing"},
    {"CompressedStalls", "\"stallAfter\": 100", true, "brought nothing"},
};

enum class Way { kNumbered, kOneFile, kCallbackOnly, kSinglePage };
const Way kWays[] = {Way::kNumbered, Way::kOneFile, Way::kCallbackOnly, Way::kSinglePage};
const char *NameOf(Way way) {
  switch (way) {
  case Way::kNumbered:
    return "Numbered";
  case Way::kOneFile:
    return "OneFile";
  case Way::kCallbackOnly:
    return "CallbackOnly";
  default:
    return "SinglePage";
  }
}

class BoundedZoneTest : public VirtualTest,
                        public testing::WithParamInterface<std::tuple<ZoneFault, Way>> {
protected:
  void TearDown() override {
    IsisSetZoneStallTime(-1);
    VirtualTest::TearDown();
  }
  // A scanner of three pages whose zone `zone` plays the fault.
  void LoadScanner(const ZoneFault &c, int32_t zone) {
    const std::string fault =
        ", \"faults\": [{\"zone\": " + std::to_string(zone) + ", " + c.fault + "}]";
    pages = {MakePage(1, 1, 120, 40, 1), MakePage(1, 1, 64, 64, 2), MakePage(1, 1, 96, 20, 3)};
    if (c.compressed) {
      const std::string source = folder.File("source.tif");
      ASSERT_TRUE(WriteGroup4File(source, pages));
      LoadProfile("Bounded Scanner", "\"pages\": {\"tiff\": \"" + source +
                                         "\"}, \"tags\": {\"Compression\": {\"value\": 4, "
                                         "\"choices\": [1, 4]}}" +
                                         fault);
    } else {
      const virtual_scanner::PageFormat format = Layout(8, 1, 40, 30, 200, 200);
      pages = {VirtualPage(format, 1), VirtualPage(format, 2), VirtualPage(format, 3)};
      LoadProfile("Bounded Scanner", TagsOf(format) + ", \"feeder\": 3" + fault);
    }
    if (std::string(c.fault).find("stallAfter") != std::string::npos) {
      IsisSetZoneStallTime(100);
    }
  }
  std::string ZoneError() const {
    char text[512] = "";
    IsisLastZoneError(text, int32_t(sizeof(text)));
    return text;
  }
  size_t FilesBesideTheSource() const {
    size_t files = 0;
    for (const auto &entry : fs::directory_iterator(folder.path)) {
      files += entry.is_regular_file() && entry.path().filename() != "source.tif" ? 1 : 0;
    }
    return files;
  }

  std::vector<TestPage> pages;
  PageRecorder recorder;
};

TEST_P(BoundedZoneTest, FailsTheZoneAndKeepsWhatCameBefore) {
  const auto &[c, way] = GetParam();
  if (way == Way::kSinglePage) {
    LoadScanner(c, 1);
    ToolkitBitmap bitmap{};
    EXPECT_EQ(D_ISISAcquire(nullptr, &bitmap, 0), RC_DRIVER_ERROR);
    EXPECT_EQ(bitmap.flags & TOOLKIT_BITMAP_OWNS_STORAGE, 0u);
    EXPECT_NE(ZoneError().find(c.why), std::string::npos) << ZoneError();
    ASSERT_EQ(D_ISISAcquire(nullptr, &bitmap, 0), RC_SUCCESS) << "the next zone is whole";
    KernelFreeBitmap(&bitmap);
    return;
  }
  LoadScanner(c, 2);
  recorder.pages = &pages;
  const std::string name = folder.File(way == Way::kOneFile ? "all.tif" : "p.tif");
  const uint32_t flags = way == Way::kCallbackOnly ? ACQ_NO_FILE_OUTPUT : 0;
  EXPECT_EQ(D_ISISAcquireMulti(nullptr, way == Way::kCallbackOnly ? nullptr : name.c_str(), flags,
                               FILE_FORMAT_AUTO, way == Way::kOneFile ? 1 : 0, nullptr, RecordPage,
                               reinterpret_cast<intptr_t>(&recorder)),
            RC_DRIVER_ERROR);
  EXPECT_NE(ZoneError().find("Bounded Scanner"), std::string::npos) << ZoneError();
  EXPECT_NE(ZoneError().find(c.why), std::string::npos) << ZoneError();
  EXPECT_EQ(recorder.numbers, (std::vector<int32_t>{1}));
  if (way == Way::kCallbackOnly) {
    EXPECT_EQ(FilesBesideTheSource(), 0u);
    return;
  }
  EXPECT_EQ(FilesBesideTheSource(), 1u) << "page 1's file alone, no temporary";
  const std::vector<FilePage> file =
      ReadTiffFile(way == Way::kOneFile ? name : folder.File("p0001.tif"));
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(CompareFilePage(file[0], pages[0]), "");
}

INSTANTIATE_TEST_SUITE_P(Zones, BoundedZoneTest,
                         testing::Combine(testing::ValuesIn(kFaults), testing::ValuesIn(kWays)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  NameOf(std::get<1>(info.param));
                         });

} // namespace
} // namespace acquire_test
