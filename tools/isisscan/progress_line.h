// The live line on stderr while a scan runs. The library hands a page over
// only once it is whole, so the line moves on at page boundaries: the page
// being scanned, the pages done and their bytes.
#ifndef ISISSCAN_PROGRESS_LINE_H
#define ISISSCAN_PROGRESS_LINE_H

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
  // Takes the line off, so that other output starts on a clean line.
  void Clear();

private:
  bool shown_;
  size_t width_ = 0; // characters on the line now
};

} // namespace isisscan

#endif
