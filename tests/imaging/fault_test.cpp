// Fault injection: every operation fails on request with the armed code and
// does nothing else; faults count calls per operation and per thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "imaging_access.h"
#include "imaging_test_control.h"

namespace {

// Pairs imaging operations with a call and a probe, then checks that an armed fault replaces the
// real work of that call. For a table row, the fixture builds a new scene, the test arms the
// fault, and the row's call runs twice with the probe in between. Arming comes after set-up
// because set-up uses some of the same operations. Separate tests cover how calls are counted, how
// clearing works, which thread a fault belongs to and what the outstanding count includes.
constexpr int32_t kCode = -2777;

// Descriptors start zeroed, so flags still being 0 in colour shows that no bitmap was made there.
struct Scene {
  ToolkitBitmap bitmap{};
  ToolkitBitmap planes[3]{};
  ToolkitBitmap colour{};
  std::string fileName;
  FileRawHandle raw = 0;
};

struct FaultCase {
  // Must match the name the library counts calls under; it also becomes part of the test name and
  // of the scene's file name.
  const char *operation;
  // Calls the operation once; returns its result.
  std::function<int32_t(Scene &)> call;
  // True when the scene shows that the call did nothing.
  std::function<bool(Scene &)> untouched;
};

// Differs from the 9s that fill the scene's bitmap, so a row that was written anyway shows up in
// the probe.
const uint8_t kRow[4] = {1, 2, 3, 4};

uint32_t Pixel(const ToolkitBitmap &b, int32_t x) {
  // Starts at 0 so that a read which stores nothing matches neither 9 nor 0x030201, the values the
  // probes expect.
  uint32_t value = 0;
  KernelGetBitmapPixel(&b, x, 0, &value);
  return value;
}

const FaultCase kCases[] = {
    {"KernelCreateBitmap",
     [](Scene &s) { return KernelCreateBitmap(&s.colour, 1, 4, 4, 8, 0, 0, 0, 0, 0); },
     [](Scene &s) { return s.colour.flags == 0; }},
    {"KernelPutBitmapRow", [](Scene &s) { return KernelPutBitmapRow(&s.bitmap, kRow, 0, 4); },
     [](Scene &s) { return Pixel(s.bitmap, 0) == 9; }},
    {"KernelAccessBitmap", [](Scene &s) { return KernelAccessBitmap(&s.bitmap); },
     [](Scene &) { return true; }},
    {"KernelReleaseBitmap", [](Scene &s) { return KernelReleaseBitmap(&s.bitmap); },
     [](Scene &) { return true; }},
    {"KernelSetBitmapPalette",
     [](Scene &s) { return KernelSetBitmapPalette(&s.bitmap, 0, 1, kRow); },
     [](Scene &s) { return s.bitmap.paletteCount == 0; }},
    {"KernelConvertColorRes",
     [](Scene &s) {
       // The source is built inside the call because set-up leaves colour empty; these two
       // operations are not the armed one, so they do not use up the fault.
       KernelCreateBitmap(&s.colour, 1, 1, 1, 24, 0, 0, 0, 0, 0);
       // Bytes 1, 2, 3 read back as 1 + (2 << 8) + (3 << 16) = 0x030201, which must survive the
       // failed in-place conversion.
       KernelPutBitmapRow(&s.colour, kRow, 0, 3);
       return KernelConvertColorRes(&s.colour, &s.colour, 24, 4, 0, 0, 0, 0, 0);
     },
     [](Scene &s) { return Pixel(s.colour, 0) == 0x030201u; }},
    {"KernelFreeBitmap", [](Scene &s) { return KernelFreeBitmap(&s.bitmap); },
     [](Scene &s) { return KernelBitmapHasStorage(&s.bitmap) == 1; }},
    {"ImageInvert", [](Scene &s) { return ImageInvert(&s.bitmap); },
     [](Scene &s) { return Pixel(s.bitmap, 0) == 9; }},
    {"ImageCombinePlanes",
     [](Scene &s) {
       ToolkitBitmap *planes[3] = {&s.planes[0], &s.planes[1], &s.planes[2]};
       return ImageCombinePlanes(&s.colour, planes, 0);
     },
     [](Scene &s) { return s.colour.flags == 0; }},
    {"FileSaveBitmap",
     [](Scene &s) {
       return FileSaveBitmap(s.fileName.c_str(), &s.bitmap, FILE_FORMAT_TIFF, 8, 2, 0, 0, 0, 0);
     },
     [](Scene &s) { return !std::filesystem::exists(s.fileName); }},
    {"FileRawBegin",
     [](Scene &s) {
       return FileRawBegin(&s.raw, s.fileName.c_str(), 4, 1, 0, 8, 8, 1, nullptr, 0, 0, 0, 0, 0);
     },
     [](Scene &s) { return s.raw == 0 && !std::filesystem::exists(s.fileName); }},
    {"FileRawWrite", [](Scene &s) { return FileRawWrite(s.raw, kRow, 4); },
     [](Scene &) { return true; }},
    {"FileRawEnd", [](Scene &s) { return FileRawEnd(s.raw); }, [](Scene &) { return true; }},
};

class Faults : public ::testing::TestWithParam<FaultCase> {
protected:
  void SetUp() override {
    ImagingClearFaults();
    // Taken before the scene allocates, so that tear-down can expect exactly this count again.
    before = KernelMemOutstanding();
    ASSERT_EQ(KernelCreateBitmap(&scene.bitmap, 1, 4, 1, 8, 0, 0, 0, 0, 0), IMG_OK);
    const uint8_t nine[4] = {9, 9, 9, 9};
    KernelPutBitmapRow(&scene.bitmap, nine, 0, 4);
    for (ToolkitBitmap &plane : scene.planes) {
      ASSERT_EQ(KernelCreateBitmap(&plane, 1, 4, 1, 0, 0, 0, 0, 0, 0), IMG_OK);
    }
    scene.fileName = (std::filesystem::temp_directory_path() /
                      ("imaging_fault_" + std::string(GetParam().operation) + ".tif"))
                         .string();
    // A file left by an earlier run would make the probes that look for an absent file fail.
    std::filesystem::remove(scene.fileName);
  }
  void TearDown() override {
    // The result is ignored: the handle may be 0, or the case may already have ended it.
    FileRawEnd(scene.raw);
    for (ToolkitBitmap *b :
         {&scene.bitmap, &scene.colour, &scene.planes[0], &scene.planes[1], &scene.planes[2]}) {
      KernelFreeBitmap(b);
    }
    std::filesystem::remove(scene.fileName);
    // Compared after the raw output and the bitmaps are released, since storage still held would
    // raise the count.
    EXPECT_EQ(KernelMemOutstanding(), before);
    ImagingClearFaults();
  }
  Scene scene;
  int64_t before = 0;
};

TEST_P(Faults, ArmedCallFailsWithItsCodeAndDoesNothing) {
  const FaultCase &c = GetParam();
  // rfind at position 0 is a prefix test: FileRawWrite and FileRawEnd pass, while FileRawBegin is
  // excluded because it must start with no handle.
  if (std::string(c.operation).rfind("FileRaw", 0) == 0 &&
      c.operation != std::string("FileRawBegin")) {
    // Writing and ending need an open output (refused where files are not supported).
    FileRawBegin(&scene.raw, scene.fileName.c_str(), 1, 1, 0, 8, 1, 1, nullptr, 0, 0, 0, 0, 0);
    std::filesystem::remove(scene.fileName);
  }
  // Counting starts here, so call number 1 is the next one, whatever set-up called before.
  ImagingFailCall(c.operation, 1, kCode);
  EXPECT_EQ(c.call(scene), kCode);
  EXPECT_EQ(ImagingFaultsFired(), 1);
  EXPECT_TRUE(c.untouched(scene));
  // Disarmed once it fired: the next call is a real one again, except that
  // a failed raw write has given up its page, which stays failed.
  const bool pageAbandoned = c.operation == std::string("FileRawWrite") && scene.raw != 0;
  EXPECT_EQ(c.call(scene) == kCode, pageAbandoned);
  // Still 1 even when the code came back twice: the repeat comes from the failed page, not from a
  // second fault.
  EXPECT_EQ(ImagingFaultsFired(), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, Faults, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.operation); });

TEST(FaultCounting, NthCallOfTheNamedOperationFails) {
  ImagingClearFaults();
  // The allocator returns a pointer, so its failure is seen as null rather than as a code.
  ImagingFailCall("KernelMemAlloc", 3, 0);
  ImagingFailCall("KernelCreateBitmap", 2, IMG_ERR_NO_MEMORY);
  void *first = KernelMemAlloc(8);
  void *second = KernelMemCalloc(2, 4); // another operation: not counted
  void *third = KernelMemAlloc(8);
  // Calls to KernelMemAlloc so far are first, third and fourth, so this is number 3 although it is
  // the fourth allocation.
  void *fourth = KernelMemAlloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(fourth, nullptr) << "the third KernelMemAlloc";
  ToolkitBitmap a{}, b{};
  EXPECT_EQ(KernelCreateBitmap(&a, 1, 1, 1, 1, 0, 0, 0, 0, 0), IMG_OK);
  EXPECT_EQ(KernelCreateBitmap(&b, 1, 1, 1, 1, 0, 0, 0, 0, 0), IMG_ERR_NO_MEMORY);
  // One fault fired for each armed operation; fourth and b received nothing, so they are not
  // released below.
  EXPECT_EQ(ImagingFaultsFired(), 2);
  KernelMemFree(first);
  KernelMemFree(second);
  KernelMemFree(third);
  KernelFreeBitmap(&a);

  ImagingFailCall("KernelMemCalloc", 1, 0);
  ImagingClearFaults();
  void *block = KernelMemCalloc(1, 1);
  EXPECT_NE(block, nullptr) << "cleared faults do not fire";
  KernelMemFree(block);
  // Clearing also resets the fired count, which stood at 2 above.
  EXPECT_EQ(ImagingFaultsFired(), 0);
}

TEST(FaultCounting, FaultsBelongToTheArmingThread) {
  ImagingClearFaults();
  ImagingFailCall("KernelMemAlloc", 1, 0);
  void *elsewhere = nullptr;
  std::thread other([&] { elsewhere = KernelMemAlloc(4); });
  // Joining first makes the other thread's write to elsewhere visible here.
  other.join();
  EXPECT_NE(elsewhere, nullptr);
  KernelMemFree(elsewhere);
  // The fault is still waiting at call 1, because the other thread's allocation did not count
  // towards it.
  EXPECT_EQ(KernelMemAlloc(4), nullptr);
  ImagingClearFaults();
}

TEST(FaultCounting, OutstandingCountsBlocksAndStorage) {
  int64_t before = KernelMemOutstanding();
  void *block = KernelMemAlloc(16);
  ToolkitBitmap bitmap{};
  ASSERT_EQ(KernelCreateBitmap(&bitmap, 1, 8, 8, 8, 0, 0, 0, 0, 0), IMG_OK);
  // One for the block and one for the bitmap's storage: the count is of allocations, not of their
  // 16 and 64 bytes.
  EXPECT_EQ(KernelMemOutstanding(), before + 2);
  KernelMemFree(block);
  KernelFreeBitmap(&bitmap);
  EXPECT_EQ(KernelMemOutstanding(), before);
}

} // namespace
