// Page messages out of order, as a toolkit or driver might send them: a page
// is ended once, data and ends outside a page change nothing, and a page that
// is restarted or closed while open is given up, never written. Checked on
// the files of a batch: one directory per page that ended whole, each the
// page as sent, and a file given up left exactly as it was before the page.
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "element_harness.h"
#include "imaging_promise.h"

namespace element_test {
namespace {

enum PageKind { GREY, PACKBITS };

struct SequenceCase {
  const char *name;
  PageKind kind;
  bool oneFile;
  // S start, D the page's data, H half of it, E end, C close.
  const char *script;
  int32_t directories; // in the file afterwards; 0: no file
  int32_t completed;   // pages ended whole
  int32_t rawHandle;   // the file library's next raw handle, -1 to leave it
};

const SequenceCase kSequences[] = {
    {"EndBeforeAnyPage", GREY, true, "ESDE", 1, 1, -1},
    {"DataBeforeAnyPage", GREY, true, "DSDE", 1, 1, -1},
    {"EndTwice", GREY, true, "SDEESDEE", 2, 2, -1},
    {"DataAfterTheEnd", GREY, true, "SDEDSDE", 2, 2, -1},
    {"RestartedPageIsNotWritten", GREY, true, "SHSDE", 1, 1, -1},
    {"ClosedOpenPageIsNotWritten", GREY, true, "SDESHC", 1, 1, -1},
    {"RawEndTwice", PACKBITS, true, "SDEESDEE", 2, 2, -1},
    {"RawRestartedLeavesTheFileAsItWas", PACKBITS, true, "SDESHSDE", 2, 2, -1},
    {"RawClosedLeavesTheFileAsItWas", PACKBITS, true, "SDESHC", 1, 1, -1},
    {"RawNumberedRestartedIsRemoved", PACKBITS, false, "SHC", 0, 0, -1},
    {"RawHandleZeroIsAnOpenOutput", PACKBITS, true, "SDESDE", 2, 2, 0},
    {"RawHandleZeroGivenUp", PACKBITS, false, "SHC", 0, 0, 0},
};

class ElementPageSequence : public ElementTest, public testing::WithParamInterface<SequenceCase> {
protected:
  static constexpr int32_t kWidth = 24, kHeight = 6;

  PageTags Tags() const {
    PageTags tags;
    tags.width = kWidth;
    tags.height = kHeight;
    tags.compression = GetParam().kind == PACKBITS ? 32773 : 1;
    return tags;
  }
  // Rows of the page as sent; PackBits pages as literal runs, one a row.
  std::vector<uint8_t> Sent() const {
    const std::vector<uint8_t> pixels = Pattern(size_t(kWidth) * kHeight, 31);
    if (GetParam().kind == GREY) {
      return pixels;
    }
    std::vector<uint8_t> packed;
    for (int32_t y = 0; y < kHeight; ++y) {
      packed.push_back(uint8_t(kWidth - 1));
      packed.insert(packed.end(), pixels.begin() + y * kWidth, pixels.begin() + (y + 1) * kWidth);
    }
    return packed;
  }
  std::vector<uint8_t> FileBytes() const {
    std::ifstream in(fileName, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_P(ElementPageSequence, OnlyWholePagesAreWritten) {
  const SequenceCase &c = GetParam();
  if (c.kind == PACKBITS && std::strchr(c.script, 'H') != nullptr) {
    SKIP_UNLESS_RAW_PAGES_ROLL_BACK(); // the half page is given up part way into its file
  }
  fileName = TempFile("sequence.tif");
  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  context->page.outputFileName = fileName.data();
  context->page.singleFile = c.oneFile ? 1 : 0;
  if (c.rawHandle >= 0) {
    ImagingNextRawHandle(FileRawHandle(c.rawHandle));
  }
  const PageTags tags = Tags();
  const std::vector<uint8_t> data = Sent();
  const std::vector<uint8_t> half(data.begin(), data.begin() + ptrdiff_t(data.size() / 2));
  std::vector<uint8_t> beforeOpenPage; // the file when the last page began
  for (const char *step = c.script; *step != '\0'; ++step) {
    switch (*step) {
    case 'S':
      beforeOpenPage = FileBytes();
      EXPECT_EQ(Start(tags), 0);
      break;
    case 'D':
      EXPECT_EQ(Feed(data, 40), 0);
      break;
    case 'H':
      EXPECT_EQ(Feed(half, 40), 0);
      break;
    case 'E':
      EXPECT_EQ(End(), 0);
      FreeTarget(); // as the batch does after each page
      break;
    case 'C':
      EXPECT_EQ(Send(MSG_CLOSE_ELEMENT), 0);
      break;
    }
  }
  Send(MSG_CLOSE_ELEMENT);
  EXPECT_EQ(context->page.pageStatus, 1) << "nothing here is a failure of a page";
  EXPECT_EQ(context->page.pagesCompleted, c.completed);
  if (c.directories == 0) {
    EXPECT_FALSE(std::filesystem::exists(fileName)) << "a page given up leaves no file";
    return;
  }
  const char last = c.script[std::char_traits<char>::length(c.script) - 1];
  if (last == 'C') {
    EXPECT_EQ(FileBytes(), beforeOpenPage) << "the file is exactly as before the page";
  }
  TIFF *tif = TIFFOpen(fileName.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  EXPECT_EQ(TIFFNumberOfDirectories(tif), tdir_t(c.directories));
  const std::vector<uint8_t> pixels = Pattern(size_t(kWidth) * kHeight, 31);
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
  do {
    for (int32_t y = 0; y < kHeight; ++y) {
      ASSERT_EQ(TIFFReadScanline(tif, row.data(), uint32_t(y), 0), 1);
      for (int32_t x = 0; x < kWidth; ++x) {
        // Grey pages are saved as the bitmap shows them (inverted once, as
        // min-is-black); PackBits pages carry the scanner's bytes.
        const uint8_t sent = pixels[size_t(y) * kWidth + size_t(x)];
        const uint8_t expected = c.kind == GREY ? uint8_t(255 - sent) : sent;
        ASSERT_EQ(row[size_t(x)], expected) << "pixel " << x << "," << y;
      }
    }
  } while (TIFFReadDirectory(tif) == 1);
  TIFFClose(tif);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ElementPageSequence, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<SequenceCase> &info) {
                           return info.param.name;
                         });

} // namespace
} // namespace element_test
