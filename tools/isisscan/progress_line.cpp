/*
 * Keeps one status line on stderr current by returning to the line's start and writing over it.
 * Scanning stores the totals of the finished pages and draws at once; while Follow is on, the
 * library's block callback reaches Receiving, which shows the current page's bytes beside those
 * stored totals. Both go through Draw, whose remembered width lets a shorter line or Clear blank
 * out a longer one.
 */
#include "progress_line.h"

#include <cstdio>

#include "isisacq.h"

#if defined(_WIN32)
#include <io.h>
#define ISATTY _isatty
#define FILENO _fileno
#else
#include <unistd.h>
#define ISATTY isatty
#define FILENO fileno
#endif

namespace isisscan {

namespace {

const double kMiB = 1024.0 * 1024.0;
const std::chrono::milliseconds kRedrawEvery(100);

// bytes in KiB below a MiB, else in MiB; unitOf chooses the unit.
std::string Amount(int64_t bytes, int64_t unitOf, bool withUnit) {
  char text[32];
  const bool mib = unitOf >= 1024 * 1024;
  std::snprintf(text, sizeof(text), withUnit ? (mib ? "%.1f MiB" : "%.1f KiB") : "%.1f",
                static_cast<double>(bytes) / (mib ? kMiB : 1024.0));
  return text;
}

std::string Bytes(int64_t bytes) { return Amount(bytes, bytes, true); }

void ISISACQ_CALL OnBlock(int32_t page, int64_t bytesSoFar, int64_t bytesExpected,
                          intptr_t userData) {
  // userData is the object's address as Follow registered it, so the object must outlive the
  // registration.
  reinterpret_cast<ProgressLine *>(userData)->Receiving(page, bytesSoFar, bytesExpected);
}

} // namespace

ProgressLine::ProgressLine(int on) : shown_(on > 0 || (on < 0 && ISATTY(FILENO(stderr)) != 0)) {}

ProgressLine::~ProgressLine() {
  // Unregisters first: the callback holds this object's address and must not run once it is gone.
  Follow(false);
  Clear();
}

void ProgressLine::Scanning(int32_t page, int32_t pagesDone, int64_t bytesDone) {
  if (!shown_) {
    return;
  }
  pagesDone_ = pagesDone;
  bytesDone_ = bytesDone;
  std::string line = "scanning page " + std::to_string(page);
  if (pagesDone > 0) {
    line += " (" + std::to_string(pagesDone) + (pagesDone == 1 ? " page" : " pages") + " done, " +
            Bytes(bytesDone) + ")";
  }
  Draw(line);
}

void ProgressLine::Receiving(int32_t page, int64_t bytesSoFar, int64_t bytesExpected) {
  if (!shown_) {
    return;
  }
  int percent = -1;
  if (bytesExpected > 0) {
    const int64_t whole = bytesSoFar * 100 / bytesExpected;
    percent = static_cast<int>(whole > 100 ? 100 : whole);
  }
  const bool samePage = page == drawnPage_;
  // With an unknown size percent stays -1, so within a page only the time limit lets a redraw
  // through.
  if (samePage && percent == drawnPercent_) {
    const auto now = std::chrono::steady_clock::now();
    if (now - drawnAt_ < kRedrawEvery) {
      return;
    }
  }
  std::string line = "scanning page " + std::to_string(page) + ": ";
  if (bytesExpected > 0) {
    // The expected size picks the unit for both numbers: 524288 of 2097152 bytes reads "0.5 of 2.0
    // MiB (25 %)".
    line += Amount(bytesSoFar, bytesExpected, false) + " of " + Bytes(bytesExpected) + " (" +
            std::to_string(percent) + " %)";
  } else {
    line += Bytes(bytesSoFar);
  }
  if (pagesDone_ > 0) {
    line += "; " + std::to_string(pagesDone_) + (pagesDone_ == 1 ? " page" : " pages") + " done, " +
            Bytes(bytesDone_);
  }
  Draw(line);
  drawnPage_ = page;
  drawnPercent_ = percent;
  drawnAt_ = std::chrono::steady_clock::now();
}

void ProgressLine::Follow(bool on) {
  if (!shown_ || on == following_) {
    return;
  }
  following_ = on;
  (void)D_ISISSetProgressCallback(on ? OnBlock : nullptr, reinterpret_cast<intptr_t>(this));
}

void ProgressLine::Draw(std::string line) {
  // Spaces over what is left of a longer line before.
  const size_t width = line.size();
  if (line.size() < width_) {
    line.append(width_ - line.size(), ' ');
  }
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  // The width without the padding, so that the next line covers only the text that is really
  // there.
  width_ = width;
}

void ProgressLine::Clear() {
  if (!shown_ || width_ == 0) {
    return;
  }
  std::fprintf(stderr, "\r%s\r", std::string(width_, ' ').c_str());
  std::fflush(stderr);
  width_ = 0;
}

} // namespace isisscan
