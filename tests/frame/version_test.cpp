// D_ISISVersion and the header's version macros agree with each other and
// with the build's project version.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "isisacq.h"

namespace {

TEST(Version, TextIsTheProjectVersion) {
  EXPECT_STREQ(D_ISISVersion(nullptr), ISISACQ_PROJECT_VERSION);
  EXPECT_STREQ(ISISACQ_VERSION_STRING, ISISACQ_PROJECT_VERSION);
}

TEST(Version, NumberMatchesTheText) {
  // Starting at -1 shows up a call that never writes the number.
  int32_t number = -1;
  const char *text = D_ISISVersion(&number);
  ASSERT_NE(text, nullptr);
  int major = -1, minor = -1, patch = -1;
  ASSERT_EQ(std::sscanf(text, "%d.%d.%d", &major, &minor, &patch), 3) << text;
  // Version 1.2.3 gives 10203. Minor and patch must stay below 100, or two versions share a
  // number: 1.0.100 and 1.1.0 would both give 10100.
  EXPECT_EQ(number, major * 10000 + minor * 100 + patch);
  EXPECT_EQ(number, ISISACQ_VERSION_NUMBER);
  EXPECT_EQ(major, ISISACQ_VERSION_MAJOR);
  EXPECT_EQ(minor, ISISACQ_VERSION_MINOR);
  EXPECT_EQ(patch, ISISACQ_VERSION_PATCH);
}

TEST(Version, MacrosSpellTheString) {
  const std::string built = std::to_string(ISISACQ_VERSION_MAJOR) + "." +
                            std::to_string(ISISACQ_VERSION_MINOR) + "." +
                            std::to_string(ISISACQ_VERSION_PATCH);
  EXPECT_EQ(built, ISISACQ_VERSION_STRING);
}

TEST(Version, SameTextEveryCall) {
  int32_t first = 0, second = 0;
  // This compares the pointers, not the characters, so each call must return the same stored text.
  EXPECT_EQ(D_ISISVersion(&first), D_ISISVersion(&second));
  EXPECT_EQ(first, second);
}

} // namespace
