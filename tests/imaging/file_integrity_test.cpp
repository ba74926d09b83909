// File library: a file on disk is whole or absent. Every write of a page
// failed in turn, pages refused by the file size limit, files that others
// change between pages, the lock that keeps adding writers apart, and the
// text that tells which file failed and why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging_access.h"
#include "imaging_test_control.h"
#include "tiff_reading.h"
#include "writer_pages.h"

namespace imaging_test {
namespace {

namespace fs = std::filesystem;
using Page = std::pair<int, int>; // writer, index

// ---- Pages -------------------------------------------------------------------

enum class Api { kSave, kRaw };

// How a page is written: FileSaveBitmap with a format, or raw uncompressed
// rows streamed in pieces. Pixels are writer pages (writer_pages.h); 1-bit
// rows hold the same bytes packed.
struct PageKind {
  const char *name;
  Api api;
  int32_t format; // FileSaveBitmap format; raw pages are uncompressed
  int32_t depth;
  int32_t width, height;
};

// 24,000 bytes of rows: three strips of libtiff's default size.
const PageKind kUncompressed{"Uncompressed", Api::kSave, FILE_FORMAT_TIFF, 8, 200, 120};
const PageKind kLzw{"Lzw", Api::kSave, FILE_FORMAT_TIFF_LZW, 8, 200, 120};
const PageKind kGroup4{"Group4", Api::kSave, FILE_FORMAT_TIFF_CCITT_G4, 1, 320, 120};
const PageKind kRaw{"Raw", Api::kRaw, 0, 8, 200, 120};
constexpr size_t kRawPiece = 5000;

void PrintTo(const PageKind &kind, std::ostream *os) { *os << kind.name; }

int32_t RowBytes(const PageKind &kind) { return kind.depth == 1 ? kind.width / 8 : kind.width; }

// Writes page index of writer; the first failing result, else IMG_OK.
int32_t WritePage(const PageKind &kind, const std::string &name, bool append, int writer,
                  int index) {
  const std::vector<uint8_t> pixels = WriterPage(writer, index, RowBytes(kind), kind.height);
  if (kind.api == Api::kSave) {
    ToolkitBitmap bitmap{};
    int32_t result =
        KernelCreateBitmap(&bitmap, 1, kind.width, kind.height, kind.depth, 0, 0, 0, 0, 0);
    if (result != IMG_OK) {
      return result;
    }
    std::copy(pixels.begin(), pixels.end(), bitmap.data);
    result = FileSaveBitmap(name.c_str(), &bitmap, kind.format, kind.depth, 2,
                            append ? FILE_SAVE_APPEND : 0, 0, 0, 0);
    KernelFreeBitmap(&bitmap);
    return result;
  }
  FileRawHandle handle = 0;
  int32_t result = FileRawBegin(&handle, name.c_str(), 1, 1, 1, kind.width, kind.height, kind.depth,
                                nullptr, 0, 300, 300, append ? 1 : 0, 0);
  if (result != IMG_OK) {
    return result;
  }
  for (size_t at = 0; at < pixels.size() && result == IMG_OK; at += kRawPiece) {
    result =
        FileRawWrite(handle, pixels.data() + at, int32_t(std::min(kRawPiece, pixels.size() - at)));
  }
  const int32_t ended = FileRawEnd(handle);
  if (result != IMG_OK) {
    EXPECT_EQ(ended, result) << "the end of a failed page answers with its failure";
    return result;
  }
  return ended;
}

// The pages of a file of kind as (writer, index); nothing when it is not
// TIFF or one of its pages is not a whole writer page (*why says which).
std::optional<std::vector<Page>> PagesOf(const PageKind &kind, const std::string &name,
                                         std::string *why) {
  const int count = PageCount(name);
  if (count < 0) {
    *why = "not a TIFF file";
    return std::nullopt;
  }
  std::vector<Page> pages;
  const int32_t rowBytes = RowBytes(kind);
  std::vector<uint8_t> expected(static_cast<size_t>(rowBytes));
  for (int i = 0; i < count; ++i) {
    TiffPage page;
    if (!ReadPage(name, i, &page) || page.width != uint32_t(kind.width) ||
        page.height != uint32_t(kind.height) || page.rows.size() != size_t(kind.height)) {
      *why = "page " + std::to_string(i) + " does not read";
      return std::nullopt;
    }
    int writer = -1, index = -1;
    for (int32_t y = 0; y < kind.height; ++y) {
      std::vector<uint8_t> row = page.rows[size_t(y)];
      if (kind.depth == 1) {
        for (uint8_t &b : row) {
          b = uint8_t(~b); // min-is-white: a bitmap value 0 (black) is stored as 1
        }
      }
      if (y == 0) {
        writer = row[1];
        index = row[2] | (row[3] << 8);
      }
      WriterPageRow(writer, index, rowBytes, y, expected.data());
      if (row[0] != kWriterMark || row != expected) {
        *why = "page " + std::to_string(i) + " row " + std::to_string(y) + " is not whole";
        return std::nullopt;
      }
    }
    pages.emplace_back(writer, index);
  }
  return pages;
}

std::string Show(const std::vector<Page> &pages) {
  std::string text;
  for (const Page &p : pages) {
    text += (text.empty() ? "" : " ") + std::to_string(p.first) + ":" + std::to_string(p.second);
  }
  return "[" + text + "]";
}

// Expects the file to hold exactly these pages, each whole.
void ExpectPages(const PageKind &kind, const std::string &name, const std::vector<Page> &expected) {
  std::string why;
  const std::optional<std::vector<Page>> pages = PagesOf(kind, name, &why);
  ASSERT_TRUE(pages.has_value()) << name << ": " << why;
  EXPECT_EQ(Show(*pages), Show(expected)) << name;
}

// A page written with libtiff alone, as another program would add it.
void WritePlainPage(const std::string &name, const char *mode, int writer, int index) {
  const std::vector<uint8_t> pixels =
      WriterPage(writer, index, kUncompressed.width, kUncompressed.height);
  TIFF *tif = TIFFOpen(name.c_str(), mode);
  ASSERT_NE(tif, nullptr) << name;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kUncompressed.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kUncompressed.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(kUncompressed.height));
  for (int32_t y = 0; y < kUncompressed.height; ++y) {
    TIFFWriteScanline(tif, const_cast<uint8_t *>(pixels.data()) + size_t(y) * kUncompressed.width,
                      uint32_t(y), 0);
  }
  TIFFClose(tif);
}

// ---- Files ---------------------------------------------------------------------

std::optional<std::vector<char>> Contents(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Size and a hash of the bytes, to compare files with a readable message.
std::string Digest(const std::optional<std::vector<char>> &bytes) {
  if (!bytes) {
    return "absent";
  }
  uint64_t hash = 1469598103934665603ull;
  for (char ch : *bytes) {
    hash = (hash ^ uint8_t(ch)) * 1099511628211ull;
  }
  return std::to_string(bytes->size()) + " bytes, hash " + std::to_string(hash);
}

std::string DigestOf(const std::string &name) { return Digest(Contents(name)); }

void Store(const std::string &name, const std::vector<char> &bytes, int flags) {
  const int fd = open(name.c_str(), O_WRONLY | flags, 0666);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
}

std::string LastErrorText() {
  char text[1024];
  FileLastErrorText(text, sizeof text);
  return text;
}

// Runs body on a thread of its own, so that its faults, its last error text
// and what the library keeps of the files it added to start afresh.
void OnFreshThread(const std::function<void()> &body) { std::thread(body).join(); }

class Integrity : public ::testing::Test {
protected:
  void SetUp() override {
    ImagingClearFaults();
    ImagingSetFileSizeLimit(0);
    outstanding = KernelMemOutstanding();
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = "imaging_whole_" + std::to_string(getpid()) + "_" + info->name();
    std::replace(leaf.begin(), leaf.end(), '/', '_');
    directory = fs::temp_directory_path() / leaf;
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override {
    ImagingSetFileSizeLimit(0);
    ImagingClearFaults();
    EXPECT_EQ(KernelMemOutstanding(), outstanding) << "storage or raw output left open";
    fs::remove_all(directory);
  }
  std::string Path(const std::string &leaf) const { return (directory / leaf).string(); }

  int64_t outstanding = 0;
  fs::path directory;
};

// ---- Each write failed in turn -------------------------------------------------

enum class Target { kAddToFile, kAddCreating, kAddToEmptyFile, kNewFile, kReplaceFile };

const char *TargetName(Target target) {
  switch (target) {
  case Target::kAddToFile:
    return "AddToFile";
  case Target::kAddCreating:
    return "AddCreating";
  case Target::kAddToEmptyFile:
    return "AddToEmptyFile";
  case Target::kNewFile:
    return "NewFile";
  case Target::kReplaceFile:
    return "ReplaceFile";
  }
  return "";
}

void PrintTo(Target target, std::ostream *os) { *os << TargetName(target); }

class WriteFaults : public Integrity,
                    public ::testing::WithParamInterface<std::tuple<PageKind, Target>> {};

// The nth write of the page's bytes fails (an I/O error), for n = 1, 2, ...
// until the page needs fewer writes. Each time the page fails with
// IMG_ERR_WRITE_FAILED; the file is byte for byte what it was before the
// page (absent when the page was to create it, empty when it was empty), no
// temporary stays, nothing is left open, and the last error text names the
// file and the reason. Then the page is written, and the file takes one
// more.
TEST_P(WriteFaults, EveryFailedWriteLeavesTheFileAsItWas) {
  const auto [kind, target] = GetParam();
  OnFreshThread([&, kind = kind, target = target] {
    const std::string name = Path("sweep.tif");
    const bool append = target == Target::kAddToFile || target == Target::kAddCreating ||
                        target == Target::kAddToEmptyFile;
    std::vector<Page> pages;
    if (target == Target::kAddToFile) {
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(WritePage(kind, name, true, 1, i), IMG_OK);
        pages.emplace_back(1, i);
      }
    } else if (target == Target::kReplaceFile) {
      ASSERT_EQ(WritePage(kind, name, false, 1, 0), IMG_OK);
    } else if (target == Target::kAddToEmptyFile) {
      std::ofstream{name}; // made by someone else to hold the pages
    }
    const std::string before = DigestOf(name);
    const std::set<std::string> listing = Listing(directory);
    EXPECT_EQ(LastErrorText(), "") << "no file operation of this thread has failed yet";

    int failed = 0;
    int32_t result = IMG_OK;
    for (int n = 1; n < 100000; ++n) {
      ImagingClearFaults();
      ImagingFailCall("FileWrite", n, IMG_ERR_INJECTED);
      result = WritePage(kind, name, append, 2, n);
      const bool fired = ImagingFaultsFired() > 0;
      ImagingClearFaults();
      if (!fired) {
        break;
      }
      ++failed;
      SCOPED_TRACE("write " + std::to_string(n) + " of the page failed");
      EXPECT_EQ(result, IMG_ERR_WRITE_FAILED) << ImagingResultName(result);
      const std::string text = LastErrorText();
      EXPECT_NE(text.find(name), std::string::npos) << "the text names the file: " << text;
      EXPECT_NE(text.find(strerror(EIO)), std::string::npos) << "and the reason: " << text;
      EXPECT_EQ(KernelMemOutstanding(), outstanding) << "nothing stays open";
      const std::set<std::string> left = Listing(directory);
      EXPECT_EQ(Joined(left), Joined(listing)) << "nothing else is left";
      const std::string after = DigestOf(name);
      EXPECT_EQ(after, before) << "the file is as it was before the page";
      if (after != before || left != listing) {
        return; // later writes would fail on what this one left
      }
    }
    EXPECT_GT(failed, 0) << "no write of the page could be failed";
    ASSERT_EQ(result, IMG_OK) << "the page once no write fails: " << LastErrorText();
    if (append) {
      pages.emplace_back(2, failed + 1);
      ASSERT_EQ(WritePage(kind, name, true, 3, 0), IMG_OK) << LastErrorText();
      pages.emplace_back(3, 0);
    } else {
      pages = {{2, failed + 1}};
    }
    ExpectPages(kind, name, pages);
    EXPECT_EQ(Listing(directory).size(), listing.size() + (before == "absent" ? 1 : 0));
  });
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WriteFaults,
    ::testing::Combine(::testing::Values(kUncompressed, kLzw, kGroup4, kRaw),
                       ::testing::Values(Target::kAddToFile, Target::kAddCreating,
                                         Target::kAddToEmptyFile, Target::kNewFile,
                                         Target::kReplaceFile)),
    [](const auto &info) {
      return std::string(std::get<0>(info.param).name) + TargetName(std::get<1>(info.param));
    });

// ---- The file size limit ---------------------------------------------------------

class SizeLimit : public Integrity,
                  public ::testing::WithParamInterface<std::tuple<PageKind, bool>> {
protected:
  // Makes limited.tif ready for page 2:1 (holding page 1:0 when adding),
  // and returns the size that page gives it, found by writing the same
  // pages into reference.tif.
  int64_t Prepare(const PageKind &kind, bool append, std::vector<Page> *pages) {
    const std::string reference = Path("reference.tif");
    if (append) {
      for (const std::string &file : {reference, Path("limited.tif")}) {
        EXPECT_EQ(WritePage(kind, file, true, 1, 0), IMG_OK);
      }
      pages->emplace_back(1, 0);
    }
    EXPECT_EQ(WritePage(kind, reference, append, 2, 1), IMG_OK);
    pages->emplace_back(2, 1);
    return int64_t(fs::file_size(reference));
  }
};

// A page that would take the file one byte past the limit is refused with
// IMG_ERR_FILE_TOO_LARGE, the file as it was and nothing else left, the
// text naming the file; an uncompressed saved page before any byte of it is
// written. The file then still takes pages.
TEST_P(SizeLimit, PagePastTheLimitIsRefused) {
  const auto [kind, append] = GetParam();
  OnFreshThread([&, kind = kind, append = append] {
    const std::string name = Path("limited.tif");
    std::vector<Page> pages;
    const int64_t size = Prepare(kind, append, &pages);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::string before = DigestOf(name);
    const std::set<std::string> listing = Listing(directory);

    ImagingSetFileSizeLimit(size - 1);
    const bool known = kind.api == Api::kSave && kind.format == FILE_FORMAT_TIFF;
    if (known) {
      ImagingFailCall("FileWrite", 1, IMG_ERR_INJECTED);
    }
    EXPECT_EQ(WritePage(kind, name, append, 2, 1), IMG_ERR_FILE_TOO_LARGE);
    if (known) {
      EXPECT_EQ(ImagingFaultsFired(), 0) << "bytes of the page were written before it was refused";
    }
    ImagingClearFaults();
    EXPECT_EQ(DigestOf(name), before) << "the file is unchanged";
    EXPECT_EQ(Joined(Listing(directory)), Joined(listing)) << "nothing else is left";
    EXPECT_EQ(KernelMemOutstanding(), outstanding);
    const std::string text = LastErrorText();
    EXPECT_NE(text.find(name), std::string::npos) << "the text names the file: " << text;
    EXPECT_NE(text.find(std::to_string(size - 1)), std::string::npos)
        << "the text gives the limit: " << text;

    ImagingSetFileSizeLimit(0);
    ASSERT_EQ(WritePage(kind, name, append, 2, 1), IMG_OK) << LastErrorText();
    ExpectPages(kind, name, pages);
  });
}

// The same page with the limit at exactly the size it gives the file is
// written: the limit is the most a file may hold, not less.
TEST_P(SizeLimit, PageUpToTheLimitIsWritten) {
  const auto [kind, append] = GetParam();
  OnFreshThread([&, kind = kind, append = append] {
    const std::string name = Path("limited.tif");
    std::vector<Page> pages;
    const int64_t size = Prepare(kind, append, &pages);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ImagingSetFileSizeLimit(size);
    ASSERT_EQ(WritePage(kind, name, append, 2, 1), IMG_OK)
        << "limit " << size << ": " << LastErrorText();
    EXPECT_EQ(int64_t(fs::file_size(name)), size);
    ExpectPages(kind, name, pages);
  });
}

INSTANTIATE_TEST_SUITE_P(Pages, SizeLimit,
                         ::testing::Combine(::testing::Values(kUncompressed, kLzw, kGroup4, kRaw),
                                            ::testing::Bool()),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "AddToFile" : "NewFile");
                         });

// A file that ends on an odd byte (a byte of padding after its page, as a
// file from another program may) and a page of an odd number of bytes: with the
// limit at exactly the size the page gives the file, the page is written.
TEST_F(Integrity, PageUpToTheLimitIsWrittenAfterAnOddEnd) {
  OnFreshThread([&] {
    const PageKind odd{"Odd", Api::kSave, FILE_FORMAT_TIFF, 8, 201, 121};
    const std::string reference = Path("reference.tif"), name = Path("limited.tif");
    for (const std::string &file : {reference, name}) {
      ASSERT_EQ(WritePage(odd, file, true, 1, 0), IMG_OK);
      std::ofstream(file, std::ios::binary | std::ios::app).put('\0');
      ASSERT_EQ(fs::file_size(file) % 2, 1u);
    }
    ASSERT_EQ(WritePage(odd, reference, true, 2, 1), IMG_OK);
    const int64_t size = int64_t(fs::file_size(reference));
    ImagingSetFileSizeLimit(size);
    EXPECT_EQ(WritePage(odd, name, true, 2, 1), IMG_OK)
        << "limit " << size << ": " << LastErrorText();
    EXPECT_EQ(DigestOf(name), DigestOf(reference));
  });
}

// Where a page added to a file padded (sparsely) to near 4 GiB ends.
enum class NearFourGiB { kEndsBelow, kDirectoryPasses, kStripsPass };

void PrintTo(NearFourGiB where, std::ostream *os) {
  *os << (where == NearFourGiB::kEndsBelow         ? "EndsBelow"
          : where == NearFourGiB::kDirectoryPasses ? "DirectoryPasses"
                                                   : "StripsPass");
}

class DefaultLimit : public Integrity,
                     public ::testing::WithParamInterface<std::tuple<PageKind, NearFourGiB>> {};

// Without a limit set, files may reach 4 GiB less one byte. A file padded
// to just short of that gets one more page: one that ends 64 bytes below
// the most is taken; one whose directory would end 64 bytes past it, or
// whose strips alone would pass it, is refused with IMG_ERR_FILE_TOO_LARGE
// and the file unchanged. A limit set and taken back with 0 is the default
// again.
TEST_P(DefaultLimit, FilesReachFourGiBLessOneByteAndNoFurther) {
  const auto [kind, where] = GetParam();
  OnFreshThread([&, kind = kind, where = where] {
    const std::string reference = Path("reference.tif");
    ASSERT_EQ(WritePage(kind, reference, true, 1, 0), IMG_OK);
    const uint64_t onePage = fs::file_size(reference);
    ASSERT_EQ(WritePage(kind, reference, true, 2, 1), IMG_OK);
    const uint64_t pageBytes = fs::file_size(reference) - onePage;
    constexpr uint64_t kMost = 0xFFFFFFFFull;
    ImagingSetFileSizeLimit(1000);
    ImagingSetFileSizeLimit(0);
    const std::string name = Path("large.tif");
    ASSERT_EQ(WritePage(kind, name, true, 1, 0), IMG_OK);
    const uint64_t padded = (where == NearFourGiB::kEndsBelow         ? kMost - pageBytes - 64
                             : where == NearFourGiB::kDirectoryPasses ? kMost - pageBytes + 64
                                                                      : kMost - 16) &
                            ~1ull;
    fs::resize_file(name, padded);
    const int32_t result = WritePage(kind, name, true, 2, 1);
    if (where == NearFourGiB::kEndsBelow) {
      EXPECT_EQ(result, IMG_OK) << "a page ending at " << padded + pageBytes << ": "
                                << LastErrorText();
      EXPECT_LE(fs::file_size(name), kMost);
      ExpectPages(kind, name, {{1, 0}, {2, 1}});
    } else {
      EXPECT_EQ(result, IMG_ERR_FILE_TOO_LARGE)
          << ImagingResultName(result) << ": " << LastErrorText();
      EXPECT_EQ(fs::file_size(name), padded) << "the file is unchanged";
      EXPECT_EQ(PageCount(name), 1);
      EXPECT_NE(LastErrorText().find(name), std::string::npos) << LastErrorText();
    }
    fs::remove(name);
  });
}

INSTANTIATE_TEST_SUITE_P(Pages, DefaultLimit,
                         ::testing::Combine(::testing::Values(kUncompressed, kLzw, kRaw),
                                            ::testing::Values(NearFourGiB::kEndsBelow,
                                                              NearFourGiB::kDirectoryPasses,
                                                              NearFourGiB::kStripsPass)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  ::testing::PrintToString(std::get<1>(info.param));
                         });

// ---- The last error text -------------------------------------------------------

// Which file failed and the system's reason, per thread; a success leaves
// it; a short buffer takes its beginning.
TEST_F(Integrity, LastErrorTextNamesTheFileAndTheReason) {
  OnFreshThread([&] {
    char buffer[512] = "untouched";
    EXPECT_EQ(FileLastErrorText(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "") << "nothing has failed on this thread";

    const std::string missing = Path("no/such/folder/page.tif");
    for (const PageKind &kind : {kUncompressed, kRaw}) {
      for (const bool append : {false, true}) {
        SCOPED_TRACE(std::string(kind.name) + (append ? ", adding" : ", new file"));
        EXPECT_EQ(WritePage(kind, missing, append, 1, 0), IMG_ERR_OPEN_FAILED);
        const std::string text = LastErrorText();
        EXPECT_NE(text.find(missing), std::string::npos) << text;
        EXPECT_NE(text.find(strerror(ENOENT)), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << "one line: " << text;
      }
    }
    const std::string text = LastErrorText();
    EXPECT_EQ(FileLastErrorText(buffer, sizeof buffer), int32_t(text.size()));

    char small[8];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(FileLastErrorText(small, sizeof small), 7);
    EXPECT_EQ(small[7], '\0');
    EXPECT_EQ(std::string(small), text.substr(0, 7));

    ASSERT_EQ(WritePage(kUncompressed, Path("fine.tif"), false, 1, 0), IMG_OK);
    EXPECT_EQ(LastErrorText(), text) << "a success leaves the text";

    const std::string notes = Path("notes.txt");
    std::ofstream(notes) << "not an image";
    EXPECT_EQ(WritePage(kUncompressed, notes, true, 1, 0), IMG_ERR_OPEN_FAILED);
    const std::string notTiff = LastErrorText();
    EXPECT_NE(notTiff.find(notes), std::string::npos) << notTiff;
    EXPECT_EQ(notTiff.find(missing), std::string::npos) << "the text of the last failure only";

    std::thread([&] {
      EXPECT_EQ(LastErrorText(), "") << "another thread's failure does not show here";
      EXPECT_EQ(WritePage(kUncompressed, missing, false, 1, 0), IMG_ERR_OPEN_FAILED);
    }).join();
    EXPECT_EQ(LastErrorText(), notTiff) << "nor this thread's there";
  });
}

// A real write failure: files may not grow past 64 KiB while it holds. The
// page fails, the text names the file and the system's reason, an added-to
// file is as it was and a new one is not there, nor any temporary.
TEST_F(Integrity, RealWriteFailureIsReportedWithTheSystemsReason) {
  OnFreshThread([&] {
    const PageKind big{"Big", Api::kSave, FILE_FORMAT_TIFF, 8, 1000, 200};
    const PageKind bigRaw{"BigRaw", Api::kRaw, 0, 8, 1000, 200};
    const std::string kept = Path("kept.tif");
    ASSERT_EQ(WritePage(kUncompressed, kept, true, 1, 0), IMG_OK);
    const std::string before = DigestOf(kept);
    const std::set<std::string> listing = Listing(directory);

    void (*const handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (const PageKind &kind : {big, bigRaw}) {
      for (const bool append : {true, false}) {
        SCOPED_TRACE(std::string(kind.name) + (append ? ", adding" : ", new file"));
        const std::string name = append ? kept : Path("new.tif");
        const int32_t result = WritePage(kind, name, append, 2, 0);
        EXPECT_EQ(result, IMG_ERR_WRITE_FAILED) << ImagingResultName(result);
        const std::string text = LastErrorText();
        EXPECT_NE(text.find(name), std::string::npos) << text;
        EXPECT_NE(text.find(strerror(EFBIG)), std::string::npos) << text;
        EXPECT_EQ(DigestOf(kept), before);
        EXPECT_EQ(Joined(Listing(directory)), Joined(listing));
      }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
    EXPECT_EQ(KernelMemOutstanding(), outstanding);
  });
}

// ---- Files that others change between pages --------------------------------------

struct Change {
  const char *name;
  // Before the library's first page: anything the change needs made.
  std::function<void(const fs::path &folder, const PageKind &kind)> prepare;
  // After its two pages 1:0 and 1:1.
  std::function<void(const std::string &file, const fs::path &folder)> apply;
  std::vector<Page> pagesBefore; // what the file then holds
};

const std::vector<Change> &Changes() {
  static const std::vector<Change> changes = {
      {"ReplacedByRename",
       nullptr,
       [](const std::string &file, const fs::path &folder) {
         const std::string other = (folder / "other.tif").string();
         WritePlainPage(other, "w", 9, 0);
         fs::rename(other, file);
       },
       {{9, 0}}},
      {"Removed", nullptr, [](const std::string &file, const fs::path &) { fs::remove(file); }, {}},
      {"RewrittenInPlace",
       nullptr,
       [](const std::string &file, const fs::path &folder) {
         const std::string other = (folder / "other.tif").string();
         WritePlainPage(other, "w", 9, 0);
         Store(file, *Contents(other), O_TRUNC);
         fs::remove(other);
       },
       {{9, 0}}},
      {"OverwrittenWithAsLargeAFile",
       [](const fs::path &folder, const PageKind &kind) {
         const std::string other = (folder / "other.tif").string();
         WritePage(kind, other, true, 8, 0);
         WritePage(kind, other, true, 8, 1);
       },
       [](const std::string &file, const fs::path &folder) {
         const std::string other = (folder / "other.tif").string();
         ASSERT_EQ(fs::file_size(other), fs::file_size(file));
         Store(file, *Contents(other), 0);
         fs::remove(other);
       },
       {{8, 0}, {8, 1}}},
      {"AddedToByAnother",
       nullptr,
       [](const std::string &file, const fs::path &) { WritePlainPage(file, "a", 9, 0); },
       {{1, 0}, {1, 1}, {9, 0}}},
      {"RestoredFromAnOlderCopy",
       [](const fs::path &folder, const PageKind &kind) {
         WritePage(kind, (folder / "older.tif").string(), true, 1, 0);
       },
       [](const std::string &file, const fs::path &folder) {
         Store(file, *Contents((folder / "older.tif").string()), O_TRUNC);
         fs::remove(folder / "older.tif");
       },
       {{1, 0}}},
  };
  return changes;
}

class ChangedBetweenPages : public Integrity,
                            public ::testing::WithParamInterface<std::tuple<size_t, PageKind>> {};

// The thread adds two pages, someone else changes the file, and the thread
// adds one more: the page goes on the end of the file as it now is, never
// where the file the library knew from its earlier pages ended.
TEST_P(ChangedBetweenPages, NextPageGoesOnTheFileAsItIsNow) {
  const Change &change = Changes()[std::get<0>(GetParam())];
  const PageKind kind = std::get<1>(GetParam());
  OnFreshThread([&] {
    const std::string name = Path("batch.tif");
    if (change.prepare) {
      change.prepare(directory, kind);
    }
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(WritePage(kind, name, true, 1, i), IMG_OK);
    }
    change.apply(name, directory);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(WritePage(kind, name, true, 3, 0), IMG_OK) << LastErrorText();
    std::vector<Page> expected = change.pagesBefore;
    expected.emplace_back(3, 0);
    ExpectPages(kUncompressed, name, expected);
    EXPECT_EQ(Joined(Listing(directory)), "batch.tif");
  });
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedBetweenPages,
                         ::testing::Combine(::testing::Range(size_t(0), Changes().size()),
                                            ::testing::Values(kUncompressed, kRaw)),
                         [](const auto &info) {
                           return std::string(Changes()[std::get<0>(info.param)].name) +
                                  std::get<1>(info.param).name;
                         });

// A file that is no longer TIFF when the next page comes is refused and
// left alone.
TEST_F(Integrity, FileReplacedByAnotherKindIsLeftAlone) {
  OnFreshThread([&] {
    const std::string name = Path("batch.tif");
    ASSERT_EQ(WritePage(kUncompressed, name, true, 1, 0), IMG_OK);
    const std::string other = Path("notes.txt");
    std::ofstream(other) << "not an image, and longer than a TIFF header";
    fs::rename(other, name);
    const std::string before = DigestOf(name);
    for (const PageKind &kind : {kUncompressed, kRaw}) {
      EXPECT_EQ(WritePage(kind, name, true, 2, 0), IMG_ERR_OPEN_FAILED) << kind.name;
      EXPECT_EQ(DigestOf(name), before) << kind.name;
    }
    EXPECT_EQ(Joined(Listing(directory)), "batch.tif");
  });
}

// ---- A page that starts a one file ------------------------------------------------

// A raw page in its compression and pixel layout, as the scanner sends it.
struct RawPage {
  const char *what;
  int32_t compression, bits, photometricFlag, width, height;
  std::vector<uint8_t> palette, bytes;
};

// The strip of a 1-bit page of width x height encoded by libtiff with
// compression (CCITT pages as the scanner sends them: 0 is white).
std::vector<uint8_t> Encoded(const std::string &scratch, uint16_t compression, uint32_t width,
                             uint32_t height) {
  TIFF *tif = TIFFOpen(scratch.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3) {
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0u);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  const std::vector<uint8_t> rows = WriterPage(5, 0, int(width / 8), int(height));
  for (uint32_t y = 0; y < height; ++y) {
    TIFFWriteScanline(tif, const_cast<uint8_t *>(rows.data()) + y * (width / 8), y, 0);
  }
  TIFFClose(tif);
  TiffPage page;
  ReadPage(scratch, 0, &page, false);
  fs::remove(scratch);
  return page.rawStrip0;
}

int32_t StreamRawPage(const RawPage &page, const std::string &name, bool single,
                      FileRawHandle *handle, size_t from, size_t to) {
  if (from == 0) {
    const int32_t begun =
        FileRawBegin(handle, name.c_str(), page.compression, 1, page.photometricFlag, page.width,
                     page.height, page.bits, page.palette.empty() ? nullptr : page.palette.data(),
                     int32_t(page.palette.size() / 4), 200, 100, single ? 1 : 0, 0);
    if (begun != IMG_OK) {
      return begun;
    }
  }
  return to > from ? FileRawWrite(*handle, page.bytes.data() + from, int32_t(to - from)) : IMG_OK;
}

// A raw page begun when the one file does not exist yet, which someone else
// then starts with a page of their own: the raw page ends as the file's
// second page, read back exactly as the same page written on its own
// (tags, bytes, pixels); a page given up instead leaves their file alone.
TEST_F(Integrity, PageThatWasToStartAFileGoesAfterTheOneThatDid) {
  OnFreshThread([&] {
    std::vector<RawPage> pages = {
        {"grey", 1, 8, 1, 200, 120, {}, WriterPage(2, 0, 200, 120)},
        {"palette", 1, 4, 0, 64, 32, {}, WriterPage(3, 0, 32, 32)},
        {"group3", 3, 1, 0, 320, 64, {}, {}},
        {"group4", 4, 1, 0, 320, 64, {}, {}},
    };
    for (int i = 0; i < 16; ++i) {
      const uint8_t level = uint8_t(255 - 17 * i);
      pages[1].palette.insert(pages[1].palette.end(), {level, uint8_t(i * 16), 0, 0});
    }
    pages[2].bytes = Encoded(Path("g3.tif"), COMPRESSION_CCITTFAX3, 320, 64);
    pages[3].bytes = Encoded(Path("g4.tif"), COMPRESSION_CCITTFAX4, 320, 64);
    for (const RawPage &page : pages) {
      SCOPED_TRACE(page.what);
      const std::string alone = Path(std::string(page.what) + "-alone.tif");
      FileRawHandle handle = 0;
      ASSERT_EQ(StreamRawPage(page, alone, false, &handle, 0, page.bytes.size()), IMG_OK);
      ASSERT_EQ(FileRawEnd(handle), IMG_OK);
      TiffPage expected;
      ASSERT_TRUE(ReadPage(alone, 0, &expected));

      for (const bool ending : {true, false}) {
        SCOPED_TRACE(ending ? "ended" : "given up");
        const std::string name = Path(std::string(page.what) + ".tif");
        fs::remove(name);
        const size_t half = page.bytes.size() / 2;
        ASSERT_EQ(StreamRawPage(page, name, true, &handle, 0, half), IMG_OK);
        WritePlainPage(name, "w", 9, 0);
        const std::string theirs = DigestOf(name);
        ASSERT_EQ(StreamRawPage(page, name, true, &handle, half, page.bytes.size()), IMG_OK);
        if (!ending) {
          EXPECT_EQ(FileRawAbort(handle), IMG_OK);
          EXPECT_EQ(DigestOf(name), theirs);
          continue;
        }
        ASSERT_EQ(FileRawEnd(handle), IMG_OK) << LastErrorText();
        ASSERT_EQ(PageCount(name), 2);
        TiffPage first, added;
        ASSERT_TRUE(ReadPage(name, 0, &first));
        EXPECT_EQ(first.width, uint32_t(kUncompressed.width)) << "their page comes first";
        ASSERT_TRUE(ReadPage(name, 1, &added));
        EXPECT_EQ(added.compression, expected.compression);
        EXPECT_EQ(added.photometric, expected.photometric);
        EXPECT_EQ(added.bitsPerSample, expected.bitsPerSample);
        EXPECT_EQ(added.samplesPerPixel, expected.samplesPerPixel);
        EXPECT_EQ(added.width, expected.width);
        EXPECT_EQ(added.height, expected.height);
        EXPECT_FLOAT_EQ(added.xResolution, expected.xResolution);
        EXPECT_FLOAT_EQ(added.yResolution, expected.yResolution);
        EXPECT_EQ(added.rawStrip0, expected.rawStrip0);
        EXPECT_EQ(added.rows, expected.rows);
        EXPECT_EQ(added.colours, expected.colours) << "the page looks the same";
      }
      EXPECT_EQ(Listing(directory).size(), 2 * (&page - pages.data() + 1))
          << "no temporary is left: " << Joined(Listing(directory));
    }
  });
}

// ---- The lock ------------------------------------------------------------------

// True when another open file can take the file's exclusive lock now.
bool LockIsFree(const std::string &name) {
  const int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) {
    return true;
  }
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// An added raw page holds the file's lock from its begin to its end; between
// pages, after an abort and after a failed write, nobody holds it.
TEST_F(Integrity, LockIsHeldForTheWholePageOnly) {
  OnFreshThread([&] {
    const std::string name = Path("batch.tif");
    ASSERT_EQ(WritePage(kUncompressed, name, true, 1, 0), IMG_OK);
    EXPECT_TRUE(LockIsFree(name)) << "after a saved page";
    const std::vector<uint8_t> pixels = WriterPage(2, 0, kRaw.width, kRaw.height);
    for (const char *ending : {"end", "abort", "failed write"}) {
      SCOPED_TRACE(ending);
      FileRawHandle handle = 0;
      ASSERT_EQ(FileRawBegin(&handle, name.c_str(), 1, 1, 1, kRaw.width, kRaw.height, 8, nullptr, 0,
                             0, 0, 1, 0),
                IMG_OK);
      EXPECT_FALSE(LockIsFree(name)) << "after the begin";
      ASSERT_EQ(FileRawWrite(handle, pixels.data(), 1000), IMG_OK);
      EXPECT_FALSE(LockIsFree(name)) << "between the writes";
      if (std::string(ending) == "end") {
        ASSERT_EQ(FileRawWrite(handle, pixels.data() + 1000, int32_t(pixels.size() - 1000)),
                  IMG_OK);
        EXPECT_EQ(FileRawEnd(handle), IMG_OK);
      } else if (std::string(ending) == "abort") {
        EXPECT_EQ(FileRawAbort(handle), IMG_OK);
      } else {
        ImagingFailCall("FileWrite", 1, IMG_ERR_INJECTED);
        EXPECT_EQ(FileRawWrite(handle, pixels.data() + 1000, int32_t(pixels.size() - 1000)),
                  IMG_ERR_WRITE_FAILED);
        ImagingClearFaults();
        EXPECT_TRUE(LockIsFree(name)) << "once the page is given up";
        FileRawEnd(handle);
      }
      EXPECT_TRUE(LockIsFree(name)) << "after the page";
    }
    ExpectPages(kUncompressed, name, {{1, 0}, {2, 0}});
  });
}

// While someone else holds the lock, a page waits; what that other writer
// adds meanwhile comes before it, although the waiting thread added the
// page before it.
TEST_F(Integrity, PageWaitsForTheLockAndGoesAfterWhatTheHolderAdded) {
  for (const PageKind &kind : {kUncompressed, kRaw}) {
    SCOPED_TRACE(kind.name);
    const std::string name = Path(std::string(kind.name) + ".tif");
    std::atomic<int> stage{0};
    std::atomic<bool> returned{false};
    int32_t result = 0;
    std::thread writer([&] {
      result = WritePage(kind, name, true, 1, 0);
      stage = 1;
      while (stage != 2) {
        std::this_thread::yield();
      }
      result = result == IMG_OK ? WritePage(kind, name, true, 2, 0) : result;
      returned = true;
    });
    while (stage != 1) {
      std::this_thread::yield();
    }
    const int fd = open(name.c_str(), O_RDONLY);
    const bool locked = fd >= 0 && flock(fd, LOCK_EX) == 0;
    stage = 2;
    if (locked) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(returned) << "the page did not wait for the lock";
      WritePlainPage(name, "a", 9, 0);
      flock(fd, LOCK_UN);
    }
    if (fd >= 0) {
      close(fd);
    }
    writer.join();
    ASSERT_TRUE(locked) << "cannot lock " << name;
    EXPECT_EQ(result, IMG_OK) << LastErrorText();
    ExpectPages(kUncompressed, name, {{1, 0}, {9, 0}, {2, 0}});
  }
}

// ---- Threads and descriptors ---------------------------------------------------

// Three threads add 200 pages each to one file at once: every page is there
// once, whole, each thread's in its order.
TEST_F(Integrity, ThreadsAddingToOneFileKeepEveryPage) {
  constexpr int kPages = 200;
  const std::string name = Path("batch.tif");
  const PageKind *kinds[] = {&kUncompressed, &kUncompressed, &kRaw};
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int w = 0; w < 3; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kPages; ++i) {
        if (WritePage(*kinds[w], name, true, w + 1, i) != IMG_OK) {
          ++failures;
          ADD_FAILURE() << "writer " << w + 1 << " page " << i << ": " << LastErrorText();
          return;
        }
      }
    });
  }
  for (std::thread &t : threads) {
    t.join();
  }
  EXPECT_EQ(failures, 0);
  std::string why;
  const std::optional<std::vector<Page>> pages = PagesOf(kUncompressed, name, &why);
  ASSERT_TRUE(pages.has_value()) << why;
  EXPECT_EQ(pages->size(), size_t(3 * kPages));
  std::vector<std::vector<int>> byWriter(3);
  for (const Page &page : *pages) {
    ASSERT_TRUE(page.first >= 1 && page.first <= 3) << page.first;
    byWriter[size_t(page.first - 1)].push_back(page.second);
  }
  for (size_t w = 0; w < 3; ++w) {
    std::vector<int> expected(kPages);
    for (int i = 0; i < kPages; ++i) {
      expected[size_t(i)] = i;
    }
    EXPECT_EQ(byWriter[w], expected) << "writer " << w + 1;
  }
}

// One thread adds a page to each of 200 files in turn with few descriptors
// to spare: what the library keeps open of them does not use them up.
TEST_F(Integrity, AddingToManyFilesDoesNotUseUpDescriptors) {
  OnFreshThread([&] {
    int highest = 0;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    struct rlimit saved {};
    getrlimit(RLIMIT_NOFILE, &saved);
    struct rlimit limit = saved;
    limit.rlim_cur = rlim_t(highest + 1 + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    for (int i = 0; i < 200; ++i) {
      const std::string name = Path("file" + std::to_string(i) + ".tif");
      const int32_t result = WritePage(i % 2 ? kRaw : kUncompressed, name, true, 1, i);
      if (result != IMG_OK) {
        ADD_FAILURE() << "file " << i << ": " << ImagingResultName(result) << ", "
                      << LastErrorText();
        break;
      }
    }
    setrlimit(RLIMIT_NOFILE, &saved);
  });
}

// ---- Temporaries ---------------------------------------------------------------

// A raw page of a new file is written under ".<name>.<process>.<n>.part" in
// the same folder: the name does not show it (absent, or its earlier page
// unchanged) until its end renames it into place. Two pages of one name at
// once use two temporaries and leave the page that ended last; an aborted
// page leaves nothing.
TEST_F(Integrity, NewRawPageIsWrittenUnderATemporaryName) {
  OnFreshThread([&] {
    const std::string name = Path("new.tif");
    const std::regex temporary(R"(^\.new\.tif\.(\d+)\.(\d+)\.part$)");
    const std::vector<uint8_t> pixels = WriterPage(2, 0, kRaw.width, kRaw.height);
    for (const bool replacing : {false, true}) {
      SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
      fs::remove(name);
      if (replacing) {
        ASSERT_EQ(WritePage(kRaw, name, false, 1, 0), IMG_OK);
      }
      const std::string before = DigestOf(name);
      FileRawHandle handles[2] = {0, 0};
      for (int h = 0; h < 2; ++h) {
        ASSERT_EQ(FileRawBegin(&handles[h], name.c_str(), 1, 1, 1, kRaw.width, kRaw.height, 8,
                               nullptr, 0, 0, 0, 0, 0),
                  IMG_OK);
        const std::vector<uint8_t> page = WriterPage(2 + h, 0, kRaw.width, kRaw.height);
        ASSERT_EQ(FileRawWrite(handles[h], page.data(), int32_t(page.size() / 2)), IMG_OK);
      }
      std::set<std::string> counters;
      for (const std::string &leaf : Listing(directory)) {
        std::smatch match;
        if (leaf == "new.tif") {
          continue;
        }
        ASSERT_TRUE(std::regex_match(leaf, match, temporary)) << "unexpected " << leaf;
        EXPECT_EQ(match[1].str(), std::to_string(getpid())) << leaf;
        counters.insert(match[2].str());
      }
      EXPECT_EQ(counters.size(), 2u) << "one temporary for each page";
      EXPECT_EQ(DigestOf(name), before) << "the name shows nothing of the pages yet";
      for (int h = 0; h < 2; ++h) {
        const std::vector<uint8_t> page = WriterPage(2 + h, 0, kRaw.width, kRaw.height);
        ASSERT_EQ(FileRawWrite(handles[h], page.data() + page.size() / 2,
                               int32_t(page.size() - page.size() / 2)),
                  IMG_OK);
        ASSERT_EQ(FileRawEnd(handles[h]), IMG_OK);
        ExpectPages(kRaw, name, {{2 + h, 0}});
      }
      EXPECT_EQ(Joined(Listing(directory)), "new.tif");

      const std::string ended = DigestOf(name);
      FileRawHandle handle = 0;
      ASSERT_EQ(FileRawBegin(&handle, name.c_str(), 1, 1, 1, kRaw.width, kRaw.height, 8, nullptr, 0,
                             0, 0, 0, 0),
                IMG_OK);
      ASSERT_EQ(FileRawWrite(handle, pixels.data(), 5000), IMG_OK);
      EXPECT_EQ(FileRawAbort(handle), IMG_OK);
      EXPECT_EQ(DigestOf(name), ended);
      EXPECT_EQ(Joined(Listing(directory)), "new.tif");
    }
  });
}

} // namespace
} // namespace imaging_test
