// A build without Tesseract (the Win32 one) refuses --ocr and --auto-rotate
// before it scans; these answer in case recognition is asked for all the
// same.
#include "page_ocr.h"

namespace isisscan {

class OcrWorkers::Engine {};

OcrWorkers::OcrWorkers(const OcrSettings &settings, int threads)
    : settings_(settings), threads_(threads > 0 ? static_cast<size_t>(threads) : 1) {}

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

void OcrWorkers::Collect(bool, std::vector<RecognisedPage> &) {}

} // namespace isisscan
