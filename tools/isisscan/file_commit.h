// Files isisscan writes itself are whole or absent: written under a hidden
// temporary name beside the file and renamed into place once complete, as
// the imaging toolkit does with the library's files.
#ifndef ISISSCAN_FILE_COMMIT_H
#define ISISSCAN_FILE_COMMIT_H

#include <cstdio>
#include <functional>
#include <string>

namespace isisscan {

// Calls write with the temporary name; when it returns "" renames the
// temporary file to file (replacing one of that name), else removes it.
// Returns "" on success, else "writing <file> failed: <reason>".
std::string CommitFile(const std::string &file,
                       const std::function<std::string(const std::string &temporary)> &write);

// A file opened for writing that is closed, with its errors, by Close.
class OutputStream {
public:
  explicit OutputStream(const std::string &name);
  ~OutputStream();
  OutputStream(const OutputStream &) = delete;
  OutputStream &operator=(const OutputStream &) = delete;

  FILE *file() const { return file_; }
  // "" when the file opened, else the system's reason.
  const std::string &openProblem() const { return openProblem_; }
  // Flushes and closes: "" when every byte reached the file, else why not.
  std::string Close();

private:
  FILE *file_ = nullptr;
  std::string openProblem_;
};

// The system's reason for errno, as text.
std::string SystemReason(int error);

} // namespace isisscan

#endif
