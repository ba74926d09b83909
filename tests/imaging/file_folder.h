// Test helpers: a folder of its own for each test, and small pages saved
// and read back by their width, for the tests of where files go.
#ifndef IMAGING_TEST_FILE_FOLDER_H
#define IMAGING_TEST_FILE_FOLDER_H

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging_access.h"
#include "imaging_test_control.h"
#include "tiff_reading.h"

namespace imaging_test {

class FileFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ImagingClearFaults();
    before = KernelMemOutstanding();
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = "imaging_" + std::to_string(getpid()) + "_" + info->name();
    for (char &ch : leaf) {
      ch = ch == '/' ? '_' : ch;
    }
    directory = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
  }
  void TearDown() override {
    EXPECT_EQ(KernelMemOutstanding(), before) << "storage or raw output left open";
    ImagingClearFaults();
    FileSetExclusiveMode(0);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::string Path(const std::string &name) const { return (directory / name).string(); }

  // Saves an 8-bit page of width x 4 pixels (flag 0 or FILE_SAVE_APPEND).
  static int32_t SavePage(const std::string &name, int32_t width, int32_t flag = 0) {
    ToolkitBitmap bitmap{};
    int32_t result = KernelCreateBitmap(&bitmap, 1, width, 4, 8, 0, 0, 0, 0, 0);
    if (result == IMG_OK) {
      result = FileSaveBitmap(name.c_str(), &bitmap, FILE_FORMAT_TIFF, 8, 2, flag, 0, 0, 0);
      KernelFreeBitmap(&bitmap);
    }
    return result;
  }
  // The width of each page of a TIFF file; empty when it is none.
  static std::vector<uint32_t> Widths(const std::string &name) {
    std::vector<uint32_t> widths;
    for (int i = 0; i < PageCount(name); ++i) {
      TiffPage page;
      widths.push_back(ReadPage(name, i, &page, false) ? page.width : 0u);
    }
    return widths;
  }
  static std::string Bytes(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string LastFileError() {
    char text[512];
    FileLastErrorText(text, sizeof(text));
    return text;
  }
  // The names in the folder, temporaries included.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  int64_t before = 0;
  std::filesystem::path directory;
};

} // namespace imaging_test

#endif
