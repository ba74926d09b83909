// Files planted by another user in a folder both share, as a hostile user of
// a shared scan folder or /tmp would plant them: a sticky, world-writable
// folder of that user's, links and FIFOs made by that user. The other user is
// the test running as root switched to another id (as setpriv --reuid does)
// in a child process, so the suites need root; Unavailable says why not.
#ifndef ISISACQ_TESTS_CLI_OTHER_USER_H
#define ISISACQ_TESTS_CLI_OTHER_USER_H

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <thread>

namespace cli_test {

class OtherUser {
public:
  // "" when files can be planted as another user, else why not (for
  // GTEST_SKIP).
  static std::string Unavailable();

  // A sticky folder that anybody may write, owned by the other user, made in
  // parent (which others are then let through, not read).
  static bool MakeSharedFolder(const std::filesystem::path &parent,
                               const std::filesystem::path &folder);
  // A symbolic link at link that leads to target, made by the other user.
  static bool PlantLink(const std::filesystem::path &target, const std::filesystem::path &link);
  // A FIFO at path, made by the other user.
  static bool PlantFifo(const std::filesystem::path &path);

  static constexpr uid_t kId = 65534; // nobody
};

// Reads whatever is written into a FIFO, on a thread of its own, so that a
// writer that opens it goes on at once instead of waiting for a reader: the
// test sees what was written instead of hanging. The FIFO is held open for
// reading and writing meanwhile, so that its reader never sees an end.
class FifoReader {
public:
  explicit FifoReader(const std::filesystem::path &fifo);
  ~FifoReader();
  FifoReader(const FifoReader &) = delete;
  FifoReader &operator=(const FifoReader &) = delete;

  // Once every writer is done: ends the reading and returns the bytes that
  // were written into the FIFO.
  size_t Finish();

private:
  int fifo_ = -1;
  int stop_[2] = {-1, -1};
  size_t bytes_ = 0;
  std::thread reader_;
};

} // namespace cli_test

#endif
