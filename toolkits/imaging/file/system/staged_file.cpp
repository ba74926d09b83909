/*
 * Begin opens a stream on a temporary, the caller writes, and Commit closes it and gives it the
 * final name. Discard cleans up whatever stream_ and temporary_ still hold. Clearing either
 * therefore ends this object's duty to it.
 */
#include "staged_file.h"

#include <cerrno>

#include "file_system.h"
#include "temporary_files.h"

#if defined(_WIN32)
#include <io.h>
#define STAGED_FDOPEN _fdopen
#else
#define STAGED_FDOPEN fdopen
#endif

StagedFile::~StagedFile() { Discard(); }

int StagedFile::Begin() {
  Discard();
  int fd = -1;
  const int error = CreateTemporaryBeside(name_, &fd, &temporary_);
  if (error != 0) {
    // After EEXIST the name is another's file, which Discard would otherwise remove.
    temporary_.clear();
    return error;
  }
  stream_ = STAGED_FDOPEN(fd, "wb");
  if (stream_ == nullptr) {
    // Read before the cleanup calls, which may change errno.
    const int failure = errno != 0 ? errno : ENOMEM;
    CloseFile(fd);
    Discard();
    return failure;
  }
  return 0;
}

int StagedFile::Commit(bool replace) {
  if (stream_ == nullptr) {
    return EBADF;
  }
  errno = 0;
  int error = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) {
    error = errno != 0 ? errno : EIO;
  }
  // Closed even after a failed flush, so the stream is not leaked; the first error is kept.
  if (std::fclose(stream_) != 0 && error == 0) {
    error = errno != 0 ? errno : EIO;
  }
  stream_ = nullptr;
  if (error == 0) {
    error = replace ? ReplaceName(temporary_.c_str(), name_.c_str())
                    : CreateName(temporary_.c_str(), name_.c_str());
  }
  if (error == 0) {
    temporary_.clear(); // it has the name now
  }
  Discard();
  return error;
}

void StagedFile::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    RemoveName(temporary_.c_str());
    temporary_.clear();
  }
}
