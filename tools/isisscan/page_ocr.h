// Text recognition of pages through Tesseract, in worker processes: each
// page handed over is copied out of its bitmap and sent, as grey, to a
// worker of its own while the scan goes on; the results come back in page
// order. The workers are isisscan itself started with kOcrWorkerArgument;
// each starts its engines once (loading the language data takes a while)
// and recognises one page at a time. A worker that ends or answers what
// cannot be read leaves its page unrecognised, never lost.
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
  // Why recognition cannot be done at all (no language data): the page is
  // not written.
  std::string problem;
  // Why this page was not recognised (its worker ended): it is written as
  // it came, without text.
  std::string unrecognised;
};

class OcrWorkers {
public:
  // Up to workers pages are recognised at once, each in a process running
  // program (the path of isisscan's own executable unless given).
  OcrWorkers(const OcrSettings &settings, int workers, std::string program = "");
  ~OcrWorkers(); // waits for the pages under way, then ends the workers
  OcrWorkers(const OcrWorkers &) = delete;
  OcrWorkers &operator=(const OcrWorkers &) = delete;

  // Starts recognising the page. With as many pages under way as workers,
  // waits for the first of them first; the pages that are done (in order)
  // are put into done.
  void Submit(std::unique_ptr<PageCopy> page, int32_t number, const std::string &file,
              std::vector<RecognisedPage> &done);
  // The pages recognised so far in order; with wait, after waiting for the
  // first page under way when it is not done yet. True while pages are
  // still under way.
  bool Collect(bool wait, std::vector<RecognisedPage> &done);
  // No more pages come: each worker ends as soon as its page is done.
  void Ending();

private:
  struct Worker;
  RecognisedPage Recognise(RecognisedPage page);
  // The page to a worker and its answer back.
  RecognisedPage Exchange(RecognisedPage page);
  // An idle worker, else a new one (nullptr and why when it cannot start).
  std::unique_ptr<Worker> TakeWorker(std::string &problem);
  void GiveBack(std::unique_ptr<Worker> worker);

  OcrSettings settings_;
  std::string program_;
  size_t workers_;
  std::deque<std::future<RecognisedPage>> underWay_;
  std::mutex idleLock_;
  std::vector<std::unique_ptr<Worker>> idle_;
  std::string version_; // Tesseract's, once a worker said it
  bool ending_ = false; // Ending() was called
  size_t waiting_ = 0;  // pages submitted that have no worker yet
};

// The first argument that starts isisscan as a worker, for isisscan's own
// use.
inline constexpr char kOcrWorkerArgument[] = "--text-recognition-worker";

// isisscan started with kOcrWorkerArgument: recognises the pages sent on
// its socket until it is closed. The exit status.
int RunOcrWorker(int argc, char **argv);

} // namespace isisscan

#endif
