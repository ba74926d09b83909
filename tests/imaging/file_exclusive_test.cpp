// File library: the exclusive mode gives a new file its name only where the
// name is free, so that concurrent writers never replace each other's files.
#include <thread>

#include "file_folder.h"

namespace imaging_test {
namespace {

class Exclusive : public FileFolderTest {};

// A raw page of width x 4 begun on name; false when the begin failed.
bool BeginRaw(FileRawHandle *handle, const std::string &name, int32_t width, bool append) {
  if (FileRawBegin(handle, name.c_str(), 1, 1, 1, width, 4, 8, nullptr, 0, 0, 0, append ? 1 : 0,
                   0) != IMG_OK) {
    return false;
  }
  const std::vector<uint8_t> rows(size_t(width) * 4, 0x33);
  return FileRawWrite(*handle, rows.data(), int32_t(rows.size())) == IMG_OK;
}

// A name taken before the page begins fails the page at once; one taken
// while it is written fails it at its end; either way what has the name
// stays, and no temporary is left. Pages are still added to a file.
TEST_F(Exclusive, PageWhoseNameIsTakenFailsAndReplacesNothing) {
  const std::string taken = Path("taken.tif");
  ASSERT_EQ(SavePage(taken, 20), IMG_OK);
  EXPECT_EQ(FileSetExclusiveMode(1), 0);
  EXPECT_EQ(SavePage(taken, 30), IMG_ERR_OPEN_FAILED);
  EXPECT_NE(LastFileError().find("taken.tif: the name is taken"), std::string::npos)
      << LastFileError();
  FileRawHandle handle = 0;
  EXPECT_EQ(FileRawBegin(&handle, taken.c_str(), 1, 1, 1, 30, 4, 8, nullptr, 0, 0, 0, 0, 0),
            IMG_ERR_OPEN_FAILED);
  EXPECT_EQ(Widths(taken), std::vector<uint32_t>{20});

  // Taken by someone else while the page is written: as a new file, and as
  // the first page of a file to add pages to.
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "first page of a file to add to" : "a new file");
    const std::string name = Path(append ? "added.tif" : "new.tif");
    ASSERT_TRUE(BeginRaw(&handle, name, 40, append));
    std::ofstream(name) << "someone else's";
    EXPECT_EQ(FileRawEnd(handle), IMG_ERR_OPEN_FAILED);
    EXPECT_EQ(Bytes(name), "someone else's");
  }

  EXPECT_EQ(SavePage(taken, 50, FILE_SAVE_APPEND), IMG_OK);
  EXPECT_EQ(Widths(taken), (std::vector<uint32_t>{20, 50}));
  EXPECT_EQ(SavePage(Path("free.tif"), 60), IMG_OK);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"added.tif", "free.tif", "new.tif", "taken.tif"}))
      << "no temporary stays";
}

// The mode is the calling thread's: another thread still replaces, and
// turning it off replaces again.
TEST_F(Exclusive, ModeIsPerThreadAndOffReplaces) {
  const std::string name = Path("page.tif");
  ASSERT_EQ(SavePage(name, 20), IMG_OK);
  FileSetExclusiveMode(1);
  int32_t elsewhere = 0, previous = -1;
  std::thread([&] {
    previous = FileSetExclusiveMode(0);
    elsewhere = SavePage(name, 30);
  }).join();
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(elsewhere, IMG_OK);
  EXPECT_EQ(SavePage(name, 40), IMG_ERR_OPEN_FAILED);
  EXPECT_EQ(FileSetExclusiveMode(0), 1);
  EXPECT_EQ(SavePage(name, 50), IMG_OK);
  EXPECT_EQ(Widths(name), std::vector<uint32_t>{50});
}

} // namespace
} // namespace imaging_test
