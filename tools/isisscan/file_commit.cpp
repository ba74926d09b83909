/*
 * Puts StagedFile's error numbers into sentences that name the file. CommitFile runs Begin, write
 * and Commit on a local FileInProgress; a caller that writes over a longer time makes the same
 * calls itself. staged_ is set only between a successful Begin and Commit, which is how stream and
 * Commit tell whether a temporary is open.
 */
#include "file_commit.h"

#include <cerrno>

#include "file_system.h"
#include "staged_file.h"

namespace isisscan {

std::string SystemReason(int error) { return FileSystemReason(error); }

FileInProgress::FileInProgress(std::string file) : file_(std::move(file)) {}

// Defined here, where StagedFile is a complete type, as unique_ptr needs to delete it.
FileInProgress::~FileInProgress() = default;

std::string FileInProgress::Begin() {
  const std::string failed = "writing " + file_ + " failed: ";
  // The file is renamed over the name: over a device or a FIFO (/dev/null,
  // say) that would put a plain file in its place.
  bool special = false;
  if (SpecialFileAt(file_.c_str(), &special) == 0 && special) {
    return failed + SystemReason(kNotRegularFile);
  }
  staged_ = std::make_unique<StagedFile>(file_);
  const int error = staged_->Begin();
  if (error != 0) {
    staged_.reset();
    return failed + SystemReason(error);
  }
  return "";
}

FILE *FileInProgress::stream() const { return staged_ != nullptr ? staged_->stream() : nullptr; }

std::string FileInProgress::Commit(bool replace, bool *taken) {
  *taken = false;
  if (staged_ == nullptr) {
    return "writing " + file_ + " failed: " + SystemReason(EBADF);
  }
  const int error = staged_->Commit(replace);
  // Dropped on failure too, so a second Commit gets EBADF.
  staged_.reset();
  *taken = !replace && error == EEXIST;
  return error == 0 ? "" : "writing " + file_ + " failed: " + SystemReason(error);
}

std::string CommitFile(const std::string &file, bool replace, bool *taken,
                       const std::function<std::string(FILE *out)> &write) {
  *taken = false;
  FileInProgress staged(file);
  std::string problem = staged.Begin();
  if (!problem.empty()) {
    return problem;
  }
  // On a problem the early return skips Commit, and the destructor of staged removes the
  // temporary.
  problem = write(staged.stream());
  if (!problem.empty()) {
    return "writing " + file + " failed: " + problem;
  }
  return staged.Commit(replace, taken);
}

} // namespace isisscan
