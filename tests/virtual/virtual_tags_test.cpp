// Tags with values, defaults, choices and step; the feeder; settings kept
// across loads; the scripted settings dialog.
#include <gtest/gtest.h>

#include <fstream>

#include "virtual_harness.h"

namespace virtual_test {
namespace {

constexpr int32_t kRefused = virtual_scanner::kRefused;

IsisParam Ptr(void *pointer) { return reinterpret_cast<IsisParam>(pointer); }

// Reads a tag's list of choices: first the count, then one message per entry. countStatus lets the
// caller tell a refused list from an empty one, as both return an empty vector. When the count is
// refused, no entry is asked for.
std::vector<int32_t> Choices(VirtualTest &test, uint16_t tag, int32_t *countStatus) {
  uint16_t count = 0xEEEE;
  *countStatus = test.Send(MSG_GET_CHOICE_COUNT, tag, Ptr(&count));
  std::vector<int32_t> choices;
  for (uint32_t i = 0; *countStatus == 0 && i < count; ++i) {
    int32_t choice = 0;
    // The index goes in the high 16 bits and the tag in the low 16: entry 2 of tag 258 is asked
    // for as 0x00020102.
    EXPECT_EQ(test.Send(MSG_GET_CHOICE, (i << 16) | tag, Ptr(&choice)), 0);
    choices.push_back(choice);
  }
  return choices;
}

// The size follows from pixels over resolution: 1700 / 200 is 8.5 inches and 2200 / 200 is 11
// inches.
TEST_F(VirtualTest, BuiltInScannerIsALetterSizeGreyFeeder) {
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0) << LastLoadError();
  EXPECT_EQ(GetTag(256), 1700);
  EXPECT_EQ(GetTag(257), 2200);
  EXPECT_EQ(GetTag(258), 8);
  EXPECT_EQ(GetTag(277), 1);
  EXPECT_EQ(GetTag(259), 1);
  EXPECT_EQ(GetTag(282), 200);
  EXPECT_EQ(GetTag(283), 200);
  EXPECT_NE(GetTag(1283) & int32_t(ISIS_FEED_HAS_FEEDER), 0);
  // The nineteen tags of the snapshot and 284 all answer.
  for (uint16_t tag : {277,  258, 275, 1283, 1293, 1404, 1284, 259, 1281, 1282,
                       1295, 262, 282, 283,  286,  287,  256,  257, 1300, 284}) {
    // A marker that no tag is expected to hold, so a call that answers 0 without writing a value
    // is caught as well.
    int32_t value = -99;
    EXPECT_EQ(Send(MSG_GET_TAG, tag, Ptr(&value)), 0) << tag;
    EXPECT_NE(value, -99) << tag;
  }
}

TEST_F(VirtualTest, ChoicesStepAndRefusals) {
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  int32_t status = 0;
  EXPECT_EQ(Choices(*this, 258, &status), (std::vector<int32_t>{1, 4, 8, 16}));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Choices(*this, 277, &status), (std::vector<int32_t>{1, 3}));
  Choices(*this, 257, &status);
  EXPECT_EQ(status, kRefused) << "no list for ImageLength";
  int32_t step = 0;
  // ISIS_CHOICE_STEP takes the place of the index in the high 16 bits, so the same message that
  // reads entries also reads the step.
  EXPECT_EQ(Send(MSG_GET_CHOICE, (ISIS_CHOICE_STEP << 16) | 256u, Ptr(&step)), 0);
  EXPECT_EQ(step, 4);
  int32_t choice = 0;
  // Indexes count from 0, so the four depths are entries 0 to 3 and 4 is the first one past them.
  EXPECT_EQ(Send(MSG_GET_CHOICE, (4u << 16) | 258u, Ptr(&choice)), kRefused) << "past the end";

  EXPECT_EQ(SetTag(258, 2), kRefused) << "not a choice";
  EXPECT_EQ(GetTag(258), 8);
  EXPECT_EQ(SetTag(258, 4), 0);
  EXPECT_EQ(GetTag(258), 4);
  EXPECT_EQ(SetTag(256, 802), kRefused) << "not a multiple of the step";
  EXPECT_EQ(SetTag(256, 800), 0);
  // 0 is a multiple of 4, so the step alone would let it through; it is the range that refuses it.
  EXPECT_EQ(SetTag(256, 0), kRefused);
  EXPECT_EQ(SetTag(1283, 0), kRefused) << "read only";
  EXPECT_EQ(SetTag(999, 1), kRefused) << "unknown tag";
  int32_t value = 0;
  EXPECT_EQ(Send(MSG_GET_TAG, 999, Ptr(&value)), kRefused);
  // Past the largest area (8.5 x 14 in at 200 dpi) nothing is taken.
  EXPECT_EQ(SetTag(256, 1704), kRefused);
  // 2801 is one line more than 14 x 200 = 2800, which is itself accepted below. The 1704 before it
  // is a multiple of 4, so it is the largest width of 8.5 x 200 = 1700 that refuses it, not the
  // step.
  EXPECT_EQ(SetTag(257, 2801), kRefused);
  EXPECT_EQ(SetTag(257, 2800), 0);
}

// The area is made huge, 80000 x 20000 pixels at 200 dpi, so that the limit on the page's bytes is
// met before the area's. 60000 x 8000 at 4 bits is 240 MB and is accepted. The same page at 16
// bits would be 960 MB, so the depth is refused; 20000 lines are within the area but are refused
// for their bytes. Both refusals leave the old values in place.
TEST_F(VirtualTest, PageAboveTheSizeLimitIsRefusedWhicheverTagMakesIt) {
  WriteProfile("big.json",
               R"({"name": "Big", "area": {"maxWidth": "400in", "maxLength": "100in"}})");
  ASSERT_EQ(Load("Big"), 0) << LastLoadError();
  ASSERT_EQ(SetTag(258, 4), 0);
  EXPECT_EQ(SetTag(256, 60000), 0);
  EXPECT_EQ(SetTag(257, 8000), 0);
  EXPECT_EQ(SetTag(258, 16), kRefused);
  EXPECT_EQ(SetTag(257, 20000), kRefused) << "4-bit: 600 MB";
  EXPECT_EQ(GetTag(258), 4);
  EXPECT_EQ(GetTag(257), 8000);
}

// The scanner keeps the area: a resolution gives that area's pixels at it,
// a width in steps of 4 within the largest area. Profiles give the page as
// pixels at their resolution or as lengths.
struct AreaCase {
  const char *name;
  const char *profile; // "" for the built-in scanner
  int32_t dpi;
  int32_t width, length;       // pixels at dpi
  int32_t maxWidth, maxLength; // the largest area's pixels at dpi
};

class VirtualAreaTest : public VirtualTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(VirtualAreaTest, ResolutionKeepsThePaperSize) {
  const AreaCase &area = GetParam();
  std::string scanner = ISIS_BUILTIN_SCANNER_NAME;
  if (area.profile[0] != '\0') {
    WriteProfile("area.json", area.profile);
    // The scanner is looked up by the "name" inside the profile, not by the file's name, so the
    // profiles used here must call themselves "Area".
    scanner = "Area";
  }
  ASSERT_EQ(Load(scanner), 0) << LastLoadError();
  int32_t rational[2] = {area.dpi, 1};
  // The two resolutions are separate tags and setting one leaves the other as it was, so both are
  // set to get square pixels.
  ASSERT_EQ(Send(MSG_SET_TAG_RATIONAL, 282, Ptr(rational)), 0);
  ASSERT_EQ(Send(MSG_SET_TAG_RATIONAL, 283, Ptr(rational)), 0);
  EXPECT_EQ(GetTag(256), area.width);
  EXPECT_EQ(GetTag(257), area.length);
  int32_t low = 0;
  int32_t high = 0;
  ASSERT_EQ(Send(MSG_GET_CHOICE, (ISIS_CHOICE_MINIMUM << 16) | 256u, Ptr(&low)), 0);
  ASSERT_EQ(Send(MSG_GET_CHOICE, (ISIS_CHOICE_MAXIMUM << 16) | 256u, Ptr(&high)), 0);
  EXPECT_GE(low, 1);
  EXPECT_EQ(high, area.maxWidth);
  ASSERT_EQ(Send(MSG_GET_CHOICE, (ISIS_CHOICE_MAXIMUM << 16) | 257u, Ptr(&high)), 0);
  EXPECT_EQ(high, area.maxLength);
  int32_t defaultWidth = 0;
  // The default is converted as well: it is reported in pixels of the current resolution, not of
  // the one the profile was written for.
  ASSERT_EQ(Send(MSG_GET_TAG_DEFAULT, 256, Ptr(&defaultWidth)), 0);
  EXPECT_EQ(defaultWidth, area.width) << "the default area at this resolution";
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(LastPage().tags.at(256), area.width);
  EXPECT_EQ(LastPage().tags.at(257), area.length);
}

// Lengths are rounded to pixels, and widths then go down to a multiple of 4. At 200 dpi, 210 mm is
// 1653.5 pixels and gives 1652, and 297 mm is 2338.6 lines and gives 2339. At 300 dpi the expected
// 3509 is 2339 x 1.5 = 3508.5 rounded up, not the 3508 that 297 mm would give directly. The
// largest length goes down instead: 356 mm is 4204.7 lines and gives 4204.
constexpr char kLengths[] = R"({"name": "Area", "area": {"width": "210mm", "length": "297mm",
    "maxWidth": "216mm", "maxLength": "356mm"}})";
// A step of 1 keeps widths that a step of 4 would shorten: 1275 stays 1275. At 75 dpi half of it
// is 637.5, which goes down to 637. The resolutions used by the cases must be among the choices
// given here, or setting them would be refused.
constexpr char kFlatbed[] = R"({"name": "Area", "feeder": false, "tags": {
    "ImageWidth": {"value": 1275, "step": 1}, "ImageLength": 1650,
    "XResolution": {"value": 150, "choices": [75, 150, 300]},
    "YResolution": {"value": 150, "choices": [75, 150, 300]}}})";

// The built-in scanner's widths show the step of 4: 8.5 inches is 850 pixels at 100 dpi and gives
// 848, 1275 at 150 dpi gives 1272, and 2550 at 300 dpi gives 2548. Lengths have no such step, so
// 11 and 14 inches come out exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualAreaTest,
    ::testing::Values(AreaCase{"BuiltinAt200", "", 200, 1700, 2200, 1700, 2800},
                      AreaCase{"BuiltinAt100", "", 100, 848, 1100, 848, 1400},
                      AreaCase{"BuiltinAt300", "", 300, 2548, 3300, 2548, 4200},
                      AreaCase{"BuiltinAt150", "", 150, 1272, 1650, 1272, 2100},
                      AreaCase{"LengthsAt200", kLengths, 200, 1652, 2339, 1700, 2803},
                      AreaCase{"LengthsAt300", kLengths, 300, 2480, 3509, 2548, 4204},
                      AreaCase{"PixelsAtOwnResolution", kFlatbed, 150, 1275, 1650, 1275, 2100},
                      AreaCase{"PixelsAt300", kFlatbed, 300, 2550, 3300, 2550, 4200},
                      AreaCase{"PixelsAt75", kFlatbed, 75, 637, 825, 637, 1050}),
    [](const ::testing::TestParamInfo<AreaCase> &info) { return info.param.name; });

// Restoring has to bring back the resolution and the width together. If 1200 were put back at 200
// dpi and the resolution raised afterwards, the width would be rescaled to 1800.
TEST_F(VirtualTest, StoredGeometryComesBackAtItsResolution) {
  ASSERT_EQ(IsisSetSettingsFolder((folder_ / "settings").string().c_str()), 1);
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  int32_t rational[2] = {300, 1};
  ASSERT_EQ(Send(MSG_SET_TAG_RATIONAL, 282, Ptr(rational)), 0);
  ASSERT_EQ(SetTag(256, 1200), 0);
  ASSERT_EQ(Send(MSG_STORE_SETTINGS), 0);
  Unload();
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  ASSERT_EQ(Send(MSG_RESTORE_SETTINGS), 0);
  EXPECT_EQ(GetTag(282), 300);
  EXPECT_EQ(GetTag(256), 1200);
  ASSERT_EQ(Send(MSG_SET_TAG_DEFAULT, 256), 0);
  EXPECT_EQ(GetTag(256), 2548) << "the default area at 300 dpi, within the largest";
}

TEST_F(VirtualTest, DefaultsAndRationals) {
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  int32_t pair[3] = {0, 0, 0x5A5A5A5A};
  pair[0] = 300;
  pair[1] = 1;
  EXPECT_EQ(Send(MSG_SET_TAG_RATIONAL, 282, Ptr(pair)), 0);
  EXPECT_EQ(GetTag(282), 300);
  // The fraction is reduced when it is stored: the read further down gets 300 over 1, not 600 over
  // 2. That read also shows that the two refused values in between, a zero denominator and 250,
  // changed nothing.
  pair[0] = 600;
  pair[1] = 2;
  EXPECT_EQ(Send(MSG_SET_TAG_RATIONAL, 283, Ptr(pair)), 0) << "600/2 is 300";
  pair[1] = 0;
  EXPECT_EQ(Send(MSG_SET_TAG_RATIONAL, 283, Ptr(pair)), kRefused);
  pair[0] = 250;
  pair[1] = 1;
  EXPECT_EQ(Send(MSG_SET_TAG_RATIONAL, 283, Ptr(pair)), kRefused) << "not a choice";
  // A rational is two 32-bit numbers. The third element is a guard that shows whether the answer
  // wrote past them.
  int32_t read[3] = {0, 0, 0x5A5A5A5A};
  EXPECT_EQ(Send(MSG_GET_TAG_RATIONAL, 283, Ptr(read)), 0);
  EXPECT_EQ(read[0], 300);
  EXPECT_EQ(read[1], 1);
  EXPECT_EQ(read[2], 0x5A5A5A5A);
  // A 32-bit read of a rational writes 32 bits only.
  int32_t one[2] = {0, 0x5A5A5A5A};
  EXPECT_EQ(Send(MSG_GET_TAG_DEFAULT, 282, Ptr(one)), 0);
  EXPECT_EQ(one[0], 200);
  EXPECT_EQ(one[1], 0x5A5A5A5A);
  EXPECT_EQ(Send(MSG_GET_TAG_DEFAULT_RATIONAL, 283, Ptr(read)), 0);
  EXPECT_EQ(read[0], 200);
  EXPECT_EQ(read[1], 1);
  EXPECT_EQ(Send(MSG_SET_TAG_DEFAULT, 282, 0), 0);
  EXPECT_EQ(GetTag(282), 200);
  EXPECT_EQ(GetTag(283), 300) << "only the tag reset";
}

// Sets apart three kinds of tag: one with choices, one with an empty list and one with no list.
// For 1293 the count is 0 with status 0, and a new value is refused. For XResolution, given as a
// bare number, the count itself is refused, and 333 is accepted since there is no list to be on.
TEST_F(VirtualTest, ProfileChoicesDefaultsAndEmptyLists) {
  WriteProfile("p.json", R"({"name": "Choosy", "tags": {
      "Compression": {"value": 4, "default": 1, "choices": [1, 4]},
      "1293": {"value": 1, "choices": []},
      "XResolution": 250,
      "ImageWidth": {"value": 96, "step": 8}}})");
  ASSERT_EQ(Load("Choosy"), 0) << LastLoadError();
  int32_t status = 0;
  EXPECT_EQ(Choices(*this, 259, &status), (std::vector<int32_t>{1, 4}));
  // The starting value and the default are separate in a profile: the tag begins at 4, while its
  // default reads 1.
  EXPECT_EQ(GetTag(259), 4);
  int32_t value = 0;
  EXPECT_EQ(Send(MSG_GET_TAG_DEFAULT, 259, Ptr(&value)), 0);
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(Choices(*this, 1293, &status).empty());
  EXPECT_EQ(status, 0) << "a list with no entry";
  EXPECT_EQ(SetTag(1293, 0), kRefused);
  Choices(*this, 282, &status);
  EXPECT_EQ(status, kRefused) << "a tag the profile names has only the choices it gives";
  EXPECT_EQ(SetTag(282, 333), 0);
  int32_t step = 0;
  EXPECT_EQ(Send(MSG_GET_CHOICE, (ISIS_CHOICE_STEP << 16) | 256u, Ptr(&step)), 0);
  EXPECT_EQ(step, 8);
}

TEST_F(VirtualTest, GeometryDepthAndResolutionChangeThePage) {
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  // The resolution is set before the size, because changing it rescales the width: 64 pixels
  // chosen at 200 dpi would become 32 at 100 dpi.
  int32_t resolution[2] = {100, 1};
  ASSERT_EQ(Send(MSG_SET_TAG_RATIONAL, 282, Ptr(resolution)), 0);
  ASSERT_EQ(SetTag(256, 64), 0);
  ASSERT_EQ(SetTag(257, 10), 0);
  ASSERT_EQ(SetTag(286, 5), 0);
  ASSERT_EQ(SetTag(287, 40), 0);
  ASSERT_EQ(SetTag(277, 3), 0);
  ASSERT_EQ(SetTag(258, 1), 0);
  ASSERT_EQ(Zone(), 0);
  // Describes the same page as the tags set above, so that the scanned bytes can be compared with
  // the generator's own. Fields not assigned keep their PageFormat defaults, which therefore have
  // to agree with the scanner's untouched tags.
  virtual_scanner::PageFormat format;
  format.width = 64;
  format.height = 10;
  format.xPosition = 5;
  format.yPosition = 40;
  format.samplesPerPixel = 3;
  format.bitsPerSample = 1;
  format.xResolution = 100;
  EXPECT_EQ(LastPage().bytes, virtual_scanner::GeneratedPage(format, 1));
  // This is 32 bytes for each of the 10 lines, more than the 24 that 64 x 3 bits would fill. A
  // size computed from the bits alone would be wrong.
  EXPECT_EQ(LastPage().bytes.size(), 320u);
  EXPECT_EQ(LastPage().tags.at(282), 100);
}

TEST_F(VirtualTest, FeederHoldsSheetsUntilScannedOrCancelled) {
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  const virtual_scanner::PageFormat format =
      virtual_scanner::FormatOf(virtual_scanner::BuiltinProfile());
  // Sheets are numbered from 1, and the number goes into the generated picture, so the comparison
  // also proves that they come out in order and none is skipped or repeated.
  for (int32_t page = 1; page <= virtual_scanner::kBuiltinSheets; ++page) {
    EXPECT_NE(FeedStatus() & int32_t(ISIS_FEED_PAGE_READY), 0) << page;
    ASSERT_EQ(Zone(), 0) << page;
    EXPECT_EQ(LastPage().bytes, virtual_scanner::GeneratedPage(format, page)) << page;
  }
  EXPECT_EQ(FeedStatus() & int32_t(ISIS_FEED_PAGE_READY), 0);
  EXPECT_NE(FeedStatus() & int32_t(ISIS_FEED_HAS_FEEDER), 0);
  EXPECT_EQ(Zone(), virtual_scanner::kFeederEmpty);
  EXPECT_EQ(Send(MSG_CANCEL_PAGES), 0);

  // A new load fills the feeder again; cancelling drops what waits.
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  // Two of the five sheets are scanned, so cancelling answers 3, the number of sheets it dropped.
  // In the first half the feeder was already empty and it answered 0.
  ASSERT_EQ(Zone(), 0);
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(Send(MSG_CANCEL_PAGES), 3);
  EXPECT_EQ(FeedStatus() & int32_t(ISIS_FEED_PAGE_READY), 0);
  EXPECT_EQ(Zone(), virtual_scanner::kFeederEmpty);
}

TEST_F(VirtualTest, FlatbedScansTheSameSheetEveryTime) {
  WriteProfile("flat.json", R"({"name": "Flatbed", "feeder": false,
                                "tags": {"ImageWidth": 40, "ImageLength": 20}})");
  ASSERT_EQ(Load("Flatbed"), 0) << LastLoadError();
  EXPECT_EQ(GetTag(1283) & int32_t(ISIS_FEED_HAS_FEEDER), 0);
  EXPECT_EQ(FeedStatus() & int32_t(ISIS_FEED_PAGE_READY), 0);
  ASSERT_EQ(Zone(), 0);
  // A copy, since the next Zone() clears the collected page; a reference would compare the second
  // scan with itself.
  const std::vector<uint8_t> first = LastPage().bytes;
  ASSERT_EQ(Zone(), 0);
  EXPECT_EQ(LastPage().bytes, first);
  EXPECT_EQ(Send(MSG_CANCEL_PAGES), 0);
}

TEST_F(VirtualTest, AnEmptyFeederHasNoPageWaiting) {
  WriteProfile("empty.json", R"({"name": "Empty", "feeder": 0})");
  ASSERT_EQ(Load("Empty"), 0) << LastLoadError();
  // Compared as a whole, not masked: the feeder bit must be the only one set, so the page-ready
  // bit is off.
  EXPECT_EQ(GetTag(1283), int32_t(ISIS_FEED_HAS_FEEDER));
  EXPECT_EQ(Zone(), virtual_scanner::kFeederEmpty);
}

// The tags must come back from the file and not from memory. The driver is therefore unloaded, and
// the new one is checked to start at 8 bits before the restore brings back 1. The length was not
// changed before storing and still reads 2200.
TEST_F(VirtualTest, SettingsSurviveStoreUnloadLoadRestore) {
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  EXPECT_EQ(Send(MSG_RESTORE_SETTINGS), 0) << "nothing stored yet";
  EXPECT_EQ(GetTag(258), 8);
  ASSERT_EQ(SetTag(258, 1), 0);
  ASSERT_EQ(SetTag(256, 1200), 0);
  ASSERT_EQ(SetTag(1293, 1), 0);
  ASSERT_EQ(Send(MSG_STORE_SETTINGS), 0);
  EXPECT_TRUE(std::filesystem::exists(
      folder_ / "settings" / virtual_scanner::SettingsFileName(ISIS_BUILTIN_SCANNER_NAME)));
  Unload();

  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  EXPECT_EQ(GetTag(258), 8) << "a new load starts from the defaults";
  ASSERT_EQ(Send(MSG_RESTORE_SETTINGS), 0);
  EXPECT_EQ(GetTag(258), 1);
  EXPECT_EQ(GetTag(256), 1200);
  EXPECT_EQ(GetTag(1293), 1);
  EXPECT_EQ(GetTag(257), 2200);
}

TEST_F(VirtualTest, RestoreCanFailAndKeepsTheDefaults) {
  WriteProfile("r.json", R"({"name": "No Restore", "settings": {"restoreStatus": -4437}})");
  ASSERT_EQ(Load("No Restore"), 0) << LastLoadError();
  ASSERT_EQ(SetTag(258, 1), 0);
  // Storing succeeds here, so the failure that follows comes from the scripted restoreStatus and
  // not from a missing file, which would answer 0.
  ASSERT_EQ(Send(MSG_STORE_SETTINGS), 0);
  Unload();
  ASSERT_EQ(Load("No Restore"), 0);
  EXPECT_EQ(Send(MSG_RESTORE_SETTINGS), -4437);
  EXPECT_EQ(GetTag(258), 8);

  // A damaged settings file is refused without touching the tags.
  std::filesystem::create_directories(folder_ / "settings");
  // Written by hand under the name the scanner looks for. The stream is a temporary, so the file
  // is closed at the end of the statement, before the load and the restore.
  std::ofstream(folder_ / "settings" / virtual_scanner::SettingsFileName(ISIS_BUILTIN_SCANNER_NAME))
      << "{ not json";
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  EXPECT_EQ(Send(MSG_RESTORE_SETTINGS), kRefused);
  EXPECT_EQ(GetTag(258), 8);
}

// The pages start at 8 bits, so a bitsAfter of 8 means that the dialog changed nothing.
struct DialogCase {
  const char *label;
  const char *dialog; // JSON of "dialog", or empty for none
  int32_t status;
  int32_t bitsAfter;
};

class Dialog : public VirtualTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(Dialog, AnswersAsScriptedAndChangesTagsOnlyWhenAccepted) {
  const DialogCase &c = GetParam();
  // The object is left open here so that the dialog's member can be added; the closing brace comes
  // when the profile is written.
  std::string profile = R"({"name": "Dialog")";
  if (c.dialog[0] != '\0') {
    profile += std::string(R"(, "dialog": )") + c.dialog;
  }
  WriteProfile("d.json", profile + "}");
  ASSERT_EQ(Load("Dialog"), 0) << LastLoadError();
  EXPECT_EQ(Send(MSG_SETTINGS_DIALOG, 0, 6), c.status);
  EXPECT_EQ(GetTag(258), c.bitsAfter);
}

// The last three rows script the same change to 1 bit, and just the accepted one carries it out.
// Without a "dialog" the message still answers 0.
INSTANTIATE_TEST_SUITE_P(
    Virtual, Dialog,
    ::testing::Values(
        DialogCase{"none", "", 0, 8},
        DialogCase{"accept", R"({"answer": "accept", "set": {"BitsPerSample": 1}})", 0, 1},
        DialogCase{"cancel", R"({"answer": "cancel", "set": {"BitsPerSample": 1}})", DRV_CANCELLED,
                   8},
        DialogCase{"status", R"({"answer": -4437, "set": {"BitsPerSample": 1}})", -4437, 8}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(VirtualTest, EachLoadIsItsOwnScanner) {
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  ASSERT_EQ(SetTag(258, 1), 0);
  ASSERT_EQ(Send(MSG_CANCEL_PAGES), 5);
  // Loaded with PixDrvLoad, because the harness's Load() would first unload the scanner it is to
  // be compared with. The first one has 1 bit and no sheets left; the second must still show 8
  // bits and five sheets.
  PipeRecord other{};
  ASSERT_EQ(PixDrvLoad(nullptr, Ptr(const_cast<char *>(ISIS_BUILTIN_SCANNER_NAME)), &other, 0), 0);
  int32_t bits = 0;
  EXPECT_EQ(other.messageProc(other.handle, MSG_GET_TAG, 258, Ptr(&bits)), 0);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(other.messageProc(other.handle, MSG_CANCEL_PAGES, 0, 0), 5);
  EXPECT_EQ(GetTag(258), 1);
  // TearDown() knows just the harness's own records, so this one has to be unloaded here.
  PixDrvUnload(&other);
}

} // namespace
} // namespace virtual_test
