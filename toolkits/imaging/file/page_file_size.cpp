// The size limit of a page's file: a page refused before it is written when
// its bytes would take the file past the limit, measured on a counting
// channel near it, and a failed write told apart from libtiff's own refusal.
#include <algorithm>

#include "file_errors.h"
#include "imaging_toolkit.h"
#include "page_file_parts.h"

namespace {

// The bytes the page will add to a file of sizeBefore bytes, written as
// measure writes it, on a channel that only counts. libtiff places strips
// and directories at the file's end, so starting the count there gives the
// page's padding exactly; the header it writes first falls inside.
uint64_t MeasuredBytes(const PageMeasure &measure, uint64_t sizeBefore) {
  PageFile counting;
  counting.name = "(measured)";
  counting.channel.end = sizeBefore;
  if (!OpenTiff(&counting, "wm")) {
    return 0;
  }
  const bool written = measure(counting.tif);
  CloseTiff(&counting);
  return written && counting.channel.end > sizeBefore ? counting.channel.end - sizeBefore : 0;
}

} // namespace

int32_t RefuseTooLarge(const std::string &name, uint64_t limit) {
  SetFileError("cannot write", name,
               "the page would take the file past " + std::to_string(limit) +
                   " bytes, the most a TIFF file can address");
  return IMG_ERR_FILE_TOO_LARGE;
}

uint64_t BytesOfPage(uint64_t pageBytes, const PageMeasure &measure, uint64_t sizeBefore,
                     uint64_t limit) {
  constexpr uint64_t kNearLimit = 1 << 20;
  if (measure && sizeBefore + pageBytes + kNearLimit > limit) {
    return std::max(pageBytes, MeasuredBytes(measure, sizeBefore));
  }
  return pageBytes;
}

int32_t PageWriteFailure(PageFile *file, uint64_t pendingBytes) {
  // libtiff refuses on its own, before writing, what would take a file's
  // offsets past 32 bits: a failure without a failed write, that close to
  // the limit, is that refusal.
  constexpr uint64_t kDirectoryRoom = 64 * 1024;
  const FileChannel &c = file->channel;
  if (!c.tooLarge && c.lastError == 0 &&
      c.end + pendingBytes + kDirectoryRoom > std::min(c.limit, kTiffSizeLimit)) {
    file->channel.tooLarge = true;
  }
  if (file->channel.tooLarge) {
    return RefuseTooLarge(file->name, file->channel.limit);
  }
  SetFileError("cannot write", file->name,
               FileSystemReason(file->channel.lastError != 0 ? file->channel.lastError : EIO));
  return IMG_ERR_WRITE_FAILED;
}
