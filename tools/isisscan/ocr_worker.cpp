// isisscan as a text recognition worker: a process of its own with
// Tesseract's engines started once, that recognises the pages sent on its
// socket one at a time and answers each. One page at a time in a process
// of one thread keeps Tesseract as fast as on its own: threads that share
// one address space all pay for the copy-on-write faults and the mappings
// that each page's working memory makes and drops.
#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "ocr_protocol.h"
#include "page_ocr.h"

namespace isisscan {

namespace {

// Below this confidence of Tesseract's orientation detection a page is left
// as it is: a page with little text gives a guess.
constexpr float kTurnConfidence = 2.0f;

// Text Tesseract allocated, taken into a string.
std::string Taken(char *text) {
  std::string taken = text != nullptr ? text : "";
  delete[] text;
  return taken;
}

// The OpenMP teams that a Tesseract built with OpenMP starts inside a page
// would only compete with the other workers' pages. With no level of
// parallel regions active each runs on the worker's one thread. The
// runtime is the one Tesseract brought in, found at run time.
void OneOpenMpThread() {
  using SetLevels = void (*)(int);
  void *const found = dlsym(RTLD_DEFAULT, "omp_set_max_active_levels");
  if (found != nullptr) {
    reinterpret_cast<SetLevels>(found)(0);
  }
}

// The page turned clockwise by 90, 180 or 270 degrees, as PageCopy turns.
void TurnGrey(OcrPage &page, int degrees) {
  const bool swap = degrees != 180;
  const int32_t width = swap ? page.height : page.width;
  const int32_t height = swap ? page.width : page.height;
  std::vector<uint8_t> turned(page.grey.size());
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t fromX = degrees == 90    ? y
                            : degrees == 180 ? page.width - 1 - x
                                             : page.width - 1 - y;
      const int32_t fromY = degrees == 90    ? page.height - 1 - x
                            : degrees == 180 ? page.height - 1 - y
                                             : x;
      turned[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          page.grey[static_cast<size_t>(fromY) * static_cast<size_t>(page.width) +
                    static_cast<size_t>(fromX)];
    }
  }
  page.grey.swap(turned);
  page.width = width;
  page.height = height;
}

class Engines {
public:
  std::string Start(const std::string &languages, bool autoRotate) {
    if (!languages.empty()) {
      recognise_ = std::make_unique<tesseract::TessBaseAPI>();
      if (recognise_->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        return "Tesseract has no language data for '" + languages +
               "' (a tesseract-ocr-LANG package)";
      }
      recognise_->SetPageSegMode(tesseract::PSM_AUTO);
    }
    if (autoRotate) {
      orient_ = std::make_unique<tesseract::TessBaseAPI>();
      if (orient_->Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
        return "Tesseract has no orientation data (the tesseract-ocr-osd package)";
      }
      orient_->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    }
    return "";
  }

  OcrAnswer Recognise(OcrPage &page) {
    OcrAnswer answer;
    const int resolution = page.resolution > 0 ? page.resolution : 300;
    if (orient_ != nullptr) {
      answer.turned = Upright(page, resolution);
      if (answer.turned != 0) {
        TurnGrey(page, answer.turned);
      }
    }
    if (recognise_ != nullptr) {
      answer.problem = Words(page, resolution, answer);
    }
    return answer;
  }

private:
  // The clockwise turn, in degrees, that sets the page upright; 0 when
  // the detection is unsure.
  int Upright(const OcrPage &page, int resolution) {
    orient_->SetImage(page.grey.data(), page.width, page.height, 1, page.width);
    orient_->SetSourceResolution(resolution);
    int degrees = 0;
    float confidence = 0;
    const char *script = nullptr;
    float scriptConfidence = 0;
    const bool found =
        orient_->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    orient_->Clear();
    // Tesseract says how far the page is turned clockwise.
    return found && confidence >= kTurnConfidence ? (360 - degrees) % 360 : 0;
  }

  std::string Words(const OcrPage &page, int resolution, OcrAnswer &answer) {
    recognise_->SetImage(page.grey.data(), page.width, page.height, 1, page.width);
    recognise_->SetSourceResolution(resolution);
    if (recognise_->Recognize(nullptr) != 0) {
      recognise_->Clear();
      return "Tesseract could not recognise the page";
    }
    std::unique_ptr<tesseract::ResultIterator> words(recognise_->GetIterator());
    if (words != nullptr && !words->Empty(tesseract::RIL_WORD)) {
      do {
        PageWord word;
        word.text = Taken(words->GetUTF8Text(tesseract::RIL_WORD));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!word.text.empty() &&
            words->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
          word.left = left;
          word.top = top;
          word.right = right;
          word.bottom = bottom;
          word.lineEnd = words->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD);
          answer.words.words.push_back(std::move(word));
        }
      } while (words->Next(tesseract::RIL_WORD));
    }
    words.reset();
    answer.text = Taken(recognise_->GetUTF8Text());
    answer.hocr = Taken(recognise_->GetHOCRText(page.number - 1));
    recognise_->Clear();
    return "";
  }

  std::unique_ptr<tesseract::TessBaseAPI> recognise_;
  std::unique_ptr<tesseract::TessBaseAPI> orient_;
};

// Tesseract's notes go nowhere: isisscan's output is its own. The setting
// is global, so it is made before any engine starts.
void QuietTesseract() {
  tesseract::TessBaseAPI api;
  api.SetVariable("debug_file", "/dev/null");
}

} // namespace

int RunOcrWorker(int argc, char **argv) {
  struct stat socketFacts {};
  if (argc != 4 || fstat(kOcrWorkerSocket, &socketFacts) != 0 || !S_ISSOCK(socketFacts.st_mode)) {
    std::fprintf(stderr, "isisscan: %s is for isisscan's own use\n", kOcrWorkerArgument);
    return 2;
  }
  prctl(PR_SET_NAME, "isisscan-ocr"); // not "exe", in ps and top
  QuietTesseract();
  OneOpenMpThread();
  Engines engines;
  OcrHello hello;
  hello.version = tesseract::TessBaseAPI::Version();
  hello.problem = engines.Start(argv[2], std::strcmp(argv[3], "1") == 0);
  if (!SendMessage(kOcrWorkerSocket, OcrMessage::Hello, EncodeHello(hello)).empty() ||
      !hello.problem.empty()) {
    return 1;
  }
  std::vector<uint8_t> payload;
  for (;;) {
    const std::string received =
        ReceiveMessage(kOcrWorkerSocket, OcrMessage::Page, kOcrPageLimit, payload);
    if (received == kOcrSocketClosed) {
      return 0; // isisscan has no more pages
    }
    OcrPage page;
    if (!received.empty() || !ParsePage(payload, page)) {
      std::fprintf(stderr, "isisscan: the text recognition worker got no page it can read\n");
      return 1;
    }
    const OcrAnswer answer = engines.Recognise(page);
    if (!SendMessage(kOcrWorkerSocket, OcrMessage::Answer, EncodeAnswer(answer)).empty()) {
      return 1;
    }
  }
}

} // namespace isisscan
