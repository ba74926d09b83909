// Output file names of multi-page acquisition and the compression-to-format
// table, through the library's internal functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "file_naming.h"
#include "imaging_toolkit.h"
#include "isisacq.h"

namespace {

// In each row base and extension joined give name again, so a split neither drops nor adds a
// character.
struct SplitCase {
  const char *name;
  const char *base;
  const char *extension;
};

// The dot goes with the extension: "name." gives "name" and ".", while "page" without a dot keeps
// everything in the base and gets an empty extension.
const SplitCase kSplitCases[] = {
    {"scan.tif", "scan", ".tif"},
    {"page", "page", ""},
    {"a.b.tif", "a.b", ".tif"},
    // The last '.' wins even inside a directory part.
    {"C:\\in.old\\page", "C:\\in", ".old\\page"},
    {"/tmp/in.old/page", "/tmp/in", ".old/page"},
    {".tif", "", ".tif"},
    {"name.", "name", "."},
    {"", "", ""},
};

TEST(SplitFileName, SplitsAtTheLastDot) {
  for (const SplitCase &c : kSplitCases) {
    // Either half can be the whole name ("page" is all base, ".tif" all extension), so both
    // buffers need the full size.
    char base[FILE_NAME_BUFFER_SIZE];
    char extension[FILE_NAME_BUFFER_SIZE];
    // An assertion, because the buffers start uninitialised and must not be read as strings after
    // a failed split.
    ASSERT_EQ(SplitFileName(c.name, base, extension), 1) << c.name;
    EXPECT_STREQ(base, c.base) << c.name;
    EXPECT_STREQ(extension, c.extension) << c.name;
  }
}

TEST(SplitFileName, TakesNamesUpTo259CharactersAndRefusesLonger) {
  char base[FILE_NAME_BUFFER_SIZE];
  char extension[FILE_NAME_BUFFER_SIZE];
  // 255 letters and ".tif" make 259 characters; with the terminating zero they fill the buffer
  // exactly.
  std::string longest = std::string(FILE_NAME_BUFFER_SIZE - 1 - 4, 'x') + ".tif";
  ASSERT_EQ(SplitFileName(longest.c_str(), base, extension), 1);
  EXPECT_EQ(std::string(base) + extension, longest);

  // One character too many, far too many without a dot, and 260 dots. The last would split into
  // 259 dots and ".", which fit their buffers singly, so the limit has to apply to the whole name.
  for (const std::string &tooLong :
       {longest + "f", std::string(5000, 'y'), std::string(FILE_NAME_BUFFER_SIZE, '.')}) {
    // Filled without a terminating zero, so the empty strings expected below prove that a refusal
    // writes to both buffers.
    std::memset(base, 'z', sizeof base);
    std::memset(extension, 'z', sizeof extension);
    EXPECT_EQ(SplitFileName(tooLong.c_str(), base, extension), 0) << tooLong.size();
    EXPECT_STREQ(base, "");
    EXPECT_STREQ(extension, "");
  }
}

struct PageNameCase {
  const char *base;
  const char *extension;
  int32_t page;
  const char *expected;
};

// Zeros pad up to four digits and longer numbers are never cut. The number goes between base and
// extension even when the split fell inside a directory part, as in the last row.
const PageNameCase kPageNameCases[] = {
    {"scan", ".tif", 1, "scan0001.tif"},
    {"scan", ".tif", 2, "scan0002.tif"},
    {"scan", ".tif", 9999, "scan9999.tif"},
    {"scan", ".tif", 10000, "scan10000.tif"},
    {"scan", ".tif", 123456, "scan123456.tif"},
    {"scan", ".tif", INT32_MAX, "scan2147483647.tif"},
    {"page", "", 1, "page0001"},
    {"", ".tif", 7, "0007.tif"},
    {"C:\\in", ".old\\page", 2, "C:\\in0002.old\\page"},
};

TEST(MakePageFileName, NumbersWithAtLeastFourDigits) {
  for (const PageNameCase &c : kPageNameCases) {
    char name[FILE_NAME_BUFFER_SIZE];
    ASSERT_EQ(MakePageFileName(name, c.base, c.extension, c.page), 1) << c.expected;
    EXPECT_STREQ(name, c.expected);
    // The length leaves out the terminating zero and must agree with the name actually built:
    // "scan0001.tif" counts 12.
    EXPECT_EQ(PageFileNameLength(c.base, c.extension, c.page),
              static_cast<int32_t>(std::strlen(c.expected)));
  }
}

// A base and extension that leave exactly four digits' room: page 9999 fits
// in 259 characters, page 10000 would need 260 and is refused without
// touching the buffer.
TEST(MakePageFileName, RefusesANumberThatNoLongerFits) {
  // 251 letters, so that 251 + 4 digits + 4 for ".tif" is 259.
  const std::string base(FILE_NAME_BUFFER_SIZE - 1 - 4 - 4, 'b');
  char name[FILE_NAME_BUFFER_SIZE];
  ASSERT_EQ(MakePageFileName(name, base.c_str(), ".tif", 9999), 1);
  EXPECT_EQ(std::strlen(name), static_cast<size_t>(FILE_NAME_BUFFER_SIZE - 1));
  EXPECT_EQ(std::string(name), base + "9999.tif");

  // Nine bytes: eight letters and the terminating zero.
  std::memcpy(name, "previous", 9);
  EXPECT_EQ(MakePageFileName(name, base.c_str(), ".tif", 10000), 0);
  EXPECT_STREQ(name, "previous");
  // A negative page is refused for its value, since this short name would easily fit.
  EXPECT_EQ(MakePageFileName(name, "scan", ".tif", -1), 0);
  EXPECT_STREQ(name, "previous");
}

// One request: the compression, the file format asked for, and the answer. In refused rows format
// is a filler that is not compared.
struct FormatCase {
  int32_t compression;
  int32_t requested;
  int32_t accepted; // 1 or 0
  int32_t format;   // when accepted
};

// Compression 1 passes any explicit request through unchanged, even 0 or 12345, and turns AUTO
// into plain TIFF. The other compressions with a row take only AUTO or their own single format.
const FormatCase kFormatCases[] = {
    {1, FILE_FORMAT_AUTO, 1, FILE_FORMAT_TIFF},
    {1, FILE_FORMAT_TIFF, 1, FILE_FORMAT_TIFF},
    {1, FILE_FORMAT_TIFF_LZW, 1, FILE_FORMAT_TIFF_LZW},
    {1, FILE_FORMAT_TIFF_CCITT_G4, 1, FILE_FORMAT_TIFF_CCITT_G4},
    {1, 0, 1, 0},
    {1, 12345, 1, 12345},
    {2, FILE_FORMAT_AUTO, 1, FILE_FORMAT_TIFF_CCITT_RLE},
    {2, FILE_FORMAT_TIFF_CCITT_RLE, 1, FILE_FORMAT_TIFF_CCITT_RLE},
    {2, FILE_FORMAT_TIFF, 0, 0},
    {3, FILE_FORMAT_AUTO, 1, FILE_FORMAT_TIFF_CCITT_G3},
    {3, FILE_FORMAT_TIFF_CCITT_G3, 1, FILE_FORMAT_TIFF_CCITT_G3},
    {3, FILE_FORMAT_TIFF_CCITT_G4, 0, 0},
    {4, FILE_FORMAT_AUTO, 1, FILE_FORMAT_TIFF_CCITT_G4},
    {4, FILE_FORMAT_TIFF_CCITT_G4, 1, FILE_FORMAT_TIFF_CCITT_G4},
    {4, 0, 0, 0},
    {4, FILE_FORMAT_TIFF, 0, 0},
    {5, FILE_FORMAT_AUTO, 1, FILE_FORMAT_TIFF_LZW},
    {5, FILE_FORMAT_TIFF_LZW, 1, FILE_FORMAT_TIFF_LZW},
    {5, FILE_FORMAT_TIFF, 0, 0},
    {32771, FILE_FORMAT_AUTO, 1, FILE_FORMAT_TIFF_CCITT_RLEW},
    {32771, FILE_FORMAT_TIFF_CCITT_RLEW, 1, FILE_FORMAT_TIFF_CCITT_RLEW},
    {32771, FILE_FORMAT_TIFF_CCITT_RLE, 0, 0},
    // Compressions without a row: none, whatever is asked for.
    {TAG_VALUE_DEFAULT, FILE_FORMAT_AUTO, 0, 0},
    {0, FILE_FORMAT_AUTO, 0, 0},
    {6, FILE_FORMAT_AUTO, 0, 0},
    {32773, FILE_FORMAT_TIFF, 0, 0},
};

// Page numbers stop at the largest 32-bit number rather than wrap to a
// negative one (a file named "p-2147483648.tif").
TEST(NextPageNumber, CountsUpAndStopsBeforeItWraps) {
  EXPECT_EQ(NextPageNumber(1), 2);
  EXPECT_EQ(NextPageNumber(9999), 10000);
  // The last step that still has a successor; from INT32_MAX on the answer is 0, which no positive
  // page number counts up to.
  EXPECT_EQ(NextPageNumber(INT32_MAX - 1), INT32_MAX);
  EXPECT_EQ(NextPageNumber(INT32_MAX), 0);
}

TEST(ChooseOutputFormat, FollowsTheCompressionTable) {
  for (const FormatCase &c : kFormatCases) {
    // Preset to show whether the output was written: a refusal must leave -777 in place, where a
    // preset of 0 would hide a stray 0.
    int32_t format = -777;
    EXPECT_EQ(ChooseOutputFormat(c.compression, c.requested, &format), c.accepted)
        << c.compression << " " << c.requested;
    EXPECT_EQ(format, c.accepted ? c.format : -777) << c.compression << " " << c.requested;
  }
}

} // namespace
