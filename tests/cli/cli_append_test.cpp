// --append onto a TIFF file whose chain of directories does not end (a link
// back into it, or past the file's end): refused before libtiff walks the
// chain, with a message, and the file stays byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_runner.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

uint32_t Little32(const std::string &bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
         uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

void PutLittle32(std::string &bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + size_t(i)] = char(value >> (8 * i));
  }
}

TEST(Append, FileWhoseDirectoriesDoNotEndIsRefusedAndLeftAsItWas) {
  Sandbox sandbox;
  const fs::path file = sandbox.root() / "all.tif";
  ASSERT_EQ(sandbox.Run({"--one-file", "all.tif", "--max-pages", "1"}).exitStatus, kExitSuccess);
  const std::string whole = ReadText(file);
  ASSERT_GT(whole.size(), 8u);
  ASSERT_EQ(whole.substr(0, 4), std::string("II*\0", 4));
  // The one directory's link to the next, after its entries.
  const uint32_t first = Little32(whole, 4);
  const size_t link = first + 2 + 12 * (uint8_t(whole[first]) | uint8_t(whole[first + 1]) << 8);
  std::string loop = whole, pastEnd = whole;
  PutLittle32(loop, link, first);
  PutLittle32(pastEnd, link, uint32_t(whole.size() + 1000));
  std::string headerOnly("II*\0\0\x10\0\0", 8);

  for (const std::string *broken : {&loop, &pastEnd, &headerOnly}) {
    WriteText(file, *broken);
    const RunResult run = sandbox.Run({"--one-file", "all.tif", "--append", "--max-pages", "1"});
    EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
    EXPECT_NE(run.err.find("all.tif: its directories do not end"), std::string::npos) << run.err;
    EXPECT_TRUE(ReadText(file) == *broken) << "the file changed";
  }
  WriteText(file, whole);
  const RunResult run = sandbox.Run({"--one-file", "all.tif", "--append", "--max-pages", "1"});
  EXPECT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_EQ(ReadTiff(file).pages, 2);
}

} // namespace
} // namespace cli_test
