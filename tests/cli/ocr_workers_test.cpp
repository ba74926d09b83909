// isisscan's side of text recognition in worker processes, against a fake
// worker that answers well or badly: every page comes back, in order and
// with its pixels, whatever its worker did; a worker that ends or answers
// what cannot be read leaves that page unrecognised and the next pages go
// to a new worker.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "page_ocr.h"

namespace {

using isisscan::OcrWorkers;
using isisscan::RecognisedPage;

// A grey page of width by height pixels.
std::unique_ptr<isisscan::PageCopy> GreyPage(int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height), 200);
  ToolkitBitmap bitmap{};
  bitmap.flags = TOOLKIT_BITMAP_OWNS_STORAGE;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.bitsPerPixel = 8;
  bitmap.stride = width;
  bitmap.xResolution = 300;
  bitmap.yResolution = 300;
  bitmap.data = pixels.data();
  isisscan::Raster raster;
  EXPECT_EQ(RasterOf(bitmap, raster), "");
  return std::make_unique<isisscan::PageCopy>(raster);
}

// The pages 1 to pages recognised by the fake worker in mode, two workers
// at a time.
std::vector<RecognisedPage> Recognise(const std::string &mode, int pages,
                                      const std::string &program = FAKE_OCR_WORKER_PATH) {
  setenv("FAKE_OCR_WORKER", mode.c_str(), 1);
  std::vector<RecognisedPage> done;
  {
    OcrWorkers workers({"eng", false}, 2, program);
    for (int number = 1; number <= pages; ++number) {
      workers.Submit(GreyPage(40, 30), number, "p" + std::to_string(number), done);
    }
    while (workers.Collect(true, done)) {
    }
  }
  EXPECT_EQ(done.size(), static_cast<size_t>(pages));
  for (size_t k = 0; k < done.size(); ++k) {
    EXPECT_EQ(done[k].number, static_cast<int32_t>(k + 1));
    EXPECT_EQ(done[k].file, "p" + std::to_string(k + 1));
    EXPECT_NE(done[k].page, nullptr);
  }
  return done;
}

void ExpectRecognised(const RecognisedPage &page) {
  EXPECT_EQ(page.problem, "") << page.number;
  EXPECT_EQ(page.unrecognised, "") << page.number;
  ASSERT_EQ(page.words.words.size(), 1u) << page.number;
  EXPECT_EQ(page.words.words[0].text, "page" + std::to_string(page.number));
  EXPECT_EQ(page.text, "page" + std::to_string(page.number) + "\n");
  EXPECT_NE(page.hocr.find("<meta name=\"ocr-system\" content=\"tesseract fake\"/>"),
            std::string::npos)
      << page.hocr;
  EXPECT_NE(page.hocr.find("<div class='ocr_page'>page"), std::string::npos) << page.hocr;
}

TEST(OcrWorkersTest, PagesComeBackInOrderWithTheirText) {
  for (const RecognisedPage &page : Recognise("good", 7)) {
    ExpectRecognised(page);
    EXPECT_EQ(page.turned, 0);
    EXPECT_EQ(page.page->width(), 40);
  }
}

// A turned page comes back turned, its boxes checked against the turned
// page's size.
TEST(OcrWorkersTest, TurnedPageIsTurnedHere) {
  const std::vector<RecognisedPage> done = Recognise("turn90:2", 3);
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[1].unrecognised, "");
  EXPECT_EQ(done[1].turned, 90);
  EXPECT_EQ(done[1].page->width(), 30);
  EXPECT_EQ(done[1].page->height(), 40);
  ASSERT_EQ(done[1].words.words.size(), 1u);
  EXPECT_EQ(done[1].words.words[0].right, 30);
  EXPECT_EQ(done[0].page->width(), 40);
}

struct FaultCase {
  const char *fault;
  const char *said; // in the page's unrecognised
};

class WorkerFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Page 3's worker fails; the page is kept, untouched and without text, and
// the pages after it are recognised by other workers.
TEST_P(WorkerFaultTest, OnlyThatPageIsUnrecognised) {
  const FaultCase &c = GetParam();
  const std::vector<RecognisedPage> done = Recognise(std::string(c.fault) + ":3", 6);
  ASSERT_EQ(done.size(), 6u);
  for (const RecognisedPage &page : done) {
    if (page.number != 3) {
      ExpectRecognised(page);
      continue;
    }
    EXPECT_EQ(page.problem, "");
    EXPECT_NE(page.unrecognised.find("the text recognition worker failed"), std::string::npos)
        << page.unrecognised;
    EXPECT_NE(page.unrecognised.find(c.said), std::string::npos) << page.unrecognised;
    EXPECT_TRUE(page.words.words.empty());
    EXPECT_EQ(page.text, "");
    EXPECT_EQ(page.turned, 0);
    EXPECT_EQ(page.page->width(), 40);
    // The hOCR file of a page without text has the page and no words.
    EXPECT_NE(page.hocr.find("<div class='ocr_page' id='page_3' title='image \"unknown\"; "
                             "bbox 0 0 40 30; ppageno 2'>"),
              std::string::npos)
        << page.hocr;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WorkerFaultTest,
    ::testing::Values(FaultCase{"kill", "killed by signal 9"},
                      FaultCase{"exit", "ended with status 7"},
                      FaultCase{"short", "the message ended early"},
                      FaultCase{"magic", "not the one expected"},
                      FaultCase{"kind", "not the one expected"}, FaultCase{"huge", "longer than"},
                      FaultCase{"box", "cannot be read"}, FaultCase{"turn", "cannot be read"},
                      FaultCase{"string", "cannot be read"}, FaultCase{"extra", "cannot be read"}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.fault); });

// A worker that cannot start its engines fails every page: the run is to
// stop. One that ends before saying so, or a program that does not start,
// leaves the pages unrecognised.
TEST(OcrWorkersTest, WorkersThatDoNotStart) {
  for (const RecognisedPage &page : Recognise("no-data", 2)) {
    EXPECT_EQ(page.problem, "no language data here");
  }
  for (const RecognisedPage &page : Recognise("quit", 2)) {
    EXPECT_EQ(page.problem, "");
    EXPECT_NE(page.unrecognised.find("ended with status 3"), std::string::npos)
        << page.unrecognised;
  }
  for (const RecognisedPage &page : Recognise("good", 2, "/nonexistent/isisscan")) {
    EXPECT_NE(page.unrecognised.find("cannot start the text recognition worker"), std::string::npos)
        << page.unrecognised;
  }
}

} // namespace
