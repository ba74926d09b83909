#include "sane_page.h"

#include <algorithm>
#include <cstring>

#include "isis_toolkit.h"
#include "sane_status.h"

namespace sane_bridge {

namespace {

// A backend that keeps answering "good, no data" is stuck.
constexpr int64_t kMaxEmptyReads = 1000000;
// Padding at the end of a line beyond this is not believed.
constexpr int64_t kMaxLinePadding = int64_t(1) << 20;

int32_t PlaneOf(SANE_Frame format) {
  return format == SANE_FRAME_RED ? 0 : format == SANE_FRAME_GREEN ? 1 : 2;
}

// 255 - b for every byte b of in, into out (which may be in), eight bytes
// at a time: the turn rides on the copy instead of a pass of its own.
void Turn(const uint8_t *in, uint8_t *out, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, in + i, 8);
    word = ~word;
    std::memcpy(out + i, &word, 8);
  }
  for (; i < count; ++i) {
    out[i] = static_cast<uint8_t>(in[i] ^ 0xFF);
  }
}

} // namespace

int32_t ShapeOf(const SANE_Parameters &p, FrameShape *shape) {
  // Read as a number: backends send formats beyond the enumeration (JPEG,
  // infrared), which are no value of its type.
  int format = 0;
  static_assert(sizeof(format) == sizeof(p.format));
  std::memcpy(&format, &p.format, sizeof(format));
  const bool grey = format == SANE_FRAME_GRAY;
  const bool rgb = format == SANE_FRAME_RGB;
  const bool plane =
      format == SANE_FRAME_RED || format == SANE_FRAME_GREEN || format == SANE_FRAME_BLUE;
  if (!grey && !rgb && !plane) {
    return kRefused; // compressed or infrared frames
  }
  if (p.depth == 16 || (p.depth == 1 && !grey)) {
    return DRV_BAD_DEPTH;
  }
  if (p.depth != 1 && p.depth != 8) {
    return kRefused;
  }
  if (p.pixels_per_line < 1 || p.pixels_per_line > kMaxPixels || p.lines == 0 || p.lines < -1 ||
      p.lines > kMaxPixels) {
    return kRefused;
  }
  shape->format = p.format;
  shape->width = p.pixels_per_line;
  shape->lines = p.lines;
  shape->lineBytes = p.bytes_per_line;
  shape->rowBytes = (int64_t(p.pixels_per_line) * p.depth + 7) / 8 * (rgb ? 3 : 1);
  shape->invert = p.depth == 8 && grey;
  shape->padBits = p.depth == 1 ? static_cast<int32_t>((8 - p.pixels_per_line % 8) % 8) : 0;
  shape->lastFrame = p.last_frame == SANE_TRUE;
  if (shape->lineBytes < shape->rowBytes || shape->lineBytes > shape->rowBytes + kMaxLinePadding) {
    return kRefused; // bytes_per_line does not fit the pixels
  }
  if (p.lines > 0 && shape->rowBytes * p.lines * (plane ? 3 : 1) > kMaxPageBytes) {
    return DRV_NO_MEMORY;
  }
  return 0;
}

// One sane_read into the piece buffer; whole lines go to *out as delivered
// rows. 0 while the frame goes on, 1 at its end, or a driver status. limit
// bounds *out for a frame of unknown height.
int32_t SanePage::Pump(std::vector<uint8_t> *out, int64_t limit) {
  SANE_Int length = 0;
  const SANE_Status status = sane_read(handle_, piece_.data(), kMaxReadPiece, &length);
  if (status == SANE_STATUS_EOF) {
    if (frame_.lines > 0 && lines_ != frame_.lines) {
      return kIoError; // the frame ended before its last line
    }
    if (frame_.lines < 0 && lines_ == 0) {
      return kRefused; // a hand-scanner frame without a line
    }
    return 1;
  }
  if (status != SANE_STATUS_GOOD) {
    return DriverStatus(status);
  }
  if (length < 0 || length > kMaxReadPiece) {
    return kRefused;
  }
  if (length == 0) {
    return ++zeroReads_ > kMaxEmptyReads ? kIoError : 0;
  }
  zeroReads_ = 0;
  const size_t lineBytes = line_.size();
  size_t at = 0;
  while (at < static_cast<size_t>(length)) {
    const size_t left = static_cast<size_t>(length) - at;
    if (lineFill_ == 0 && left >= lineBytes) {
      // A whole line in the piece: taken from there.
      const int32_t taken = TakeLine(piece_.data() + at, out, limit);
      if (taken != 0) {
        return taken;
      }
      at += lineBytes;
      continue;
    }
    const size_t take = std::min(left, lineBytes - lineFill_);
    std::memcpy(line_.data() + lineFill_, piece_.data() + at, take);
    lineFill_ += take;
    at += take;
    if (lineFill_ == lineBytes) {
      lineFill_ = 0;
      const int32_t taken = TakeLine(line_.data(), out, limit);
      if (taken != 0) {
        return taken;
      }
    }
  }
  return 0;
}

// One whole line as a delivered row at the end of *out.
int32_t SanePage::TakeLine(const uint8_t *line, std::vector<uint8_t> *out, int64_t limit) {
  if (frame_.lines > 0 && lines_ >= frame_.lines) {
    return kRefused; // more lines than the frame said
  }
  if (static_cast<int64_t>(out->size()) + frame_.rowBytes > limit) {
    return DRV_NO_MEMORY;
  }
  const size_t start = out->size();
  const size_t rowBytes = static_cast<size_t>(frame_.rowBytes);
  out->resize(start + rowBytes);
  uint8_t *row = out->data() + start;
  if (frame_.invert) {
    Turn(line, row, rowBytes);
  } else {
    std::memcpy(row, line, rowBytes);
  }
  if (frame_.padBits > 0) {
    out->back() &= static_cast<uint8_t>(0xFF << frame_.padBits); // the bits past the last pixel
  }
  ++lines_;
  return 0;
}

// The next frame of a three-pass page: started, and its shape taken.
int32_t SanePage::StartNextFrame() {
  const SANE_Status status = sane_start(handle_);
  if (status != SANE_STATUS_GOOD) {
    return DriverStatus(status);
  }
  SANE_Parameters parameters{};
  if (sane_get_parameters(handle_, &parameters) != SANE_STATUS_GOOD) {
    return kRefused;
  }
  const FrameShape first = frame_;
  const int32_t shaped = ShapeOf(parameters, &frame_);
  if (shaped != 0) {
    return shaped;
  }
  if (frame_.format == SANE_FRAME_GRAY || frame_.format == SANE_FRAME_RGB ||
      frame_.width != first.width || frame_.rowBytes != first.rowBytes) {
    return kRefused; // the planes of one page differ
  }
  return 0;
}

// Reads every frame of the page into ready_: the planes in the order red,
// green, blue, whatever order the backend sends them in.
int32_t SanePage::Collect() {
  const bool planes = frame_.format != SANE_FRAME_GRAY && frame_.format != SANE_FRAME_RGB;
  std::vector<uint8_t> plane[3];
  bool seen[3] = {false, false, false};
  int64_t budget = kMaxPageBytes;
  for (;;) {
    std::vector<uint8_t> &into = planes ? plane[PlaneOf(frame_.format)] : ready_;
    if (planes) {
      if (seen[PlaneOf(frame_.format)]) {
        return kRefused; // a plane twice
      }
      seen[PlaneOf(frame_.format)] = true;
    }
    lines_ = 0;
    lineFill_ = 0;
    if (frame_.lines > 0) {
      into.reserve(into.size() + static_cast<size_t>(frame_.rowBytes * frame_.lines));
    }
    int32_t step = 0;
    while ((step = Pump(&into, budget)) == 0) {
    }
    if (step < 0) {
      return step;
    }
    budget -= static_cast<int64_t>(into.size());
    if (frame_.lastFrame || !planes) {
      break;
    }
    const int32_t next = StartNextFrame();
    if (next != 0) {
      return next;
    }
  }
  if (!planes) {
    if (!frame_.lastFrame) {
      return kRefused;
    }
    format_.height = static_cast<int32_t>(lines_);
    return 0;
  }
  if (!seen[0] || !seen[1] || !seen[2] || plane[0].size() != plane[1].size() ||
      plane[1].size() != plane[2].size() || plane[0].empty()) {
    return kRefused;
  }
  format_.height = static_cast<int32_t>(plane[0].size() / static_cast<size_t>(frame_.rowBytes));
  for (std::vector<uint8_t> &one : plane) {
    ready_.insert(ready_.end(), one.begin(), one.end());
  }
  return 0;
}

int32_t SanePage::Begin() {
  SANE_Parameters parameters{};
  if (sane_get_parameters(handle_, &parameters) != SANE_STATUS_GOOD) {
    return kRefused;
  }
  const int32_t shaped = ShapeOf(parameters, &frame_);
  if (shaped != 0) {
    return shaped;
  }
  const bool planes = frame_.format != SANE_FRAME_GRAY && frame_.format != SANE_FRAME_RGB;
  if (!planes && !frame_.lastFrame) {
    return kRefused; // one frame of grey or RGB is a whole page
  }
  piece_.resize(kMaxReadPiece);
  line_.resize(static_cast<size_t>(frame_.lineBytes));
  format_.width = frame_.width;
  format_.height = frame_.lines;
  format_.bitsPerSample = parameters.depth;
  format_.samplesPerPixel = frame_.format == SANE_FRAME_GRAY ? 1 : 3;
  format_.planarConfig = planes ? 2 : 1;
  format_.photometric = frame_.format == SANE_FRAME_GRAY ? 0 : 2;
  format_.compression = 1;
  // Rows that are the lines as sent, bar the turn, of a known number: read
  // straight into the caller's buffer.
  direct_ =
      !planes && frame_.lines > 0 && frame_.lineBytes == frame_.rowBytes && frame_.padBits == 0;
  if (planes || frame_.lines < 0) {
    collected_ = true;
    const int32_t status = Collect();
    if (status != 0) {
      failure_ = status;
      return status;
    }
    frameDone_ = true;
  }
  return 0;
}

int32_t SanePage::Read(uint8_t *buffer, int32_t size) {
  if (failure_ != 0) {
    return failure_;
  }
  if (buffer == nullptr || size <= 0) {
    return kRefused;
  }
  if (direct_) {
    const int32_t count = ReadDirect(buffer, size);
    if (count < 0) {
      failure_ = count;
    }
    return count;
  }
  while (readyAt_ == ready_.size()) {
    if (frameDone_) {
      complete_ = true;
      return 0;
    }
    ready_.clear();
    readyAt_ = 0;
    const int32_t step = Pump(&ready_, kMaxPageBytes);
    if (step < 0) {
      failure_ = step;
      return step;
    }
    frameDone_ = step == 1;
  }
  const size_t count = std::min(static_cast<size_t>(size), ready_.size() - readyAt_);
  std::memcpy(buffer, ready_.data() + readyAt_, count);
  readyAt_ += count;
  return static_cast<int32_t>(count);
}

// The frame's bytes go from sane_read to buffer, turned there for 8-bit
// grey, as far as the frame's size. At that size the backend must end the
// frame: what Pump reads then is the end, or lines beyond the frame.
int32_t SanePage::ReadDirect(uint8_t *buffer, int32_t size) {
  const int64_t total = frame_.rowBytes * frame_.lines;
  for (;;) {
    if (directBytes_ == total) {
      if (frameDone_) {
        complete_ = true;
        return 0;
      }
      const int32_t step = Pump(&ready_, 0);
      if (step < 0) {
        return step;
      }
      frameDone_ = step == 1;
      continue;
    }
    const auto most = static_cast<SANE_Int>(std::min<int64_t>(size, total - directBytes_));
    SANE_Int length = 0;
    const SANE_Status status = sane_read(handle_, buffer, most, &length);
    if (status == SANE_STATUS_EOF) {
      return kIoError; // the frame ended before its last line
    }
    if (status != SANE_STATUS_GOOD) {
      return DriverStatus(status);
    }
    if (length < 0 || length > most) {
      return kRefused;
    }
    if (length == 0) {
      if (++zeroReads_ > kMaxEmptyReads) {
        return kIoError;
      }
      continue;
    }
    zeroReads_ = 0;
    if (frame_.invert) {
      Turn(buffer, buffer, static_cast<size_t>(length));
    }
    directBytes_ += length;
    lines_ = directBytes_ / frame_.rowBytes;
    return length;
  }
}

} // namespace sane_bridge
