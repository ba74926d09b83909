// D_ISISAcquire through the shipped library and our toolkit: the order of
// its checks, every path with the exact toolkit calls and driver messages,
// and pages of every layout arriving in the caller's bitmap as scanned.
#include <string>
#include <vector>

#include "acquire_fixture.h"
#include "imaging_access.h"
#include "imaging_promise.h"
#include "toolkit_trace.h"

namespace acquire_test {
namespace {

// Scans single pages against a scripted driver and checks the result code, the ordered trace of
// toolkit calls and driver messages, and what the caller's bitmap holds afterwards. Except where
// no driver is wanted, a test fills the fixture's driver, calls Load and then scans. The expected
// traces are put together from shared pieces for bringing the element up, scanning and taking it
// down. The flow table varies dialog, zone, read and imaging outcomes, and the layout tests
// combine page formats with block sizes to check the pixels.
void *const kWindow = reinterpret_cast<void *>(0x1234);

class SingleTest : public AcquireTest {
protected:
  void TearDown() override {
    // Freed before the base fixture shuts down, also after a scan that failed or never ran, so a
    // test body need not free it.
    KernelFreeBitmap(&bitmap);
    AcquireTest::TearDown();
  }
  ToolkitBitmap bitmap{};
};

// A page without rows or columns, or with a negative size, is neither a
// page nor a shortage of memory: both acquisitions answer RC_BAD_GEOMETRY
// and no bitmap or file is left.
TEST_F(SingleTest, UnusableGeometryHasItsOwnAnswer) {
  const std::pair<int32_t, int32_t> kSizes[] = {{64, 0}, {0, 64}, {-8, 4}, {8, -1}};
  for (const auto &[width, height] : kSizes) {
    TestPage page = MakePage(8, 1, 4, 4, 1);
    page.width = width;
    page.height = height;
    driver.pages = {page, page};
    driver.next = 0;
    Load();
    EXPECT_EQ(D_ISISAcquire(nullptr, &bitmap, 0), RC_BAD_GEOMETRY) << width << "x" << height;
    EXPECT_EQ(KernelBitmapHasStorage(&bitmap), 0);
    EXPECT_EQ(D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, nullptr,
                                 nullptr, 0),
              RC_BAD_GEOMETRY)
        << width << "x" << height;
    D_ISISUnloadDriver();
    IsisUnregisterDriver(kScanner);
  }
}

// Order matters in this group: these vectors are built at start-up from top to bottom, and kScan
// and kFlowCases read the ones above them, so moving a user above its source would read a vector
// not yet constructed.
const std::vector<Event> kElementUp = {Call("PixDrvLoad"), Call("PixDrvInitialize"),
                                       Msg(MSG_ATTACH_ELEMENT, kPointer, 0)};
const std::vector<Event> kElementDown = {Msg(MSG_ATTACH_ELEMENT, 0, 0), Call("PixDrvUnload")};
const std::vector<Event> kForcedTags = {Msg(MSG_SET_TAG, 259, 1), Msg(MSG_SET_TAG, 1293, 0)};
// In the flow table every scan that gets past the dialog has this tail, even when the zone fails,
// so the table also checks that the element is detached and unloaded after an error.
const std::vector<Event> kScan = Then(Then(kForcedTags, {Call("PixRunZone")}), kElementDown);

TEST_F(SingleTest, NoDriverWinsOverNullBitmapAndTouchesNothing) {
  StartTrace();
  EXPECT_EQ(D_ISISAcquire(kWindow, nullptr, 0), RC_DRIVER_NOT_LOADED);
  EXPECT_EQ(D_ISISAcquire(kWindow, &bitmap, ACQ_SHOW_SETTINGS), RC_DRIVER_NOT_LOADED);
  EXPECT_EQ(IsisTraceCount(), 0);
}

TEST_F(SingleTest, NullBitmapIsRefusedBeforeTheElementIsLoaded) {
  driver.pages = {MakePage(8, 1, 4, 4, 1)};
  Load();
  // Asking for the settings dialog as well makes a late null check visible: any dialog or element
  // call ahead of it would be in the trace.
  EXPECT_EQ(D_ISISAcquire(kWindow, nullptr, ACQ_SHOW_SETTINGS), RC_NO_BITMAP);
  EXPECT_EQ(IsisTraceCount(), 0);
}

struct FlowCase {
  const char *name;
  uint32_t flags;
  // Of the values in the table only DRV_CANCELLED ends the scan; -5 still stores the settings and
  // scans.
  int32_t dialogStatus;
  int32_t zoneBeginStatus; // 0: the zone runs
  int32_t readStatus;      // 0: the data arrives
  int32_t bitsPerPixel;    // of the page
  const char *fault;       // imaging operation made to fail, or null
  int32_t result;
  std::vector<Event> events;
  // The caller's bitmap afterwards: the page, or no storage at all (a scan
  // that failed never leaves something that looks like a page).
  enum { kPage, kNothing } bitmap;
};
void PrintTo(const FlowCase &c, std::ostream *out) { *out << c.name; }

const FlowCase kFlowCases[] = {
    {"Plain", 0, 0, 0, 0, 8, nullptr, RC_SUCCESS, Then(kElementUp, kScan), FlowCase::kPage},
    {"OtherFlagBitsChangeNothing", ~ACQ_SHOW_SETTINGS, 0, 0, 0, 8, nullptr, RC_SUCCESS,
     Then(kElementUp, kScan), FlowCase::kPage},
    {"DialogThenStore", ACQ_SHOW_SETTINGS, 0, 0, 0, 8, nullptr, RC_SUCCESS,
     Then(Then(kElementUp, {Msg(MSG_SETTINGS_DIALOG, 0x1234, 6), Msg(MSG_STORE_SETTINGS, 0, 0)}),
          kScan),
     FlowCase::kPage},
    {"DialogFailingOtherwiseGoesOn", ACQ_SHOW_SETTINGS, -5, 0, 0, 8, nullptr, RC_SUCCESS,
     Then(Then(kElementUp, {Msg(MSG_SETTINGS_DIALOG, 0x1234, 6), Msg(MSG_STORE_SETTINGS, 0, 0)}),
          kScan),
     FlowCase::kPage},
    {"DialogCancelled", ACQ_SHOW_SETTINGS | 0x100, DRV_CANCELLED, 0, 0, 8, nullptr, RC_CANCELLED,
     Then(Then(kElementUp, {Msg(MSG_SETTINGS_DIALOG, 0x1234, 6)}), kElementDown),
     FlowCase::kNothing},
    {"ZoneFeederEmpty", 0, 0, DRV_FEEDER_EMPTY, 0, 8, nullptr, RC_FEEDER_EMPTY,
     Then(kElementUp, kScan), FlowCase::kNothing},
    {"ZoneUnlistedStatus", 0, 0, -4600, 0, 8, nullptr, RC_DRIVER_ERROR, Then(kElementUp, kScan),
     FlowCase::kNothing},
    // A positive zone status is a warning: the whole page stays the caller's.
    {"ZonePositiveStatus", 0, 0, 5, 0, 8, nullptr, RC_DRIVER_ERROR, Then(kElementUp, kScan),
     FlowCase::kPage},
    {"ReadFails", 0, 0, 0, -4437, 8, nullptr, RC_DRIVER_4437, Then(kElementUp, kScan),
     FlowCase::kNothing},
    {"RowNotStored", 0, 0, 0, 0, 8, "KernelPutBitmapRow", RC_DRIVER_RANGE_4501_4517,
     Then(kElementUp, kScan), FlowCase::kNothing},
    {"NotInverted", 0, 0, 0, 0, 1, "ImageInvert", RC_DRIVER_RANGE_4501_4517,
     Then(kElementUp, kScan), FlowCase::kNothing},
    {"PaletteNotSet", 0, 0, 0, 0, 3, "KernelSetBitmapPalette", RC_DRIVER_RANGE_4501_4517,
     Then(kElementUp, kScan), FlowCase::kNothing},
    {"ColoursNotOrdered", 0, 0, 0, 0, 24, "KernelConvertColorRes", RC_DRIVER_RANGE_4501_4517,
     Then(kElementUp, kScan), FlowCase::kNothing},
    {"PlaneAccessFailingChangesNothing", 0, 0, 0, 0, 24, "KernelAccessBitmap", RC_SUCCESS,
     Then(kElementUp, kScan), FlowCase::kPage},
    {"PageBufferUnavailable", 0, 0, 0, 0, 8, "KernelMemAlloc", RC_NO_MEMORY,
     Then(kElementUp, kScan), FlowCase::kNothing},
    {"BitmapUnavailable", 0, 0, 0, 0, 4, "KernelCreateBitmap", RC_NO_MEMORY,
     Then(kElementUp, kScan), FlowCase::kNothing},
    {"PlanesNotCombined", 0, 0, 0, 0, 24, "ImageCombinePlanes", RC_DRIVER_ERROR,
     Then(kElementUp, kScan), FlowCase::kNothing},
    {"SixteenBitPage", 0, 0, 0, 0, 16, nullptr, RC_BAD_BITS_PER_PIXEL, Then(kElementUp, kScan),
     FlowCase::kNothing},
};

class SingleFlowTest : public SingleTest, public testing::WithParamInterface<FlowCase> {};

TEST_P(SingleFlowTest, CallsAndResult) {
  const FlowCase &c = GetParam();
  if (c.fault != nullptr && c.result != RC_SUCCESS) {
    SKIP_UNLESS_FAILURE_SEEN(c.fault);
  }
  TestPage page =
      MakePage(c.bitsPerPixel == 16 ? 8 : c.bitsPerPixel, c.bitsPerPixel == 24 ? 2 : 1, 9, 5, 3);
  if (c.bitsPerPixel == 16) {
    page.bitsPerPixel = 16;
    page.data.assign(9 * 5 * 2, 0x5A);
  }
  driver.pages = {page};
  driver.dialogStatus = c.dialogStatus;
  if (c.zoneBeginStatus != 0) {
    driver.zoneBeginFailures[0] = c.zoneBeginStatus;
  }
  if (c.readStatus != 0) {
    driver.readFailures[0] = c.readStatus;
  }
  Load();
  if (c.fault != nullptr) {
    ImagingFailCall(c.fault, 1, IMG_ERR_INJECTED);
  }
  EXPECT_EQ(D_ISISAcquire(kWindow, &bitmap, c.flags), c.result);
  EXPECT_EQ(Events(), c.events);
  if (c.bitmap == FlowCase::kPage) {
    EXPECT_EQ(CompareBitmap(bitmap, page), "");
  } else if (c.bitmap == FlowCase::kNothing) {
    EXPECT_EQ(KernelBitmapHasStorage(&bitmap), 0);
  }
  // The forced tags stay in force; a cancelled dialog sets none.
  const bool tagsSet = c.result != RC_CANCELLED;
  EXPECT_EQ(driver.tagSets.size(), tagsSet ? 2u : 0u);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// a new case must follow that.
INSTANTIATE_TEST_SUITE_P(Paths, SingleFlowTest, testing::ValuesIn(kFlowCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every layout, with the data cut into blocks that fall across rows and
// planes in different ways: the bitmap is the page as scanned, inverted,
// paletted or put into blue, green, red order, at the page's resolution.
struct LayoutCase {
  const char *name;
  int32_t bitsPerPixel;
  // 1 is chunky, 2 sends the planes one after another, 5000 interleaves them row by row.
  int32_t planar;
};

const LayoutCase kLayouts[] = {
    {"Bits1", 1, 1},
    {"Bits3", 3, 1},
    {"Bits4", 4, 1},
    {"Bits8", 8, 1},
    {"Bits24Chunky", 24, 1},
    {"Bits24PlanesInTurn", 24, 2},
    {"Bits24PlanesByRow", 24, 5000},
};

struct Split {
  const char *name;
  std::vector<int32_t> blocks;
};

// The largest page has 37 * 23 * 3 = 2553 bytes of pixels, so 8192 takes it in one block. 37 bytes
// hold the pixels of one 8-bit plane row, while blocks of 7 end in the middle of rows.
const Split kSplits[] = {
    {"Whole", {8192}},
    {"Bytes", {1}},
    {"Sevens", {7}},
    {"PlaneRow", {37}},
    {"Mixed", {5, 111, 2, 3000, 37, 74}},
};

class SingleLayoutTest : public SingleTest,
                         public testing::WithParamInterface<std::tuple<LayoutCase, Split>> {};

TEST_P(SingleLayoutTest, BitmapHoldsThePageAsScanned) {
  const auto &[layout, split] = GetParam();
  // 37 pixels wide: no depth fills its rows evenly.
  const TestPage page = MakePage(layout.bitsPerPixel, layout.planar, 37, 23, 11);
  driver.pages = {page};
  driver.blockSizes = split.blocks;
  Load();
  ASSERT_EQ(D_ISISAcquire(kWindow, &bitmap, 0), RC_SUCCESS);
  EXPECT_EQ(CompareBitmap(bitmap, page), "");
  if (layout.bitsPerPixel == 3 || layout.bitsPerPixel == 4) {
    int32_t entries = 0;
    // Without a buffer the call is used just for the number of entries: 2^3 = 8 or 2^4 = 16.
    KernelGetBitmapPalette(&bitmap, 0, 0, nullptr, &entries);
    EXPECT_EQ(entries, layout.bitsPerPixel == 3 ? 8 : 16);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SingleLayoutTest,
                         testing::Combine(testing::ValuesIn(kLayouts), testing::ValuesIn(kSplits)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// A page the driver ends short, inside a row (or a plane's row) or where a
// row ends: the rows that came, and blank below them, read through the
// toolkit and straight from the bitmap's storage (24-bit pixels blue,
// green, red) alike.
class SingleShortPageTest : public SingleTest,
                            public testing::WithParamInterface<std::tuple<LayoutCase, int>> {};

TEST_P(SingleShortPageTest, RowsThatNeverCameAreBlank) {
  const auto &[layout, eighths] = GetParam();
  const TestPage page = MakePage(layout.bitsPerPixel, layout.planar, 37, 23, 12);
  TestPage sent = page;
  const size_t rowBytes = page.data.size() / size_t(page.height);
  size_t delivered = eighths == 0 ? 9 * rowBytes : page.data.size() * size_t(eighths) / 8 + 1;
  if (layout.bitsPerPixel == 24 && layout.planar == 1) {
    delivered -= delivered % 3; // a pixel's first bytes stay as they came: whole pixels here
  }
  sent.data.resize(delivered);
  driver.pages = {sent};
  driver.blockSizes = {100, 37};
  Load();
  ASSERT_EQ(D_ISISAcquire(kWindow, &bitmap, 0), RC_SUCCESS);
  const TestPage expected = EndedShort(page, delivered);
  EXPECT_EQ(CompareBitmap(bitmap, expected), "");
  if (layout.bitsPerPixel == 24) {
    for (int32_t y = 0; y < page.height; ++y) {
      for (int32_t x = 0; x < page.width; ++x) {
        const uint32_t v = expected.Value(x, y);
        const uint8_t *p = bitmap.data + size_t(y) * size_t(bitmap.stride) + 3 * size_t(x);
        ASSERT_EQ((uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0], v)
            << "stored pixel " << x << ", " << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SingleShortPageTest,
                         testing::Combine(testing::ValuesIn(kLayouts), testing::Values(0, 3, 7)),
                         [](const auto &info) {
                           const int eighths = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  (eighths == 0 ? std::string("AfterRow9")
                                                : "PastEighth" + std::to_string(eighths));
                         });

// A second scan into the same bitmap replaces the first page without leaking
// its storage.
TEST_F(SingleTest, ScanningAgainReplacesThePage) {
  // The two pages differ in depth and size, so remains of the first would show in the second
  // comparison.
  const TestPage first = MakePage(8, 1, 30, 20, 1);
  const TestPage second = MakePage(24, 5000, 11, 7, 2);
  driver.pages = {first, second};
  Load();
  ASSERT_EQ(D_ISISAcquire(kWindow, &bitmap, 0), RC_SUCCESS);
  ASSERT_EQ(CompareBitmap(bitmap, first), "");
  ASSERT_EQ(D_ISISAcquire(kWindow, &bitmap, 0), RC_SUCCESS);
  EXPECT_EQ(CompareBitmap(bitmap, second), "");
}

} // namespace
} // namespace acquire_test
