// One page from a SANE device: its frames read in pieces of at most 64 KiB
// and turned into the rows our drivers deliver (8-bit grey 0 = white, 1-bit
// 1 = black, RGB chunky, three-pass frames as planar configuration 2). A
// page of known height is passed on as it arrives; a hand-scanner page
// (height unknown) and a three-pass page are collected first. Parameters
// that do not fit together, a page longer or shorter than it said and any
// failed read fail the page; a failed page never ends as complete.
#ifndef ISISACQ_DRIVERS_SANE_SANE_PAGE_H
#define ISISACQ_DRIVERS_SANE_SANE_PAGE_H

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "page_geometry.h"

namespace sane_bridge {

// Largest piece one sane_read is asked for.
inline constexpr int32_t kMaxReadPiece = 64 * 1024;
// Largest page the bridge takes, and the largest width and height.
inline constexpr int64_t kMaxPageBytes = int64_t(512) << 20;
inline constexpr int32_t kMaxPixels = 100000;

// One frame's parameters as the bridge delivers them.
struct FrameShape {
  SANE_Frame format = SANE_FRAME_GRAY;
  int32_t width = 0;
  int32_t lines = -1;    // -1: not known until the frame ends
  int64_t lineBytes = 0; // bytes_per_line as the backend sends it
  int64_t rowBytes = 0;  // bytes of a delivered row (of one plane)
  bool invert = false;   // 8-bit grey: SANE's 0 = black becomes 0 = white
  int32_t padBits = 0;   // 1-bit rows: bits past the last pixel, cleared
  bool lastFrame = true;
};

// The frame's shape from sane_get_parameters: 0, or the driver status that
// refuses it (DRV_BAD_DEPTH for depths the product does not take).
int32_t ShapeOf(const SANE_Parameters &parameters, FrameShape *shape);

class SanePage {
public:
  explicit SanePage(SANE_Handle handle) : handle_(handle) {}
  // Reads the started frame's parameters and, for pages that must be
  // collected, the whole page: 0, or a driver status.
  int32_t Begin();
  // The page's format; the caller fills in its resolution.
  driver_common::PageFormat &Format() { return format_; }
  const driver_common::PageFormat &Format() const { return format_; }
  // Up to size bytes of the page into buffer: the count, 0 once the page is
  // complete, or a driver status (again at every later call).
  int32_t Read(uint8_t *buffer, int32_t size);
  bool Complete() const { return complete_; }

private:
  int32_t Pump(std::vector<uint8_t> *out, int64_t limit);
  int32_t TakeLine(const uint8_t *line, std::vector<uint8_t> *out, int64_t limit);
  int32_t Collect();
  int32_t StartNextFrame();
  int32_t ReadDirect(uint8_t *buffer, int32_t size);

  SANE_Handle handle_;
  driver_common::PageFormat format_;
  FrameShape frame_;
  bool collected_ = false;
  bool direct_ = false;     // read straight into the caller's buffer
  int64_t directBytes_ = 0; // of the frame, so far
  bool frameDone_ = false;
  bool complete_ = false;
  int32_t failure_ = 0;
  int64_t lines_ = 0; // whole lines of the current frame so far
  int64_t zeroReads_ = 0;
  std::vector<uint8_t> piece_;
  std::vector<uint8_t> line_;
  size_t lineFill_ = 0;
  std::vector<uint8_t> ready_; // delivered bytes not yet read
  size_t readyAt_ = 0;
};

} // namespace sane_bridge

#endif
