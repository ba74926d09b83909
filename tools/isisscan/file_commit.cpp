#include "file_commit.h"

#include <cerrno>

#include "file_system.h"
#include "staged_file.h"

namespace isisscan {

std::string SystemReason(int error) { return FileSystemReason(error); }

std::string CommitFile(const std::string &file, bool replace, bool *taken,
                       const std::function<std::string(FILE *out)> &write) {
  *taken = false;
  const std::string failed = "writing " + file + " failed: ";
  // The page is renamed over the name: over a device or a FIFO (/dev/null,
  // say) that would put a plain file in its place.
  bool special = false;
  if (SpecialFileAt(file.c_str(), &special) == 0 && special) {
    return failed + SystemReason(kNotRegularFile);
  }
  StagedFile staged(file);
  int error = staged.Begin();
  if (error != 0) {
    return failed + SystemReason(error);
  }
  std::string problem = write(staged.stream());
  if (!problem.empty()) {
    return failed + problem;
  }
  error = staged.Commit(replace);
  *taken = !replace && error == EEXIST;
  return error == 0 ? "" : failed + SystemReason(error);
}

} // namespace isisscan
