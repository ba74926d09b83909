// A text recognition worker that speaks isisscan's protocol as its
// environment says, well or badly, for the tests of isisscan's side.
// FAKE_OCR_WORKER is "good" (every page has one word over the whole page,
// "page N"), "no-data" (it cannot start), "quit" (it ends before its
// hello), or FAULT:N with one of the faults below on page N and good answers
// on the others.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ocr_protocol.h"

namespace {

using isisscan::kOcrWorkerSocket;
using isisscan::OcrAnswer;
using isisscan::OcrMessage;
using isisscan::OcrPage;

void Raw(const void *bytes, size_t size) {
  if (write(kOcrWorkerSocket, bytes, size) != static_cast<ssize_t>(size)) {
    std::exit(4);
  }
}

// A message header as isisscan reads it.
void Header(uint32_t magic, OcrMessage kind, uint64_t length) {
  const uint32_t words[2] = {magic, static_cast<uint32_t>(kind)};
  Raw(words, sizeof(words));
  Raw(&length, sizeof(length));
}

constexpr uint32_t kMagic = 0x4f435231;

OcrAnswer GoodAnswer(const OcrPage &page) {
  OcrAnswer answer;
  isisscan::PageWord word;
  word.text = "page" + std::to_string(page.number);
  word.right = page.width;
  word.bottom = page.height;
  answer.words.words.push_back(word);
  answer.text = word.text + "\n";
  answer.hocr = "<div class='ocr_page'>" + word.text + "</div>\n";
  return answer;
}

// Answers page with fault; returns to wait for isisscan to end it.
void Fault(const std::string &fault, const OcrPage &page) {
  OcrAnswer answer = GoodAnswer(page);
  if (fault == "kill") {
    kill(getpid(), SIGKILL);
  } else if (fault == "exit") {
    std::_Exit(7);
  } else if (fault == "magic") {
    Header(0x12345678, OcrMessage::Answer, 0);
  } else if (fault == "kind") {
    Header(kMagic, OcrMessage::Hello, 0);
  } else if (fault == "huge") {
    Header(kMagic, OcrMessage::Answer, uint64_t{1} << 40);
  } else if (fault == "short") {
    Header(kMagic, OcrMessage::Answer, 100);
    Raw("abc", 3);
    std::_Exit(0);
  } else if (fault == "box") {
    answer.words.words[0].right = page.width + 1;
    isisscan::SendMessage(kOcrWorkerSocket, OcrMessage::Answer, EncodeAnswer(answer));
  } else if (fault == "turn") {
    answer.turned = 45;
    isisscan::SendMessage(kOcrWorkerSocket, OcrMessage::Answer, EncodeAnswer(answer));
  } else if (fault == "string") {
    // The last string says it is longer than what follows.
    std::vector<uint8_t> payload = EncodeAnswer(answer);
    const int32_t size = static_cast<int32_t>(answer.hocr.size()) + 1;
    std::memcpy(payload.data() + payload.size() - answer.hocr.size() - sizeof(size), &size,
                sizeof(size));
    isisscan::SendMessage(kOcrWorkerSocket, OcrMessage::Answer, payload);
  } else if (fault == "extra") {
    std::vector<uint8_t> payload = EncodeAnswer(answer);
    payload.push_back(0);
    isisscan::SendMessage(kOcrWorkerSocket, OcrMessage::Answer, payload);
  } else if (fault == "turn90") {
    // A good answer: the page is turned, and the box is in the turned page.
    answer.turned = 90;
    answer.words.words[0].right = page.height;
    answer.words.words[0].bottom = page.width;
    isisscan::SendMessage(kOcrWorkerSocket, OcrMessage::Answer, EncodeAnswer(answer));
    return;
  }
  pause(); // an answer isisscan cannot read, and no more
}

} // namespace

int main() {
  const char *set = std::getenv("FAKE_OCR_WORKER");
  const std::string mode = set != nullptr ? set : "good";
  if (mode == "quit") {
    return 3;
  }
  isisscan::OcrHello hello;
  hello.version = "fake";
  hello.problem = mode == "no-data" ? "no language data here" : "";
  isisscan::SendMessage(kOcrWorkerSocket, OcrMessage::Hello, EncodeHello(hello));
  if (!hello.problem.empty()) {
    return 1;
  }
  const size_t colon = mode.find(':');
  const std::string fault = mode.substr(0, colon);
  const int faultPage = colon == std::string::npos ? 0 : std::atoi(mode.c_str() + colon + 1);
  std::vector<uint8_t> payload;
  while (
      isisscan::ReceiveMessage(kOcrWorkerSocket, OcrMessage::Page, isisscan::kOcrPageLimit, payload)
          .empty()) {
    OcrPage page;
    if (!ParsePage(payload, page)) {
      return 5;
    }
    if (page.number == faultPage) {
      Fault(fault, page);
      continue;
    }
    isisscan::SendMessage(kOcrWorkerSocket, OcrMessage::Answer, EncodeAnswer(GoodAnswer(page)));
  }
  return 0;
}
