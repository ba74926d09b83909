#include "progress_line.h"

#include <cstdio>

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

std::string Bytes(int64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof(text), "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof(text), "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  }
  return text;
}

} // namespace

ProgressLine::ProgressLine(int on) : shown_(on > 0 || (on < 0 && ISATTY(FILENO(stderr)) != 0)) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Scanning(int32_t page, int32_t pagesDone, int64_t bytesDone) {
  if (!shown_) {
    return;
  }
  std::string line = "scanning page " + std::to_string(page);
  if (pagesDone > 0) {
    line += " (" + std::to_string(pagesDone) + (pagesDone == 1 ? " page" : " pages") + " done, " +
            Bytes(bytesDone) + ")";
  }
  // Spaces over what is left of a longer line before.
  const size_t width = line.size();
  if (line.size() < width_) {
    line.append(width_ - line.size(), ' ');
  }
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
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
