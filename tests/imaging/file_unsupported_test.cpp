// Builds without libtiff: the file operations are refused and touch nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imaging_access.h"
#include "imaging_test_control.h"

namespace {

TEST(FilesUnsupported, EveryFileOperationIsRefused) {
  const std::string name = (std::filesystem::temp_directory_path() / "imaging_none.tif").string();
  // A file left by an earlier run would make the existence check at the end fail.
  std::filesystem::remove(name);
  ToolkitBitmap bitmap{};
  ASSERT_EQ(KernelCreateBitmap(&bitmap, 1, 8, 8, 1, 0, 0, 0, 0, 0), IMG_OK);
  EXPECT_EQ(FileSaveBitmap(name.c_str(), &bitmap, FILE_FORMAT_TIFF, 1, 2, 0, 0, 0, 0),
            IMG_ERR_UNSUPPORTED);
  // Starting from a nonzero value proves that the refused begin clears the handle itself.
  FileRawHandle handle = 5;
  EXPECT_EQ(FileRawBegin(&handle, name.c_str(), 4, 1, 0, 8, 8, 1, nullptr, 0, 0, 0, 0, 0),
            IMG_ERR_UNSUPPORTED);
  EXPECT_EQ(handle, 0u);
  const uint8_t byte = 0;
  // The handle is 0 by now, yet write and end must still report the missing support.
  EXPECT_EQ(FileRawWrite(handle, &byte, 1), IMG_ERR_UNSUPPORTED);
  EXPECT_EQ(FileRawEnd(handle), IMG_ERR_UNSUPPORTED);
  EXPECT_FALSE(std::filesystem::exists(name));
  KernelFreeBitmap(&bitmap);
}

} // namespace
