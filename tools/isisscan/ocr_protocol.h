// What isisscan and its text recognition workers say to each other over a
// stream socket: a message is a header (magic, kind, payload length) and a
// payload of fixed-width fields in the machine's byte order (both ends are
// the same program) and strings as a length and their bytes. Every read is
// bounded by the payload's length, and the payload's length by a limit of
// its kind.
#ifndef ISISSCAN_OCR_PROTOCOL_H
#define ISISSCAN_OCR_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "page_ocr.h"
#include "page_writers.h"

namespace isisscan {

// A worker's socket: its file descriptor 3. Its arguments after
// kOcrWorkerArgument are the languages ("" for none) and "1" to detect the
// pages' orientation, else "0".
inline constexpr int kOcrWorkerSocket = 3;

enum class OcrMessage : uint32_t {
  Hello = 1,  // worker: started (its Tesseract version), or why it cannot
  Page = 2,   // isisscan: a page to recognise
  Answer = 3, // worker: what it found on the page
};

// The largest payload of each kind that is read.
inline constexpr uint64_t kOcrHelloLimit = 64 * 1024;
inline constexpr uint64_t kOcrAnswerLimit = 256ull * 1024 * 1024;
inline constexpr int32_t kOcrLargestSide = 32767; // pixels a side, as Tesseract reads
inline constexpr uint64_t kOcrPageLimit = 16 + (uint64_t{1} << 31); // 2 GiB of pixels

// A worker's first message.
struct OcrHello {
  std::string version; // Tesseract's
  std::string problem; // "" when it is ready for pages
};

// A page as it is sent: 8-bit grey, 0 black, rows without padding.
struct OcrPage {
  int32_t number = 0; // in the batch, from 1
  int32_t width = 0;
  int32_t height = 0;
  int32_t resolution = 0; // dots per inch, 0 when unknown
  std::vector<uint8_t> grey;
};

// What the worker found.
struct OcrAnswer {
  int32_t turned = 0;  // degrees clockwise that set the page upright
  std::string problem; // "" when recognised
  PageText words;      // boxes in the page turned upright
  std::string text;    // lines and paragraphs
  std::string hocr;    // Tesseract's hOCR of the page, without the document around it
};

// The payloads. Parsing checks every length against the bytes left and
// fails on bytes left over; an answer's boxes must lie in the page turned
// as it says, of width by height before the turn.
std::vector<uint8_t> EncodeHello(const OcrHello &hello);
bool ParseHello(const std::vector<uint8_t> &payload, OcrHello &hello);
std::vector<uint8_t> EncodePageHeader(const OcrPage &page); // the pixels follow
bool ParsePage(std::vector<uint8_t> &payload, OcrPage &page);
std::vector<uint8_t> EncodeAnswer(const OcrAnswer &answer);
bool ParseAnswer(const std::vector<uint8_t> &payload, int32_t width, int32_t height,
                 OcrAnswer &answer);

// Blocking writes and reads of whole messages on a stream socket; a write
// to a closed peer fails without a signal. "" on success, else what went
// wrong (kOcrSocketClosed when the peer ended before a message began).
std::string SendMessage(int socket, OcrMessage kind, const std::vector<uint8_t> &payload,
                        const uint8_t *more = nullptr, size_t moreSize = 0);
std::string ReceiveMessage(int socket, OcrMessage kind, uint64_t limit,
                           std::vector<uint8_t> &payload);
inline constexpr char kOcrSocketClosed[] = "the socket was closed";

} // namespace isisscan

#endif
