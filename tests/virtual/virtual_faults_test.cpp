// Faults a profile plays, and profiles that must fail to load.
#include <gtest/gtest.h>

#include <filesystem>

#include "virtual_harness.h"

namespace virtual_test {
namespace {

constexpr int32_t kRefused = virtual_scanner::kRefused;

// zoneStatuses and zoneBytes are read with the same index, so both need one entry per zone run.
// The length of zoneStatuses sets how many zones the test runs, which may be two instead of three.
struct FaultCase {
  const char *label;
  const char *faults;                // JSON of "faults"
  std::vector<int32_t> zoneStatuses; // of three zones in a row
  std::vector<size_t> zoneBytes;     // bytes the element received in each
  int32_t stallMillis = -1;          // the toolkit's stall time; -1 its default
};

class Faults : public VirtualTest, public ::testing::WithParamInterface<FaultCase> {
protected:
  // The stall time is set without naming a driver, so the 200 ms of one case would stay in force
  // for later tests in the same process. It goes back to -1 before the base class unloads the
  // driver.
  void TearDown() override {
    IsisSetZoneStallTime(-1);
    VirtualTest::TearDown();
  }
};

// Pages of 40 x 10 bytes; the built-in feeder of five sheets. A page that
// never ends, or stalls, is stopped by the toolkit.
TEST_P(Faults, ShapeTheZonesAsScripted) {
  const FaultCase &c = GetParam();
  IsisSetZoneStallTime(c.stallMillis);
  // A page is 40 x 10 pixels of one 8-bit sample, so a whole one is 400 bytes. With blocks of 64
  // bytes, the 128 used by some faults is exactly two blocks, while a cut at 100 falls inside the
  // second.
  WriteProfile("f.json", std::string(R"({"name": "Faulty", "blocks": 64,
      "tags": {"ImageWidth": 40, "ImageLength": 10}, "faults": )") +
                             c.faults + "}");
  ASSERT_EQ(Load("Faulty"), 0) << LastLoadError();
  for (size_t zone = 0; zone < c.zoneStatuses.size(); ++zone) {
    EXPECT_EQ(Zone(), c.zoneStatuses[zone]) << "zone " << zone + 1;
    // Zone() empties the byte list before it runs, so a zone refused before its page starts counts
    // 0 bytes here and not the 400 of the page before.
    EXPECT_EQ(LastPage().bytes.size(), c.zoneBytes[zone]) << "zone " << zone + 1;
  }
}

// A fault with no "zone" applies to whichever zone comes next until its "times" are used up:
// everyZoneOnce cuts zones 1 and 2 to 10 bytes and leaves the third at 400. In neverEnds the
// element still gets just the page's 400 bytes, although the status says the page was too long.
// stallsMidPage sets 200 ms so that the case does not wait for the toolkit's own stall time. The
// last zone of each case shows that the driver is usable again after the fault.
INSTANTIATE_TEST_SUITE_P(
    Virtual, Faults,
    ::testing::Values(
        FaultCase{
            "secondZoneFails", R"([{"zone": 2, "status": -4437}])", {0, -4437, 0}, {400, 0, 400}},
        FaultCase{"cutShort", R"([{"zone": 1, "cutAfter": 100}])", {0, 0}, {100, 400}},
        FaultCase{"failsMidPage",
                  R"([{"zone": 2, "failAfter": 128, "status": -4426}])",
                  {0, -4426, 0},
                  {400, 128, 400}},
        FaultCase{"everyZoneOnce", R"([{"cutAfter": 10, "times": 2}])", {0, 0, 0}, {10, 10, 400}},
        FaultCase{"beginRefused",
                  R"([{"message": "zoneBegin", "status": -4400, "times": 1}])",
                  {-4400, 0},
                  {0, 400}},
        FaultCase{"secondBeginRefused",
                  R"([{"message": "zoneBegin", "zone": 2, "status": -4400, "times": 1}])",
                  {0, -4400, 0},
                  {400, 0, 400}},
        FaultCase{"neverEnds",
                  R"([{"zone": 2, "endless": true}])",
                  {0, ISIS_ZONE_PAGE_TOO_LONG, 0},
                  {400, 400, 400}},
        FaultCase{"stallsMidPage",
                  R"([{"zone": 2, "stallAfter": 128}])",
                  {0, ISIS_ZONE_STALLED, 0},
                  {400, 128, 400},
                  200}),
    [](const auto &info) { return std::string(info.param.label); });

// Two sheets are loaded and four zones run. The first fails, the next two succeed and the fourth
// finds the feeder empty. Had the failed zone used up a sheet, the third zone would already report
// an empty feeder.
TEST_F(VirtualTest, AFailedZoneKeepsItsSheet) {
  WriteProfile("f.json",
               R"({"name": "Faulty", "feeder": 2, "faults": [{"zone": 1, "status": -4437}]})");
  ASSERT_EQ(Load("Faulty"), 0) << LastLoadError();
  EXPECT_EQ(Zone(), -4437);
  EXPECT_EQ(Zone(), 0);
  EXPECT_EQ(Zone(), 0);
  EXPECT_EQ(Zone(), virtual_scanner::kFeederEmpty);
}

// The element reads the tags at page start, so LastPage() holds the value of Compression (259)
// while the zone runs, and GetTag reads it once the zone is over. The second zone shows that the
// fault, tied to zone 1, does not return.
TEST_F(VirtualTest, CompressionZeroIsReadDuringTheZoneOnly) {
  WriteProfile("z.json", R"({"name": "Zero", "faults": [{"zone": 1, "compressionZero": true}]})");
  ASSERT_EQ(Load("Zero"), 0) << LastLoadError();
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(LastPage().tags.at(259), 0);
  EXPECT_EQ(GetTag(259), 1);
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(LastPage().tags.at(259), 1);
}

// Faults match a message by name or by number, and can be narrowed to one tag. The first is
// limited to one firing, so the same SetTag is refused once and then accepted. GetTag in between
// still reads 8, which shows that the refused call stored nothing.
TEST_F(VirtualTest, MessageFaultsAnswerWithoutEffect) {
  WriteProfile("m.json", R"({"name": "Refuser", "faults": [
      {"message": "MSG_SET_TAG", "tag": "BitsPerSample", "status": -4400, "times": 1},
      {"message": 839, "status": -4437},
      {"message": "MSG_NEXT_PAGE", "status": -4401}]})");
  ASSERT_EQ(Load("Refuser"), 0) << LastLoadError();
  EXPECT_EQ(SetTag(258, 1), -4400);
  EXPECT_EQ(GetTag(258), 8);
  EXPECT_EQ(SetTag(258, 1), 0) << "the fault fired once";
  EXPECT_EQ(SetTag(256, 800), 0) << "other tags are not touched";
  EXPECT_EQ(Send(MSG_RESTORE_SETTINGS), -4437);
  // A marker value: if it is still there after the call, the refused message wrote no answer
  // through the pointer.
  int32_t status = 0x77;
  EXPECT_EQ(Send(MSG_NEXT_PAGE, 1, reinterpret_cast<IsisParam>(&status)), -4401);
  EXPECT_EQ(status, 0x77);
}

// initStatus is compared only when loadStatus is 0. In the rows whose load does not succeed, its 0
// is a filler.
struct OpenCase {
  const char *label;
  const char *message;
  int32_t status;
  int32_t loadStatus;
  int32_t initStatus;
};

class OpenFault : public VirtualTest, public ::testing::WithParamInterface<OpenCase> {};

// Calls the entry points directly, because the harness's Load() expects initialisation to succeed
// and unloads a refused driver itself, which would hide the statuses checked here.
TEST_P(OpenFault, ReachesTheToolkitsLoadAndInitialise) {
  const OpenCase &c = GetParam();
  WriteProfile("o.json", std::string(R"({"name": "Stubborn", "faults": [{"message": ")") +
                             c.message + R"(", "status": )" + std::to_string(c.status) + "}]}");
  PipeRecord pipe{};
  EXPECT_EQ(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>("Stubborn"), &pipe, 0), c.loadStatus);
  EXPECT_EQ(pipe.loaded != 0, c.loadStatus == 0);
  if (c.loadStatus == 0) {
    EXPECT_EQ(PixDrvInitialize(&pipe, 0, 0), c.initStatus);
  }
  // A positive status means that the driver declined, yet its record must still be unloaded. After
  // a negative one there is nothing to unload.
  if (c.loadStatus >= 0) {
    EXPECT_EQ(PixDrvUnload(&pipe), 0);
  }
}

// With "refused", open answers 1, PixDrvLoad passes the 1 on, loaded stays 0 and PixDrvUnload
// still answers 0. With "initFails" the load itself succeeds, and -4426 first appears from
// PixDrvInitialize.
INSTANTIATE_TEST_SUITE_P(Virtual, OpenFault,
                         ::testing::Values(OpenCase{"refused", "open", 1, 1, 0},
                                           OpenCase{"failed", "open", -4400, -4400, 0},
                                           OpenCase{"initFails", "init", -4426, 0, -4426}),
                         [](const auto &info) { return std::string(info.param.label); });

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct BadProfile {
  const char *label;
  const char *json;
  const char *reason; // part of the load error
};

class BadProfiles : public VirtualTest, public ::testing::WithParamInterface<BadProfile> {};

TEST_P(BadProfiles, FailToLoadWithAReason) {
  const BadProfile &c = GetParam();
  WriteProfile("Bad.json", c.json); // listed as "Bad" even when unreadable
  PipeRecord pipe{};
  // Set beforehand, so that the 0 expected below proves that the failed load cleared the field and
  // did not merely leave it alone.
  pipe.loaded = 1;
  EXPECT_LT(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>("Bad"), &pipe, 0), 0);
  EXPECT_EQ(pipe.loaded, 0u);
  const std::string error = LastLoadError();
  EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  EXPECT_NE(error.find("Bad.json"), std::string::npos) << error;
}

// The reason is searched for as a substring, so a message may say more but must keep these words.
// Some rows depend on numbers: tooLarge asks for 100000 x 100000 pixels of 2 bytes, 20,000,000,000
// bytes, beyond a 32-bit count; offStep uses 1701, which is 4 x 425 + 1.
INSTANTIATE_TEST_SUITE_P(
    Virtual, BadProfiles,
    ::testing::Values(
        BadProfile{"syntax", R"({"name": "Bad", "tags": {)", "syntax error"},
        BadProfile{"notAnObject", R"(["Bad"])", "must be an object"},
        BadProfile{"unknownKey", R"({"name": "Bad", "colour": true})", "unknown key \"colour\""},
        BadProfile{"unknownTag", R"({"name": "Bad", "tags": {"NoSuchTag": 1}})",
                   "unknown tag \"NoSuchTag\""},
        BadProfile{"zeroWidth", R"({"name": "Bad", "tags": {"ImageWidth": 0}})",
                   "ImageWidth must be from 1"},
        BadProfile{"tooLarge",
                   R"({"name": "Bad", "tags": {"ImageWidth": 100000, "ImageLength": 100000,
                       "BitsPerSample": 16}})",
                   "impossible geometry"},
        BadProfile{"notAChoice", R"({"name": "Bad", "tags": {"BitsPerSample":
                       {"value": 2, "choices": [1, 8]}}})",
                   "among its choices"},
        BadProfile{"offStep",
                   R"({"name": "Bad", "tags": {"ImageWidth": {"value": 1701, "step": 4}}})",
                   "multiples of its step"},
        BadProfile{"textValue", R"({"name": "Bad", "tags": {"ImageLength": "long"}})",
                   "whole number"},
        BadProfile{"blocks", R"({"name": "Bad", "blocks": {"random": {"min": 9, "max": 3}}})",
                   "min is above max"},
        BadProfile{"zeroBlock", R"({"name": "Bad", "blocks": 0})", "blocks must be from 1"},
        BadProfile{"faultWithoutStatus", R"({"name": "Bad", "faults": [{"message": "open"}]})",
                   "a status is needed"},
        BadProfile{"endlessNotABoolean", R"({"name": "Bad", "faults": [{"endless": 1}]})",
                   "fault endless must be true or false"},
        BadProfile{"stallBeforeTheStart", R"({"name": "Bad", "faults": [{"stallAfter": -1}]})",
                   "fault stallAfter must be from 0"},
        BadProfile{"unknownMessage",
                   R"({"name": "Bad", "faults": [{"message": "MSG_NONE", "status": 1}]})",
                   "unknown message"},
        BadProfile{"missingTiff", R"({"name": "Bad", "pages": {"tiff": ["absent.tif"]}})",
                   "absent.tif"},
        BadProfile{"settingsPath", R"({"name": "Bad", "settings": {"file": "../x.json"}})",
                   "plain file name"},
        BadProfile{"dialog", R"({"name": "Bad", "dialog": {"answer": "maybe"}})", "dialog answer"}),
    [](const auto &info) { return std::string(info.param.label); });

// Needs no fixture: LoadProfile is called directly, without the toolkit or a profile folder.
TEST(LoadProfile, AMissingFileIsAClearFailure) {
  virtual_scanner::Profile profile;
  std::string error;
  EXPECT_FALSE(virtual_scanner::LoadProfile("/nonexistent/folder/p.json", &profile, &error));
  EXPECT_NE(error.find("cannot read profile /nonexistent/folder/p.json"), std::string::npos)
      << error;
}

// The example profiles shipped beside the toolkit load and scan.
TEST(ExampleProfiles, LoadAndDescribeAPage) {
  // Counted so that an empty folder fails the test instead of passing with nothing checked.
  int loaded = 0;
  // Entries are not filtered by extension, so whatever is put directly in this folder has to load
  // as a profile.
  for (const auto &entry : std::filesystem::directory_iterator(VIRTUAL_PROFILES_DIR)) {
    virtual_scanner::Profile profile;
    std::string error;
    EXPECT_TRUE(virtual_scanner::LoadProfile(entry.path().string(), &profile, &error)) << error;
    EXPECT_GT(virtual_scanner::PageBytes(virtual_scanner::FormatOf(profile)), 0);
    ++loaded;
  }
  EXPECT_GT(loaded, 0);
}

} // namespace
} // namespace virtual_test
