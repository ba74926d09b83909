// The four tag accessors and the TagSnapshot, against a table-driven driver:
// the result, the caller's variable, every snapshot entry and the exact
// messages the driver received.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "attached_library.h"
#include "isisacq.h"
#include "scan_context.h"
#include "table_driver.h"
#include "tag_snapshot.h"
#include "toolkit_trace.h"

namespace settings_test {
namespace {

// Calls the accessors one case at a time and compares everything a call can affect. Load() lets a
// case alter the typical driver, then registers and loads it and clears the trace; small helpers
// build the expected message lists from the reads of a refresh, the walk through a choice list and
// the final set. Setters refresh the snapshot before they send anything else, and so do getters,
// except when the variable holds TAG_VALUE_DEFAULT and the driver's default is asked for directly.
// Single tests then follow values over several calls, and the last one holds the public tag list
// against FindTagDescriptor.
constexpr const char *kScanner = "Tag Scanner";

// Snapshot entries by their number, 1 to 21, named independently of the
// library's descriptor table.
int32_t *Entry(TagSnapshot &tags, int number) {
  // The position in this array is the entry number less one: 19 gives entries[18], imageWidth.
  // Numerators and denominators count separately, so xResolution takes 13 and 14. A number outside
  // 1 to 21 would read past the array.
  int32_t *const entries[] = {&tags.samplesPerPixel, &tags.bitsPerSample,  &tags.tag275,
                              &tags.tag1283,         &tags.tag1293,        &tags.tag1404,
                              &tags.tag1284,         &tags.compression,    &tags.tag1281,
                              &tags.tag1282,         &tags.tag1295,        &tags.photometric,
                              &tags.xResolution[0],  &tags.xResolution[1], &tags.yResolution[0],
                              &tags.yResolution[1],  &tags.xPosition,      &tags.yPosition,
                              &tags.imageWidth,      &tags.imageLength,    &tags.tag1300};
  return entries[number - 1];
}

void ResetSnapshot(TagSnapshot &tags) {
  for (int number = 1; number <= 21; ++number) {
    *Entry(tags, number) = TAG_VALUE_DEFAULT;
  }
  // The loop has just put TAG_VALUE_DEFAULT into the denominators too, entries 14 and 16, so they
  // are set to 1 after it and not before.
  tags.xResolution[1] = 1;
  tags.yResolution[1] = 1;
}

std::vector<int32_t> AllEntries(TagSnapshot &tags) {
  std::vector<int32_t> all;
  for (int number = 1; number <= 21; ++number) {
    all.push_back(*Entry(tags, number));
  }
  return all;
}

// A loaded table driver on the test thread, with a fresh snapshot and an
// empty trace.
class TagTest : public testing::Test {
protected:
  // The order matters: setup changes the driver before loading, because the load already reads
  // tags from it, and the trace starts last so that those reads do not count. A test calls this
  // itself, since the setup differs from case to case.
  void Load(void (*setup)(TableDriver &) = nullptr) {
    driver = TableDriver::Typical();
    if (setup != nullptr) {
      setup(driver);
    }
    ASSERT_EQ(IsisRegisterDriver(kScanner, TableDriverProc, &driver), 1);
    context = FetchScanContext();
    ASSERT_NE(context, nullptr);
    // An entry keeps its old value when the driver refuses the read. Without this reset,
    // GetLongNeverAnswered could see a value left by an earlier test instead of TAG_VALUE_DEFAULT.
    ResetSnapshot(context->tags);
    ASSERT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
    StartTrace();
  }
  void TearDown() override {
    D_ISISUnloadDriver();
    // The toolkit was given the address of the driver member, so the registration must end before
    // the fixture is destroyed.
    IsisUnregisterDriver(kScanner);
  }

  TableDriver driver;
  ScanContext *context = nullptr;
};

enum class Op { SetLong, GetLong, SetShort, GetShort };

struct TagCase {
  const char *name;
  Op op;
  // Wider than the 16 bits a message has for the tag, so that rows can fill the upper half. The
  // accessors compare all 32 bits: 0x10100 is not taken for 256, so there is no step query and no
  // entry changes, yet the driver receives tag 256.
  uint32_t tag;
  int32_t value; // setters: the value; getters: the variable on entry
  void (*setup)(TableDriver &);
  int32_t result;
  // Setter rows carry 0 here and it is not compared. A start value of 5 shows a variable left
  // alone: the long getter keeps it for tag 258 and returns RC_TAG_FAILED, while the short getter
  // keeps it for tag 256 and returns RC_SUCCESS.
  int32_t variable;                             // getters: the variable afterwards
  std::vector<std::pair<int, int32_t>> changed; // entries that differ from before the call
  // A negative value appears as its 32-bit pattern, so -5 is 0xFFFFFFFB. Messages that carry a
  // pointer, such as the rational sets, are compared by message and tag only;
  // ResolutionSetCarriesValueOverOne checks what they pointed to.
  std::vector<Event> messages;
};

// Setters receive the value and getters the address, so only a getter can change the caller's
// variable.
int32_t CallAccessor(Op op, uint32_t tag, int32_t *value) {
  switch (op) {
  case Op::SetLong:
    return D_ISISSetTagLong(tag, *value);
  case Op::GetLong:
    return D_ISISGetTagLong(tag, value);
  case Op::SetShort:
    return D_ISISSetTagShort(tag, *value);
  case Op::GetShort:
    return D_ISISGetTagShort(tag, value);
  }
  return 0;
}

// Defined above kCases, whose rows read it through Refreshed() while they are being initialized.
// It has 19 reads for 21 entries because each resolution fills a numerator and a denominator at
// once.
const std::vector<Event> kRefresh = RefreshReads();

std::vector<Event> Refreshed(const std::vector<Event> &after) { return Then(kRefresh, after); }

// Choice list walk of tag up to and including index last.
std::vector<Event> Choices(uint32_t tag, uint32_t last) {
  // The walk asks for the count and then for one choice after another, with the index in the high
  // half: Choices(259, 1) gives the count, 0x00000103 and 0x00010103. At least index 0 is
  // included, so the row for an empty list writes its count message out by hand.
  std::vector<Event> walk = {Msg(MSG_GET_CHOICE_COUNT, tag)};
  for (uint32_t index = 0; index <= last; ++index) {
    walk.push_back(Msg(MSG_GET_CHOICE, (index << 16) | tag));
  }
  return walk;
}

// Joins a walk to the set that follows a match. Setting 259 to 4 finds the value at index 1 and
// then sends the set; with 7 the same two choices are read and no set follows.
std::vector<Event> Plus(std::vector<Event> a, const std::vector<Event> &b) { return Then(a, b); }

// Index 0xFFFD over tag 0x0100, which is 256, asks for the width step. The expected widths follow
// from a step of 8: 97 becomes 104 and 96 stays. For -13, adding 7 gives -6, and dividing by 8
// truncates to 0. INT32_MAX - 2 goes out unchanged because the next multiple of 8 is 2^31, which
// does not fit in int32_t.
constexpr uint64_t kStepQuery = 0xFFFD0100u;
// As a value on entry it asks for a reset or for the driver's default; as a result it marks an
// entry the driver never answered.
constexpr int32_t D = TAG_VALUE_DEFAULT;

// Driver variations, applied before the driver is loaded.
void StepRefused(TableDriver &d) { d.widthStep.reset(); }
// Here the step query succeeds but its answer cannot be used for rounding, so 97 is sent as 97. A
// negative step is treated the same way.
void StepZero(TableDriver &d) { d.widthStep = 0; }
void StepNegative(TableDriver &d) { d.widthStep = -8; }
// Every set is answered with -1. Long sets and unchecked short sets then fail and leave the entry
// alone, but a short value found in the choice list is stored and reported as RC_SUCCESS whatever
// the set answers.
void SetsRefused(TableDriver &d) { d.setStatus = -1; }
// An empty list is not the same as no list. With an empty one no value can match and the set
// fails; without one, as 275 has by default, the count is refused and the value is set unchecked.
void EmptyList275(TableDriver &d) { d.choices[275] = {}; }
// The count is still answered, so the walk starts and ends at index 0 with RC_TAG_FAILED, and no
// set is sent.
void ChoicesOf262Refused(TableDriver &d) { d.refused.insert({MSG_GET_CHOICE, 262}); }
void Never286(TableDriver &d) { d.values.erase(286); }
void Never1300(TableDriver &d) { d.values.erase(1300); }
// The default of 1293 is 0, so starting from 1 makes it visible that a reset leaves the snapshot
// entry as it was.
void Tag1293On(TableDriver &d) { d.values[1293] = 1; }

// clang-format off
const TagCase kCases[] = {
    // D_ISISSetTagLong
    {"WidthRoundsUpToStep", Op::SetLong, 256, 97, nullptr, RC_SUCCESS, 0, {{19, 104}},
     Refreshed({Msg(MSG_GET_CHOICE, kStepQuery), Msg(MSG_SET_TAG, 256, 104)})},
    {"WidthOnStepStays", Op::SetLong, 256, 96, nullptr, RC_SUCCESS, 0, {{19, 96}},
     Refreshed({Msg(MSG_GET_CHOICE, kStepQuery), Msg(MSG_SET_TAG, 256, 96)})},
    {"NegativeWidthTruncatesTowardZero", Op::SetLong, 256, -13, nullptr, RC_SUCCESS, 0, {{19, 0}},
     Refreshed({Msg(MSG_GET_CHOICE, kStepQuery), Msg(MSG_SET_TAG, 256, 0)})},
    {"StepRefusedSendsWidthAsIs", Op::SetLong, 256, 97, StepRefused, RC_SUCCESS, 0, {{19, 97}},
     Refreshed({Msg(MSG_GET_CHOICE, kStepQuery), Msg(MSG_SET_TAG, 256, 97)})},
    {"StepZeroSendsWidthAsIs", Op::SetLong, 256, 97, StepZero, RC_SUCCESS, 0, {{19, 97}},
     Refreshed({Msg(MSG_GET_CHOICE, kStepQuery), Msg(MSG_SET_TAG, 256, 97)})},
    {"StepNegativeSendsWidthAsIs", Op::SetLong, 256, 97, StepNegative, RC_SUCCESS, 0, {{19, 97}},
     Refreshed({Msg(MSG_GET_CHOICE, kStepQuery), Msg(MSG_SET_TAG, 256, 97)})},
    {"UnroundableWidthSentAsIs", Op::SetLong, 256, INT32_MAX - 2, nullptr, RC_SUCCESS, 0,
     {{19, INT32_MAX - 2}},
     Refreshed({Msg(MSG_GET_CHOICE, kStepQuery), Msg(MSG_SET_TAG, 256, INT32_MAX - 2)})},
    {"XResolutionAsRational", Op::SetLong, 282, 300, nullptr, RC_SUCCESS, 0, {{13, 300}, {14, 1}},
     Refreshed({Msg(MSG_SET_TAG_RATIONAL, 282)})},
    {"YResolutionAsRational", Op::SetLong, 283, 600, nullptr, RC_SUCCESS, 0, {{15, 600}, {16, 1}},
     Refreshed({Msg(MSG_SET_TAG_RATIONAL, 283)})},
    {"PositionIsStored", Op::SetLong, 286, 40, nullptr, RC_SUCCESS, 0, {{17, 40}},
     Refreshed({Msg(MSG_SET_TAG, 286, 40)})},
    {"LengthIsStored", Op::SetLong, 257, 1200, nullptr, RC_SUCCESS, 0, {{20, 1200}},
     Refreshed({Msg(MSG_SET_TAG, 257, 1200)})},
    {"LongSetOf1283StoresNoEntry", Op::SetLong, 1283, 7, nullptr, RC_SUCCESS, 0, {},
     Refreshed({Msg(MSG_SET_TAG, 1283, 7)})},
    {"LongSetsAnyTag", Op::SetLong, 9999, -5, nullptr, RC_SUCCESS, 0, {},
     Refreshed({Msg(MSG_SET_TAG, 9999, 0xFFFFFFFBu)})},
    {"LongListMatchesAll32Bits", Op::SetLong, 0x10100, 97, nullptr, RC_SUCCESS, 0, {},
     Refreshed({Msg(MSG_SET_TAG, 256, 97)})},
    {"LongSetRefused", Op::SetLong, 257, 1200, SetsRefused, RC_TAG_FAILED, 0, {},
     Refreshed({Msg(MSG_SET_TAG, 257, 1200)})},
    {"LongRationalSetRefused", Op::SetLong, 282, 300, SetsRefused, RC_TAG_FAILED, 0, {},
     Refreshed({Msg(MSG_SET_TAG_RATIONAL, 282)})},
    {"LongResetTouchesNoEntry", Op::SetLong, 256, D, nullptr, RC_SUCCESS, 0, {},
     Refreshed({Msg(MSG_SET_TAG_DEFAULT, 256, 0)})},
    {"LongResetRefused", Op::SetLong, 9999, D, nullptr, RC_TAG_FAILED, 0, {},
     Refreshed({Msg(MSG_SET_TAG_DEFAULT, 9999, 0)})},

    // D_ISISGetTagLong
    {"GetWidth", Op::GetLong, 256, 0, nullptr, RC_SUCCESS, 850, {},
     kRefresh},
    {"GetXResolutionNumerator", Op::GetLong, 282, 0, nullptr, RC_SUCCESS, 200, {},
     kRefresh},
    {"Get1283", Op::GetLong, 1283, 0, nullptr, RC_SUCCESS, 65536, {},
     kRefresh},
    {"GetLongOfShortTagFails", Op::GetLong, 258, 5, nullptr, RC_TAG_FAILED, 5, {},
     kRefresh},
    {"GetLongListMatchesAll32Bits", Op::GetLong, 0x10100, 5, nullptr, RC_TAG_FAILED, 5, {},
     kRefresh},
    {"GetLongNeverAnswered", Op::GetLong, 286, 0, Never286, RC_SUCCESS, D, {},
     kRefresh},
    {"GetLongDefault", Op::GetLong, 256, D, nullptr, RC_SUCCESS, 816, {},
     {Msg(MSG_GET_TAG_DEFAULT, 256)}},
    {"GetLongDefaultOfRationalIsNumerator", Op::GetLong, 283, D, nullptr, RC_SUCCESS, 160, {},
     {Msg(MSG_GET_TAG_DEFAULT_RATIONAL, 283)}},
    {"GetLongDefaultOfAnyTag", Op::GetLong, 259, D, nullptr, RC_SUCCESS, 1, {},
     {Msg(MSG_GET_TAG_DEFAULT, 259)}},
    {"GetLongDefaultRefused", Op::GetLong, 286, D, nullptr, RC_TAG_FAILED, D, {},
     {Msg(MSG_GET_TAG_DEFAULT, 286)}},

    // D_ISISSetTagShort
    {"ShortValueAmongChoices", Op::SetShort, 259, 4, nullptr, RC_SUCCESS, 0, {{8, 4}},
     Refreshed(Plus(Choices(259, 1), {Msg(MSG_SET_TAG, 259, 4)}))},
    {"ShortValueNotAmongChoices", Op::SetShort, 259, 7, nullptr, RC_TAG_FAILED, 0, {},
     Refreshed(Choices(259, 1))},
    {"ShortEmptyChoiceList", Op::SetShort, 275, 9, EmptyList275, RC_TAG_FAILED, 0, {},
     Refreshed({Msg(MSG_GET_CHOICE_COUNT, 275)})},
    {"ShortWithoutListIsSetUnchecked", Op::SetShort, 275, 9, nullptr, RC_SUCCESS, 0, {{3, 9}},
     Refreshed({Msg(MSG_GET_CHOICE_COUNT, 275), Msg(MSG_SET_TAG, 275, 9)})},
    {"ShortWithoutListSetRefused", Op::SetShort, 275, 9, SetsRefused, RC_TAG_FAILED, 0, {},
     Refreshed({Msg(MSG_GET_CHOICE_COUNT, 275), Msg(MSG_SET_TAG, 275, 9)})},
    {"ShortChoiceReadRefused", Op::SetShort, 262, 2, ChoicesOf262Refused, RC_TAG_FAILED, 0, {},
     Refreshed(Choices(262, 0))},
    {"ShortMatchedSetIgnoresStatus", Op::SetShort, 262, 2, SetsRefused, RC_SUCCESS, 0, {{12, 2}},
     Refreshed(Plus(Choices(262, 2), {Msg(MSG_SET_TAG, 262, 2)}))},
    {"Short1281IsSetUnchecked", Op::SetShort, 1281, 42, nullptr, RC_SUCCESS, 0, {{9, 42}},
     Refreshed({Msg(MSG_SET_TAG, 1281, 42)})},
    {"Short1282IsSetUnchecked", Op::SetShort, 1282, 42, nullptr, RC_SUCCESS, 0, {{10, 42}},
     Refreshed({Msg(MSG_SET_TAG, 1282, 42)})},
    {"Short1295IsSetUnchecked", Op::SetShort, 1295, 42, nullptr, RC_SUCCESS, 0, {{11, 42}},
     Refreshed({Msg(MSG_SET_TAG, 1295, 42)})},
    {"Short1404IsSetUnchecked", Op::SetShort, 1404, 42, nullptr, RC_SUCCESS, 0, {{6, 42}},
     Refreshed({Msg(MSG_SET_TAG, 1404, 42)})},
    {"ShortUncheckedSetRefused", Op::SetShort, 1282, 42, SetsRefused, RC_TAG_FAILED, 0, {},
     Refreshed({Msg(MSG_SET_TAG, 1282, 42)})},
    {"ShortListMatchesAll32Bits", Op::SetShort, 0x10000 | 1281, 42, nullptr, RC_SUCCESS, 0, {},
     Refreshed({Msg(MSG_GET_CHOICE_COUNT, 1281), Msg(MSG_SET_TAG, 1281, 42)})},
    {"ShortSetOf1284StoresNoEntry", Op::SetShort, 1284, 9, nullptr, RC_SUCCESS, 0, {},
     Refreshed({Msg(MSG_GET_CHOICE_COUNT, 1284), Msg(MSG_SET_TAG, 1284, 9)})},
    {"Short1300IsStored", Op::SetShort, 1300, 11, nullptr, RC_SUCCESS, 0, {{21, 11}},
     Refreshed({Msg(MSG_GET_CHOICE_COUNT, 1300), Msg(MSG_SET_TAG, 1300, 11)})},
    {"ShortSetOfRationalIsPlain", Op::SetShort, 282, 400, nullptr, RC_SUCCESS, 0, {},
     Refreshed({Msg(MSG_GET_CHOICE_COUNT, 282), Msg(MSG_SET_TAG, 282, 400)})},
    {"ShortResetTouchesNoEntry", Op::SetShort, 1293, D, Tag1293On, RC_SUCCESS, 0, {},
     Refreshed({Msg(MSG_SET_TAG_DEFAULT, 1293, 0)})},

    // D_ISISGetTagShort
    {"GetCompression", Op::GetShort, 259, 0, nullptr, RC_SUCCESS, 1, {},
     kRefresh},
    {"Get1284", Op::GetShort, 1284, 0, nullptr, RC_SUCCESS, 4, {},
     kRefresh},
    {"Get1300", Op::GetShort, 1300, 0, nullptr, RC_SUCCESS, 8, {},
     kRefresh},
    {"GetShortOfLongTagLeavesVariable", Op::GetShort, 256, 5, nullptr, RC_SUCCESS, 5, {},
     kRefresh},
    {"GetShortListMatchesAll32Bits", Op::GetShort, 0x10000 | 259, 5, nullptr, RC_SUCCESS, 5, {},
     kRefresh},
    {"GetShortNeverAnswered", Op::GetShort, 1300, 0, Never1300, RC_SUCCESS, D, {},
     kRefresh},
    {"GetShortDefault", Op::GetShort, 1281, D, nullptr, RC_SUCCESS, 0, {},
     {Msg(MSG_GET_TAG_DEFAULT, 1281)}},
    {"GetShortDefaultOfRationalIsPlain", Op::GetShort, 282, D, nullptr, RC_SUCCESS, 150, {},
     {Msg(MSG_GET_TAG_DEFAULT, 282)}},
    {"GetShortDefaultRefused", Op::GetShort, 1404, D, nullptr, RC_TAG_FAILED, D, {},
     {Msg(MSG_GET_TAG_DEFAULT, 1404)}},
};
// clang-format on

void PrintTo(const TagCase &c, std::ostream *out) { *out << c.name; }

class TagCaseTest : public TagTest, public testing::WithParamInterface<TagCase> {};

TEST_P(TagCaseTest, ResultVariableSnapshotAndMessages) {
  const TagCase &c = GetParam();
  Load(c.setup);
  // Taken after the load, so it holds what the driver answered then. The call's own refresh reads
  // the same values again, which leaves the listed changes as the only differences.
  std::vector<int32_t> expected = AllEntries(context->tags);
  for (const auto &[number, value] : c.changed) {
    expected[number - 1] = value;
  }
  // A copy, because the case is const and a getter writes into the variable.
  int32_t variable = c.value;
  EXPECT_EQ(CallAccessor(c.op, c.tag, &variable), c.result);
  if (c.op == Op::GetLong || c.op == Op::GetShort) {
    EXPECT_EQ(variable, c.variable);
  }
  EXPECT_EQ(AllEntries(context->tags), expected);
  EXPECT_EQ(TracedMessages(kScanner), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Accessors, TagCaseTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TagCase> &info) {
                           return std::string(info.param.name);
                         });

// The rational sets carry the value over 1.
TEST_F(TagTest, ResolutionSetCarriesValueOverOne) {
  Load();
  ASSERT_EQ(D_ISISSetTagLong(282, 300), RC_SUCCESS);
  ASSERT_EQ(D_ISISSetTagLong(283, 400), RC_SUCCESS);
  // The trace does not keep the numbers behind a rational message, so the driver's own record is
  // compared, in the order the sets arrived.
  const std::vector<std::pair<int32_t, int32_t>> sent = {{300, 1}, {400, 1}};
  EXPECT_EQ(driver.rationalSets, sent);
}

// A reset leaves the entry at the value read before it; the next refresh
// brings in the driver's default.
TEST_F(TagTest, ResetShowsOnlyAfterTheNextRefresh) {
  Load();
  ASSERT_EQ(D_ISISSetTagShort(1293, 1), RC_SUCCESS);
  EXPECT_EQ(context->tags.tag1293, 1);
  ASSERT_EQ(D_ISISSetTagShort(1293, TAG_VALUE_DEFAULT), RC_SUCCESS);
  EXPECT_EQ(driver.values[1293], 0);
  // The setter refreshes first and sends the reset afterwards, so the driver already holds 0 while
  // the entry still shows the 1 read before it.
  EXPECT_EQ(context->tags.tag1293, 1);
  int32_t value = 5;
  ASSERT_EQ(D_ISISGetTagShort(1293, &value), RC_SUCCESS);
  EXPECT_EQ(value, 0);
}

// The width set reaches the snapshot through the single-entry update and
// stays there until a refresh brings in what the driver holds.
TEST_F(TagTest, RoundedWidthStaysUntilTheNextRefresh) {
  Load();
  ASSERT_EQ(D_ISISSetTagLong(256, 97), RC_SUCCESS);
  EXPECT_EQ(context->tags.imageWidth, 104);
  // Changed directly in the driver, without the toolkit taking part. The entry still holds 104
  // until the getter below refreshes and returns 120.
  driver.values[256] = 120;
  int32_t value = 0;
  ASSERT_EQ(D_ISISGetTagLong(256, &value), RC_SUCCESS);
  EXPECT_EQ(value, 120);
}

// The refresh reads every tag into its own entry, rationals with their
// denominators, and keeps an entry whose read the driver refuses.
TEST_F(TagTest, RefreshFillsEachEntryAndKeepsRefusedOnes) {
  Load();
  TagSnapshot &tags = context->tags;
  ResetSnapshot(tags);
  tags.imageLength = 777;
  tags.yResolution[1] = 5;
  // Tags 257 and 283 are left out, so the driver refuses those two reads. Their entries must keep
  // 777 for the length, and TAG_VALUE_DEFAULT over 5 for the vertical resolution.
  driver.values = {{277, 3},   {258, 8},   {275, 12},  {1293, 1},  {1404, 13}, {1284, 14},
                   {259, 4},   {1281, 15}, {1282, 16}, {1295, 17}, {1300, 18}, {262, 2},
                   {282, 400}, {1283, 19}, {286, 21},  {287, 22},  {256, 23}};
  StartTrace();
  RefreshTagSnapshot(&context->driverPipe, &tags);
  // Listed by entry number, which is not the order of the map above: 1283 is entry 4 and 1300 is
  // entry 21. Nearly every tag has its own value, so a read that lands in the wrong entry is
  // noticed.
  const std::vector<int32_t> expected = {3, 8,   12, 19, 1, 13, 14, 4,  15,  16, 17,
                                         2, 400, 1,  D,  5, 21, 22, 23, 777, 18};
  EXPECT_EQ(AllEntries(tags), expected);
  // Refused reads are sent and traced like the others, so the list is the full refresh.
  EXPECT_EQ(TracedMessages(kScanner), kRefresh);
}

// With no driver in this thread no accessor sends anything or touches the
// variable.
TEST(TagsWithoutDriver, EveryAccessorWantsADriver) {
  StartTrace();
  for (Op op : {Op::SetLong, Op::GetLong, Op::SetShort, Op::GetShort}) {
    // Starting from TAG_VALUE_DEFAULT as well covers the reset and default paths, which must be
    // refused in the same way as ordinary values.
    for (int32_t start : {0, TAG_VALUE_DEFAULT}) {
      int32_t variable = start;
      EXPECT_EQ(CallAccessor(op, 256, &variable), RC_DRIVER_NOT_LOADED);
      EXPECT_EQ(variable, start);
    }
  }
  EXPECT_EQ(IsisTraceCount(), 0);
}

// The choice queries send one message each, with the index in the high 16
// bits, refresh nothing and change no entry; a refusal or a step below 1
// leaves the variable.
TEST_F(TagTest, ChoiceQueriesSendOneMessageAndTouchNoEntry) {
  // The step query is answered here, but with 0, and D_ISISGetTagStep reports that as
  // RC_TAG_FAILED and keeps the 7.
  Load(StepZero);
  const std::vector<int32_t> before = AllEntries(context->tags);
  int32_t count = 0, choice = 0, step = 7, refused = 7;
  EXPECT_EQ(D_ISISGetTagChoiceCount(262, &count), RC_SUCCESS);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(D_ISISGetTagChoice(262, 2, &choice), RC_SUCCESS);
  EXPECT_EQ(choice, 2);
  EXPECT_EQ(D_ISISGetTagStep(256, &step), RC_TAG_FAILED);
  EXPECT_EQ(step, 7);
  // Tag 275 offers no list, so the driver itself refuses the count.
  EXPECT_EQ(D_ISISGetTagChoiceCount(275, &refused), RC_TAG_FAILED);
  EXPECT_EQ(refused, 7);
  EXPECT_EQ(AllEntries(context->tags), before);
  // 0x20106 is index 2 in the high half over tag 0x0106, which is 262. Both failed queries are in
  // the list too, since each had to reach the driver first.
  const std::vector<Event> sent = {Msg(MSG_GET_CHOICE_COUNT, 262), Msg(MSG_GET_CHOICE, 0x20106),
                                   Msg(MSG_GET_CHOICE, kStepQuery), Msg(MSG_GET_CHOICE_COUNT, 275)};
  EXPECT_EQ(TracedMessages(kScanner), sent);
}

// A getter without a variable is refused before anything is sent.
TEST_F(TagTest, GetterWithoutVariableIsRefused) {
  Load();
  EXPECT_EQ(D_ISISGetTagLong(256, nullptr), RC_INVALID_PARAMETER);
  EXPECT_EQ(D_ISISGetTagShort(259, nullptr), RC_INVALID_PARAMETER);
  // Not even the refresh was sent, so the pointer is tested before it.
  EXPECT_TRUE(TracedMessages(kScanner).empty());
}

} // namespace
} // namespace settings_test

namespace settings_test {
namespace {

// The public tag list and the cache agree: every tag the header names with
// a getter has its cache entry, read by that getter, and the set-only tag
// has none.
TEST(TagVocabulary, PublicTagsAndTheCacheAgree) {
  struct Named {
    uint32_t number;
    const char *name;
    uint8_t getter;
  };
  // The accessor words of the list, as the cache numbers them.
  constexpr uint8_t LONG = TAG_ACCESSOR_LONG, SHORT = TAG_ACCESSOR_SHORT, NONE = TAG_ACCESSOR_NONE;
  // ISIS_TAGS applies NAMED to each of its entries, which turns the public list into initializers
  // for this array. The accessor words resolve to the local constants above, so those must keep
  // the spelling used in the list.
  const Named kNamed[] = {
#define NAMED(number, suffix, name, accessor) {number, name, accessor},
      ISIS_TAGS(NAMED)
#undef NAMED
  };
  for (const Named &tag : kNamed) {
    const TagDescriptor *descriptor = FindTagDescriptor(tag.number);
    if (tag.getter == NONE) {
      EXPECT_EQ(descriptor, nullptr) << tag.number;
      // A tag without a getter has no descriptor, so there is nothing further to compare.
      continue;
    }
    // Fatal on failure, because the next check reads through the pointer.
    ASSERT_NE(descriptor, nullptr) << tag.number << " " << tag.name;
    EXPECT_EQ(descriptor->getter, tag.getter) << tag.number << " " << tag.name;
  }
}

} // namespace
} // namespace settings_test
