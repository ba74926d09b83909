#include "page_ocr.h"

#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <utility>

namespace isisscan {

namespace {

// Below this confidence of Tesseract's orientation detection a page is left
// as it is: a page with little text gives a guess.
constexpr float kTurnConfidence = 2.0f;

// The hOCR document around Tesseract's page markup.
std::string HocrDocument(const std::string &page) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
         "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n"
         "<head>\n<title></title>\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>\n"
         "<meta name=\"ocr-system\" content=\"tesseract " +
         std::string(tesseract::TessBaseAPI::Version()) +
         "\"/>\n<meta name=\"ocr-capabilities\" content=\"ocr_page ocr_carea ocr_par "
         "ocr_line ocrx_word ocrp_wconf\"/>\n</head>\n<body>\n" +
         page + "</body>\n</html>\n";
}

// Text Tesseract allocated, taken into a string.
std::string Taken(char *text) {
  std::string taken = text != nullptr ? text : "";
  delete[] text;
  return taken;
}

// Each page has a thread of its own; the OpenMP teams that a Tesseract
// built with OpenMP starts inside a page would only compete with the other
// pages' (a 4-page batch took four times as long). On the calling thread no
// level of parallel regions is active, so each runs on that thread alone.
// The runtime is the one Tesseract brought in, found at run time.
void OneOpenMpThread() {
  using SetLevels = void (*)(int);
  static void *const found = dlsym(RTLD_DEFAULT, "omp_set_max_active_levels");
  if (found != nullptr) {
    reinterpret_cast<SetLevels>(found)(0);
  }
}

} // namespace

// Tesseract's engines for one thread at a time: recognition in the
// languages asked for, orientation detection when pages are turned.
class OcrWorkers::Engine {
public:
  std::string Start(const OcrSettings &settings) {
    if (!settings.languages.empty()) {
      recognise_ = std::make_unique<tesseract::TessBaseAPI>();
      if (recognise_->Init(nullptr, settings.languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        return "Tesseract has no language data for '" + settings.languages +
               "' (a tesseract-ocr-LANG package)";
      }
      recognise_->SetPageSegMode(tesseract::PSM_AUTO);
    }
    if (settings.autoRotate) {
      orient_ = std::make_unique<tesseract::TessBaseAPI>();
      if (orient_->Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
        return "Tesseract has no orientation data (the tesseract-ocr-osd package)";
      }
      orient_->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    }
    return "";
  }

  // The clockwise turn, in degrees, that sets the page upright; 0 when
  // the detection is unsure.
  int Upright(const std::vector<uint8_t> &grey, const PageCopy &page) {
    orient_->SetImage(grey.data(), page.width(), page.height(), 1, page.width());
    orient_->SetSourceResolution(page.xResolution() > 0 ? page.xResolution() : 300);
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

  std::string Recognise(const std::vector<uint8_t> &grey, RecognisedPage &out) {
    const PageCopy &page = *out.page;
    recognise_->SetImage(grey.data(), page.width(), page.height(), 1, page.width());
    recognise_->SetSourceResolution(page.xResolution() > 0 ? page.xResolution() : 300);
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
          out.words.words.push_back(std::move(word));
        }
      } while (words->Next(tesseract::RIL_WORD));
    }
    words.reset();
    out.text = Taken(recognise_->GetUTF8Text());
    out.hocr = HocrDocument(Taken(recognise_->GetHOCRText(out.number - 1)));
    recognise_->Clear();
    return "";
  }

  bool recognises() const { return recognise_ != nullptr; }
  bool orients() const { return orient_ != nullptr; }

private:
  std::unique_ptr<tesseract::TessBaseAPI> recognise_;
  std::unique_ptr<tesseract::TessBaseAPI> orient_;
};

OcrWorkers::OcrWorkers(const OcrSettings &settings, int threads)
    : settings_(settings), threads_(threads > 0 ? static_cast<size_t>(threads) : 1) {
  // Tesseract's notes go nowhere: isisscan's output is its own. The setting
  // is global, so it is made here, before any engine runs.
  tesseract::TessBaseAPI api;
  api.SetVariable("debug_file", "/dev/null");
}

OcrWorkers::~OcrWorkers() {
  for (auto &page : underWay_) {
    page.wait();
  }
}

std::unique_ptr<OcrWorkers::Engine> OcrWorkers::TakeEngine() {
  std::lock_guard<std::mutex> hold(idleLock_);
  if (idle_.empty()) {
    return nullptr;
  }
  std::unique_ptr<Engine> engine = std::move(idle_.back());
  idle_.pop_back();
  return engine;
}

void OcrWorkers::GiveBack(std::unique_ptr<Engine> engine) {
  std::lock_guard<std::mutex> hold(idleLock_);
  idle_.push_back(std::move(engine));
}

RecognisedPage OcrWorkers::Recognise(RecognisedPage page) {
  OneOpenMpThread();
  std::unique_ptr<Engine> engine = TakeEngine();
  if (engine == nullptr) {
    engine = std::make_unique<Engine>();
    page.problem = engine->Start(settings_);
    if (!page.problem.empty()) {
      return page; // an engine that did not start is not kept
    }
  }
  std::vector<uint8_t> grey = page.page->Grey();
  if (engine->orients()) {
    page.turned = engine->Upright(grey, *page.page);
    if (page.turned != 0) {
      page.page->Turn(page.turned);
      grey = page.page->Grey();
    }
  }
  if (engine->recognises()) {
    page.problem = engine->Recognise(grey, page);
  }
  GiveBack(std::move(engine));
  return page;
}

void OcrWorkers::Submit(std::unique_ptr<PageCopy> page, int32_t number, const std::string &file,
                        std::vector<RecognisedPage> &done) {
  while (underWay_.size() >= threads_) {
    done.push_back(underWay_.front().get());
    underWay_.pop_front();
  }
  RecognisedPage work;
  work.page = std::move(page);
  work.number = number;
  work.file = file;
  underWay_.push_back(std::async(std::launch::async, [this, work = std::move(work)]() mutable {
    return Recognise(std::move(work));
  }));
  Collect(false, done);
}

void OcrWorkers::Collect(bool wait, std::vector<RecognisedPage> &done) {
  while (!underWay_.empty() && (wait || underWay_.front().wait_for(std::chrono::seconds(0)) ==
                                            std::future_status::ready)) {
    done.push_back(underWay_.front().get());
    underWay_.pop_front();
  }
}

} // namespace isisscan
