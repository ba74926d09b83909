// File library: a file whose chain of directories does not end (a link back
// into the chain, or past the file's end) is walked by its links and refused
// before libtiff reads it, and stays byte for byte as it was.
#include <cstring>

#include "file_folder.h"

namespace imaging_test {
namespace {

uint32_t Little32(const std::string &bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | uint8_t(bytes[at + size_t(i)]);
  }
  return value;
}

void PutLittle32(std::string &bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + size_t(i)] = char(value >> (8 * i));
  }
}

// Where a classic little-endian directory links to the next one.
size_t LinkOf(const std::string &bytes, uint32_t directory) {
  const size_t count = uint8_t(bytes[directory]) | (uint8_t(bytes[directory + 1]) << 8);
  return directory + 2 + 12 * count;
}

// Where the first directory links to the second one, and the second onwards.
size_t FirstLink(const std::string &bytes) { return LinkOf(bytes, Little32(bytes, 4)); }
size_t SecondLink(const std::string &bytes) {
  return LinkOf(bytes, Little32(bytes, FirstLink(bytes)));
}

struct ChainCase {
  const char *name;
  // The file, made from one of two pages written by the library.
  std::string (*make)(std::string twoPages);
};

const ChainCase kChains[] = {
    {"FirstLinksToItself",
     [](std::string file) {
       PutLittle32(file, FirstLink(file), Little32(file, 4));
       return file;
     }},
    {"SecondLinksBackToTheFirst",
     [](std::string file) {
       PutLittle32(file, SecondLink(file), Little32(file, 4));
       return file;
     }},
    {"SecondLinksPastTheEnd",
     [](std::string file) {
       PutLittle32(file, SecondLink(file), uint32_t(file.size() + 100));
       return file;
     }},
    {"HeaderOnlyLinkingPastTheEnd", [](std::string) { return std::string("II*\0\0\x10\0\0", 8); }},
};

class BrokenChain : public FileFolderTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(BrokenChain, IsRefusedAndLeftAsItWas) {
  const std::string source = Path("source.tif"), name = Path("broken.tif");
  ASSERT_EQ(SavePage(source, 20, FILE_SAVE_APPEND), IMG_OK);
  ASSERT_EQ(SavePage(source, 30, FILE_SAVE_APPEND), IMG_OK);
  const std::string broken = GetParam().make(Bytes(source));
  std::ofstream(name, std::ios::binary) << broken;

  // Saved and streamed raw; and a page whose write fails, which must not
  // mend the file either.
  EXPECT_EQ(SavePage(name, 40, FILE_SAVE_APPEND), IMG_ERR_OPEN_FAILED);
  EXPECT_NE(LastFileError().find("its directories do not end"), std::string::npos)
      << LastFileError();
  FileRawHandle handle = 0;
  EXPECT_EQ(FileRawBegin(&handle, name.c_str(), 1, 1, 1, 40, 4, 8, nullptr, 0, 0, 0, 1, 0),
            IMG_ERR_OPEN_FAILED);
  ImagingFailCall("FileWrite", 1, 0);
  EXPECT_NE(SavePage(name, 40, FILE_SAVE_APPEND), IMG_OK);
  ImagingClearFaults();
  EXPECT_TRUE(Bytes(name) == broken) << "the file changed";

  // The same file with its chain whole again takes the page.
  std::ofstream(name, std::ios::binary) << Bytes(source);
  EXPECT_EQ(SavePage(name, 40, FILE_SAVE_APPEND), IMG_OK);
  EXPECT_EQ(Widths(name), (std::vector<uint32_t>{20, 30, 40}));
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenChain, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<ChainCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace imaging_test
