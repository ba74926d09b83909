/*
 * Turns greetings, pages and answers into byte payloads and back, and moves them whole over a
 * socket. The encoders append fields through Writer, and the parsers take them off through Reader
 * in the same order, so a change to one side needs the same change in the other. SendMessage puts
 * a Header in front of the payload; ReceiveMessage checks that header before it makes room for the
 * rest. Parsers report failure as false, the socket functions as a non-empty string.
 */
#include "ocr_protocol.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace isisscan {

namespace {

constexpr uint32_t kMagic = 0x4f435231; // "OCR1"

struct Header {
  uint32_t magic;
  uint32_t kind;
  uint64_t length;
};
// The struct goes over the socket as raw memory, so its 4 + 4 + 8 bytes must leave no room for
// padding.
static_assert(sizeof(Header) == 16);

class Writer {
public:
  void Put(const void *bytes, size_t size) {
    const auto *from = static_cast<const uint8_t *>(bytes);
    out_.insert(out_.end(), from, from + size);
  }
  void Int(int32_t value) { Put(&value, sizeof(value)); }
  void String(const std::string &text) {
    Int(static_cast<int32_t>(text.size()));
    Put(text.data(), text.size());
  }
  // Moves the buffer out, so it comes last, after all fields are put.
  std::vector<uint8_t> Take() { return std::move(out_); }

private:
  std::vector<uint8_t> out_;
};

// Reads fields off a payload; once a read fails every later one does.
class Reader {
public:
  explicit Reader(const std::vector<uint8_t> &payload) : payload_(payload) {}
  bool Get(void *bytes, size_t size) {
    // at_ never passes the payload's size, so the subtraction cannot wrap below zero.
    if (!good_ || payload_.size() - at_ < size) {
      good_ = false;
      return false;
    }
    std::memcpy(bytes, payload_.data() + at_, size);
    at_ += size;
    return true;
  }
  int32_t Int() {
    int32_t value = 0;
    // A failed read also gives 0, which looks like a real value; callers have to ask good() or
    // whole() before they rely on it.
    return Get(&value, sizeof(value)) ? value : 0;
  }
  std::string String() {
    const int32_t size = Int();
    // The claimed length is compared with the bytes left before the string is built: a length of
    // 1000000 with 20 bytes left fails without allocating.
    if (!good_ || size < 0 || payload_.size() - at_ < static_cast<size_t>(size)) {
      good_ = false;
      return "";
    }
    std::string text(reinterpret_cast<const char *>(payload_.data() + at_),
                     static_cast<size_t>(size));
    at_ += static_cast<size_t>(size);
    return text;
  }
  size_t left() const { return payload_.size() - at_; }
  bool good() const { return good_; }
  // Every field was there and nothing is left over.
  bool whole() const { return good_ && at_ == payload_.size(); }

private:
  // Held by reference, so the payload must outlive the reader, and left() follows any change to
  // its size.
  const std::vector<uint8_t> &payload_;
  size_t at_ = 0;
  bool good_ = true;
};

std::string Reason(int error) { return std::system_category().message(error); }

std::string SendAll(int socket, const void *bytes, size_t size) {
  const auto *from = static_cast<const uint8_t *>(bytes);
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A send may take
    // only part of the bytes, hence the loop.
    const ssize_t sent = send(socket, from, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      // errno is only set when send returns -1, so a return of 0 is reported as EIO.
      return "sending failed: " + Reason(sent < 0 ? errno : EIO);
    }
    from += sent;
    size -= static_cast<size_t>(sent);
  }
  return "";
}

// "" when all size bytes came; at the very start of a message, an end
// of the stream is kOcrSocketClosed.
std::string ReceiveAll(int socket, void *bytes, size_t size, bool first) {
  auto *to = static_cast<uint8_t *>(bytes);
  bool begun = !first;
  while (size > 0) {
    const ssize_t got = recv(socket, to, size, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // A peer that ends with bytes of ours unread resets the connection.
    if (got == 0 || (got < 0 && errno == ECONNRESET)) {
      return begun ? "the message ended early" : kOcrSocketClosed;
    }
    if (got < 0) {
      return "receiving failed: " + Reason(errno);
    }
    begun = true;
    to += got;
    size -= static_cast<size_t>(got);
  }
  return "";
}

} // namespace

std::vector<uint8_t> EncodeHello(const OcrHello &hello) {
  Writer out;
  out.String(hello.version);
  out.String(hello.problem);
  return out.Take();
}

bool ParseHello(const std::vector<uint8_t> &payload, OcrHello &hello) {
  Reader in(payload);
  hello.version = in.String();
  hello.problem = in.String();
  return in.whole();
}

std::vector<uint8_t> EncodePageHeader(const OcrPage &page) {
  Writer out;
  out.Int(page.number);
  out.Int(page.width);
  out.Int(page.height);
  out.Int(page.resolution);
  return out.Take();
}

bool ParsePage(std::vector<uint8_t> &payload, OcrPage &page) {
  Reader in(payload);
  page.number = in.Int();
  page.width = in.Int();
  page.height = in.Int();
  page.resolution = in.Int();
  if (!in.good() || page.width <= 0 || page.height <= 0 || page.width > kOcrLargestSide ||
      page.height > kOcrLargestSide || page.resolution < 0 ||
      in.left() != static_cast<size_t>(page.width) * static_cast<size_t>(page.height)) {
    return false;
  }
  // Measured before the move below, because left() reads the size of the payload that is about to
  // be emptied. With four fields read it is 16.
  const auto header = static_cast<std::ptrdiff_t>(payload.size() - in.left());
  page.grey = std::move(payload);
  // Shifts the pixels down over the header within the same buffer, so no second page-sized buffer
  // is needed.
  page.grey.erase(page.grey.begin(), page.grey.begin() + header);
  return true;
}

std::vector<uint8_t> EncodeAnswer(const OcrAnswer &answer) {
  Writer out;
  out.Int(answer.turned);
  out.String(answer.problem);
  out.Int(static_cast<int32_t>(answer.words.words.size()));
  for (const PageWord &word : answer.words.words) {
    out.String(word.text);
    out.Int(word.left);
    out.Int(word.top);
    out.Int(word.right);
    out.Int(word.bottom);
    // Sent as a full Int: ParseAnswer counts on six Ints, 24 bytes, as the least a word can take.
    out.Int(word.lineEnd ? 1 : 0);
  }
  out.String(answer.text);
  out.String(answer.hocr);
  return out.Take();
}

bool ParseAnswer(const std::vector<uint8_t> &payload, int32_t width, int32_t height,
                 OcrAnswer &answer) {
  Reader in(payload);
  answer.turned = in.Int();
  if (answer.turned != 0 && answer.turned != 90 && answer.turned != 180 && answer.turned != 270) {
    return false;
  }
  if (answer.turned % 180 != 0) {
    // A quarter turn exchanges the sides: a page sent as 2000 by 3000 has its boxes checked
    // against 3000 by 2000.
    std::swap(width, height);
  }
  answer.problem = in.String();
  const int32_t words = in.Int();
  // Each word takes at least its six fields.
  if (words < 0 || static_cast<size_t>(words) > in.left() / (6 * sizeof(int32_t))) {
    return false;
  }
  answer.words.words.resize(static_cast<size_t>(words));
  for (PageWord &word : answer.words.words) {
    word.text = in.String();
    word.left = in.Int();
    word.top = in.Int();
    word.right = in.Int();
    word.bottom = in.Int();
    const int32_t lineEnd = in.Int();
    if (word.left < 0 || word.left > word.right || word.right > width || word.top < 0 ||
        word.top > word.bottom || word.bottom > height || (lineEnd != 0 && lineEnd != 1)) {
      return false;
    }
    word.lineEnd = lineEnd == 1;
  }
  answer.text = in.String();
  answer.hocr = in.String();
  // Fields missing from a short payload read as 0 or "" and can pass the checks above; this is
  // where they are caught.
  return in.whole();
}

std::string SendMessage(int socket, OcrMessage kind, const std::vector<uint8_t> &payload,
                        const uint8_t *more, size_t moreSize) {
  // The length covers both parts, so the receiver sees one payload, while the pixels in more need
  // not be copied behind the page's fields first.
  const Header header{kMagic, static_cast<uint32_t>(kind), payload.size() + uint64_t{moreSize}};
  std::string problem = SendAll(socket, &header, sizeof(header));
  if (problem.empty()) {
    problem = SendAll(socket, payload.data(), payload.size());
  }
  if (problem.empty() && moreSize > 0) {
    problem = SendAll(socket, more, moreSize);
  }
  return problem;
}

std::string ReceiveMessage(int socket, OcrMessage kind, uint64_t limit,
                           std::vector<uint8_t> &payload) {
  Header header{};
  std::string problem = ReceiveAll(socket, &header, sizeof(header), true);
  if (!problem.empty()) {
    return problem;
  }
  if (header.magic != kMagic || header.kind != static_cast<uint32_t>(kind)) {
    return "the message is not the one expected";
  }
  if (header.length > limit) {
    return "the message is longer than " + std::to_string(limit) + " bytes";
  }
  payload.resize(static_cast<size_t>(header.length));
  // Passing false makes an end of the stream here an error even before the first payload byte,
  // since the header has already arrived.
  return ReceiveAll(socket, payload.data(), payload.size(), false);
}

} // namespace isisscan
