// MapDriverStatus over every range edge, and the result texts.
#include <gtest/gtest.h>

#include <string>

#include "isisacq.h"
#include "result_codes.h"

namespace {

// Checks the translation of driver statuses into result codes with a table of pairs, one test for
// each pair, and then the names and texts looked up for result codes. The two parts share no
// state, and no scanner or driver is loaded, so the tests can run in any order.
struct MappingCase {
  int32_t status;
  int32_t expected;
};

class MapDriverStatusTest : public testing::TestWithParam<MappingCase> {};

TEST_P(MapDriverStatusTest, MapsToResultCode) {
  EXPECT_EQ(MapDriverStatus(GetParam().status), GetParam().expected)
      << "status " << GetParam().status;
}

// Each range is tried at both ends, inside, and one step outside: -4586 and -4570 belong to the
// range, -4587 and -4569 fall back to RC_DRIVER_ERROR. The sign counts, as -4500 is RC_NO_MEMORY
// but 4500 is not, and 0 is no success here.
INSTANTIATE_TEST_SUITE_P(
    EveryEdge, MapDriverStatusTest,
    testing::Values(
        MappingCase{-14000, RC_BAD_BITS_PER_PIXEL}, MappingCase{-14001, RC_DRIVER_ERROR},
        MappingCase{-13999, RC_DRIVER_ERROR}, MappingCase{-4587, RC_DRIVER_ERROR},
        MappingCase{-4586, RC_DRIVER_RANGE_4570_4586},
        MappingCase{-4578, RC_DRIVER_RANGE_4570_4586},
        MappingCase{-4570, RC_DRIVER_RANGE_4570_4586}, MappingCase{-4569, RC_DRIVER_ERROR},
        MappingCase{-4540, RC_DRIVER_ERROR}, // the element's refused second page
        MappingCase{-4526, RC_DRIVER_ERROR}, MappingCase{-4525, RC_DRIVER_ERROR},
        MappingCase{-4518, RC_DRIVER_ERROR}, MappingCase{-4517, RC_DRIVER_RANGE_4501_4517},
        MappingCase{-4512, RC_DRIVER_RANGE_4501_4517},
        MappingCase{-4501, RC_DRIVER_RANGE_4501_4517}, MappingCase{-4500, RC_NO_MEMORY},
        MappingCase{-4499, RC_DRIVER_ERROR}, MappingCase{-4437, RC_DRIVER_4437},
        MappingCase{-4426, RC_DRIVER_4426}, MappingCase{-4401, RC_FEEDER_EMPTY},
        MappingCase{-4400, RC_DRIVER_4400}, MappingCase{-4402, RC_DRIVER_ERROR},
        MappingCase{-1, RC_DRIVER_ERROR}, MappingCase{0, RC_DRIVER_ERROR},
        MappingCase{1, RC_DRIVER_ERROR}, MappingCase{4500, RC_DRIVER_ERROR},
        MappingCase{INT32_MIN, RC_DRIVER_ERROR}, MappingCase{INT32_MAX, RC_DRIVER_ERROR}));

TEST(ResultText, NamesEveryCodeAndFallsBackForUnknownOnes) {
  EXPECT_STREQ(D_ISISResultName(RC_CANCELLED), "RC_CANCELLED");
  EXPECT_STREQ(D_ISISResultName(RC_ISIS_UNAVAILABLE), "RC_ISIS_UNAVAILABLE");
  EXPECT_STREQ(D_ISISResultName(RC_BUSY), "RC_BUSY");
  EXPECT_STREQ(D_ISISResultName(RC_SUCCESS), "RC_SUCCESS");
  EXPECT_STREQ(D_ISISResultName(-2008), "IMG_ERR_WRITE_FAILED");
  EXPECT_STREQ(D_ISISResultName(-5), "RC_UNKNOWN");
  // An unknown code must still give a pointer that callers can print, so 12345 is only checked for
  // not being null.
  EXPECT_FALSE(std::string(D_ISISResultText(RC_FEEDER_EMPTY)).empty());
  EXPECT_NE(D_ISISResultText(12345), nullptr);
}

} // namespace
