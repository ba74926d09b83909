// The live line on stderr while a scan runs: the page being scanned with
// its bytes so far (from the library's progress callback), the pages done
// and their bytes.
#ifndef ISISSCAN_PROGRESS_LINE_H
#define ISISSCAN_PROGRESS_LINE_H

#include <chrono>
#include <cstdint>
#include <string>

namespace isisscan {

class ProgressLine {
public:
  // on: 1 shown, 0 not, -1 shown when stderr is a terminal.
  explicit ProgressLine(int on);
  ~ProgressLine();
  ProgressLine(const ProgressLine &) = delete;
  ProgressLine &operator=(const ProgressLine &) = delete;

  bool shown() const { return shown_; }
  // "scanning page N" with the totals so far.
  void Scanning(int32_t page, int32_t pagesDone, int64_t bytesDone);
  // "scanning page N: 1.2 of 3.6 MiB (33 %)" with the totals; redrawn only
  // when the percentage changes or a tenth of a second has passed, so that
  // a block costs next to nothing.
  void Receiving(int32_t page, int64_t bytesSoFar, int64_t bytesExpected);
  // Follows the calling thread's scans through the library's progress
  // callback while the line is shown; Follow(false) stops that.
  void Follow(bool on);
  // Takes the line off, so that other output starts on a clean line.
  void Clear();

private:
  void Draw(std::string line);

  bool shown_;
  bool following_ = false;
  size_t width_ = 0; // characters on the line now
  int32_t pagesDone_ = 0;
  int64_t bytesDone_ = 0;
  int32_t drawnPage_ = 0;
  int drawnPercent_ = -1;
  std::chrono::steady_clock::time_point drawnAt_{};
};

} // namespace isisscan

#endif
