// Text recognition of pages through Tesseract, on worker threads: each page
// handed over is copied out of its bitmap and recognised on a thread of its
// own while the scan goes on; the results come back in page order. A
// thread takes an idle engine, or starts one (loading the language data
// takes a while), and gives it back when its page is done.
#ifndef ISISSCAN_PAGE_OCR_H
#define ISISSCAN_PAGE_OCR_H

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "page_raster.h"
#include "page_writers.h"

namespace isisscan {

struct OcrSettings {
  std::string languages; // "eng", "eng+deu"; "" recognises no text
  bool autoRotate = false;
};

// A page as recognition leaves it.
struct RecognisedPage {
  std::unique_ptr<PageCopy> page; // turned upright with autoRotate
  int32_t number = 0;             // the page's number in the batch, from 1
  std::string file;               // where it is to be written
  int turned = 0;                 // degrees clockwise it was turned
  PageText words;
  std::string text; // plain text, lines and paragraphs
  std::string hocr; // an hOCR document of the page
  std::string problem;
};

class OcrWorkers {
public:
  // Up to threads pages are recognised at once.
  OcrWorkers(const OcrSettings &settings, int threads);
  ~OcrWorkers(); // waits for the pages under way
  OcrWorkers(const OcrWorkers &) = delete;
  OcrWorkers &operator=(const OcrWorkers &) = delete;

  // Starts recognising the page. With as many pages under way as threads,
  // waits for the first of them first; the pages that are done (in order)
  // are put into done.
  void Submit(std::unique_ptr<PageCopy> page, int32_t number, const std::string &file,
              std::vector<RecognisedPage> &done);
  // The pages recognised so far in order, without waiting; with wait, every
  // page under way.
  void Collect(bool wait, std::vector<RecognisedPage> &done);

private:
  class Engine;
  RecognisedPage Recognise(RecognisedPage page);
  std::unique_ptr<Engine> TakeEngine();
  void GiveBack(std::unique_ptr<Engine> engine);

  OcrSettings settings_;
  size_t threads_;
  std::deque<std::future<RecognisedPage>> underWay_;
  std::mutex idleLock_;
  std::vector<std::unique_ptr<Engine>> idle_;
};

} // namespace isisscan

#endif
