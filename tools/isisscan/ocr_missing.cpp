// A build without Tesseract (the Win32 one) refuses --ocr and --auto-rotate
// before it scans; these answer in case recognition is asked for all the
// same.
#include "page_ocr.h"

#include <cstdio>
#include <utility>

namespace isisscan {

struct OcrWorkers::Worker {};

OcrWorkers::OcrWorkers(const OcrSettings &settings, int workers, std::string program)
    : settings_(settings), program_(std::move(program)),
      workers_(workers > 0 ? static_cast<size_t>(workers) : 1) {}

OcrWorkers::~OcrWorkers() = default;

void OcrWorkers::Submit(std::unique_ptr<PageCopy> page, int32_t number, const std::string &file,
                        std::vector<RecognisedPage> &done) {
  RecognisedPage work;
  work.page = std::move(page);
  work.number = number;
  work.file = file;
  work.problem = "text recognition is not available in this build";
  done.push_back(std::move(work));
}

bool OcrWorkers::Collect(bool, std::vector<RecognisedPage> &) { return false; }

void OcrWorkers::Ending() {}

int RunOcrWorker(int, char **) {
  std::fprintf(stderr, "isisscan: text recognition is not available in this build\n");
  return 2;
}

} // namespace isisscan
