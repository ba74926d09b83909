// Files isisscan writes itself are whole or absent, and made as every file
// of this project is (the imaging toolkit's file/system/): written under a
// temporary name nobody can guess, created new beside the file, and given
// the file's name once complete.
#ifndef ISISSCAN_FILE_COMMIT_H
#define ISISSCAN_FILE_COMMIT_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

class StagedFile;

namespace isisscan {

// A file written over a while (the one PDF of a batch, a page at a time)
// under a temporary name, given its name by Commit; until then, or when the
// run is stopped, nothing stands under the name.
class FileInProgress {
public:
  explicit FileInProgress(std::string file);
  ~FileInProgress(); // a temporary not committed is removed
  FileInProgress(const FileInProgress &) = delete;
  FileInProgress &operator=(const FileInProgress &) = delete;

  // Creates the temporary; a device or FIFO at the name is refused. "" or
  // "writing <file> failed: <reason>".
  std::string Begin();
  FILE *stream() const;
  // As CommitFile gives the temporary its name.
  std::string Commit(bool replace, bool *taken);

private:
  std::string file_;
  std::unique_ptr<StagedFile> staged_;
};

// Calls write with the temporary file's stream; when it returns "", gives
// the temporary the name file: over whatever has the name (replace; a link
// is replaced, not followed), or only where the name is free (*taken (OUT)
// is then true when it was not). A device or FIFO at the name is refused
// before anything is written. Returns "" on success, else "writing <file>
// failed: <reason>"; the temporary is gone either way.
std::string CommitFile(const std::string &file, bool replace, bool *taken,
                       const std::function<std::string(FILE *out)> &write);

// The system's reason for errno, as text.
std::string SystemReason(int error);

} // namespace isisscan

#endif
