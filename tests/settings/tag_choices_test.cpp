// D_ISISGetTagChoiceCount, D_ISISGetTagChoice and D_ISISGetTagStep through
// the shipped library, against the built-in virtual scanner: what each call
// answers, that a failed call leaves its variable alone, that the list is
// the one D_ISISSetTagShort checks against, and that the calls work from a
// page callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "isisacq.h"
#include "table_driver.h"

namespace settings_test {
namespace {

enum class Query { Count, Choice, Step };

int32_t Ask(Query query, uint32_t tag, int32_t index, int32_t *answer) {
  switch (query) {
  case Query::Count:
    return D_ISISGetTagChoiceCount(tag, answer);
  case Query::Choice:
    return D_ISISGetTagChoice(tag, index, answer);
  case Query::Step:
    return D_ISISGetTagStep(tag, answer);
  }
  return 0;
}

// The variable's value before a call; a failed call must leave it.
constexpr int32_t kUntouched = 12345;

struct ChoiceCase {
  const char *name;
  Query query;
  uint32_t tag;
  int32_t index; // Query::Choice only
  int32_t result;
  int32_t answer;
};

void PrintTo(const ChoiceCase &c, std::ostream *out) { *out << c.name; }

// The built-in scanner's lists (drivers/virtual/README.md): BitsPerSample
// 1, 4, 8, 16; Compression 1; XResolution 100 to 400; no list for
// PhotometricInterpretation; ImageWidth in steps of 4.
const ChoiceCase kCases[] = {
    {"CountOfBitsPerSample", Query::Count, 258, 0, RC_SUCCESS, 4},
    {"CountOfXResolution", Query::Count, 282, 0, RC_SUCCESS, 5},
    {"CountOfASingleChoice", Query::Count, 259, 0, RC_SUCCESS, 1},
    {"CountWithoutAList", Query::Count, 262, 0, RC_TAG_FAILED, kUntouched},
    {"CountOfAnUnknownTag", Query::Count, 9999, 0, RC_TAG_FAILED, kUntouched},
    {"CountOfATagBeyond16Bits", Query::Count, 0x10000 | 258, 0, RC_INVALID_PARAMETER, kUntouched},
    {"FirstChoice", Query::Choice, 258, 0, RC_SUCCESS, 1},
    {"LastChoice", Query::Choice, 258, 3, RC_SUCCESS, 16},
    {"ChoiceOfXResolution", Query::Choice, 282, 2, RC_SUCCESS, 200},
    {"ChoicePastTheList", Query::Choice, 258, 4, RC_TAG_FAILED, kUntouched},
    {"ChoiceWithoutAList", Query::Choice, 262, 0, RC_TAG_FAILED, kUntouched},
    {"HighestIndexReachesTheDriver", Query::Choice, 258, 0xFFFC, RC_TAG_FAILED, kUntouched},
    {"StepIndexIsNoChoice", Query::Choice, 256, 0xFFFD, RC_INVALID_PARAMETER, kUntouched},
    {"NegativeIndex", Query::Choice, 258, -1, RC_INVALID_PARAMETER, kUntouched},
    {"IndexBeyond16Bits", Query::Choice, 258, 0x10000, RC_INVALID_PARAMETER, kUntouched},
    {"ChoiceOfATagBeyond16Bits", Query::Choice, 0x10000 | 258, 0, RC_INVALID_PARAMETER, kUntouched},
    {"WidthStep", Query::Step, 256, 0, RC_SUCCESS, 4},
    {"NoStepForAnotherTag", Query::Step, 258, 0, RC_TAG_FAILED, kUntouched},
    {"StepOfATagBeyond16Bits", Query::Step, 0x10000 | 256, 0, RC_INVALID_PARAMETER, kUntouched},
};

class ChoiceTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(D_ISISLoadDriver(ISIS_BUILTIN_SCANNER_NAME), RC_SUCCESS); }
  void TearDown() override { D_ISISUnloadDriver(); }
};

class ChoiceCaseTest : public ChoiceTest, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceCaseTest, ResultAndAnswer) {
  const ChoiceCase &c = GetParam();
  int32_t answer = kUntouched;
  EXPECT_EQ(Ask(c.query, c.tag, c.index, &answer), c.result);
  EXPECT_EQ(answer, c.answer);
}

INSTANTIATE_TEST_SUITE_P(Queries, ChoiceCaseTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ChoiceCase> &info) {
                           return std::string(info.param.name);
                         });

// Every listed value is one D_ISISSetTagShort takes, and a value past the
// list one it refuses.
TEST_F(ChoiceTest, ListIsWhatSetTagShortAccepts) {
  for (uint32_t tag : {258u, 259u, 277u}) {
    SCOPED_TRACE(tag);
    int32_t before = 0;
    ASSERT_EQ(D_ISISGetTagShort(tag, &before), RC_SUCCESS);
    int32_t count = 0;
    ASSERT_EQ(D_ISISGetTagChoiceCount(tag, &count), RC_SUCCESS);
    ASSERT_GT(count, 0);
    int32_t highest = 0;
    for (int32_t index = 0; index < count; ++index) {
      int32_t choice = 0;
      ASSERT_EQ(D_ISISGetTagChoice(tag, index, &choice), RC_SUCCESS);
      EXPECT_EQ(D_ISISSetTagShort(tag, choice), RC_SUCCESS) << choice;
      highest = std::max(highest, choice);
    }
    EXPECT_EQ(D_ISISSetTagShort(tag, highest + 1), RC_TAG_FAILED);
    EXPECT_EQ(D_ISISSetTagShort(tag, before), RC_SUCCESS);
  }
}

TEST_F(ChoiceTest, NullAnswerIsRefused) {
  EXPECT_EQ(D_ISISGetTagChoiceCount(258, nullptr), RC_INVALID_PARAMETER);
  EXPECT_EQ(D_ISISGetTagChoice(258, 0, nullptr), RC_INVALID_PARAMETER);
  EXPECT_EQ(D_ISISGetTagStep(256, nullptr), RC_INVALID_PARAMETER);
}

TEST(ChoicesWithoutDriver, EveryQueryWantsADriver) {
  for (Query query : {Query::Count, Query::Choice, Query::Step}) {
    int32_t answer = kUntouched;
    EXPECT_EQ(Ask(query, 258, 0, &answer), RC_DRIVER_NOT_LOADED);
    EXPECT_EQ(answer, kUntouched);
  }
}

// Like the other tag calls, the queries answer from inside an acquisition.
struct Seen {
  int32_t countResult = 0, count = 0, stepResult = 0, step = 0;
};

int32_t ISISACQ_CALL AskDuringThePage(ToolkitBitmap *, int32_t, const char *, intptr_t user) {
  auto *seen = reinterpret_cast<Seen *>(user);
  seen->countResult = D_ISISGetTagChoiceCount(258, &seen->count);
  seen->stepResult = D_ISISGetTagStep(256, &seen->step);
  return 0; // one page is enough
}

TEST_F(ChoiceTest, AnswerFromThePageCallback) {
  Seen seen;
  EXPECT_EQ(D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, nullptr,
                               AskDuringThePage, reinterpret_cast<intptr_t>(&seen)),
            0);
  EXPECT_EQ(seen.countResult, RC_SUCCESS);
  EXPECT_EQ(seen.count, 4);
  EXPECT_EQ(seen.stepResult, RC_SUCCESS);
  EXPECT_EQ(seen.step, 4);
}

} // namespace
} // namespace settings_test
