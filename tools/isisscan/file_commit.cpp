/*
 * Every step reports failure as text, with an empty string meaning success, so results pass up
 * through the callback to the caller of CommitFile unchanged. CommitFile renames only after its
 * callback returns an empty string, so a callback that uses an OutputStream has to call Close and
 * return its result. The destructor also closes the stream, but it drops any error, so it serves
 * only for paths that have already failed.
 */
#include "file_commit.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "output_names.h"

namespace isisscan {

std::string SystemReason(int error) { return std::generic_category().message(error); }

OutputStream::OutputStream(const std::string &name) {
  errno = 0;
  file_ = std::fopen(name.c_str(), "wb");
  if (file_ == nullptr) {
    openProblem_ = SystemReason(errno != 0 ? errno : EIO);
  }
}

OutputStream::~OutputStream() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

std::string OutputStream::Close() {
  if (file_ == nullptr) {
    return openProblem_.empty() ? "the file is not open" : openProblem_;
  }
  errno = 0;
  const bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
  // The flush's errno is saved before fclose can overwrite it. If it is 0, the close's errno is
  // used, and EIO when neither gave a reason.
  int error = errno;
  const bool closeFailed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (error == 0) {
    error = errno;
  }
  if (failed || closeFailed) {
    return SystemReason(error != 0 ? error : EIO);
  }
  return "";
}

std::string CommitFile(const std::string &file,
                       const std::function<std::string(const std::string &temporary)> &write) {
  // The page is renamed over the name: over a device or a FIFO (/dev/null,
  // say) that would put a plain file in its place.
  std::error_code kindError;
  const std::filesystem::file_status kind = std::filesystem::status(file, kindError);
  if (!kindError && std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind) &&
      !std::filesystem::is_directory(kind)) {
    return "writing " + file + " failed: it is not a regular file";
  }
  const std::string temporary = HiddenName(FolderOf(file), FilePart(file) + ".part");
  std::string problem = write(temporary);
  std::error_code error;
  if (problem.empty()) {
    std::filesystem::rename(temporary, file, error);
    if (!error) {
      return "";
    }
    problem = error.message();
  }
  // This call overwrites error, so the rename's message was copied into problem first.
  std::filesystem::remove(temporary, error);
  return "writing " + file + " failed: " + problem;
}

} // namespace isisscan
