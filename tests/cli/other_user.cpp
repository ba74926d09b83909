#include "other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cli_test {

namespace {

// Runs plant as the other user in a child process (which calls only system
// calls: the test may have threads). True when it returned 0.
template <typename Plant> bool AsOtherUser(Plant plant) {
  const pid_t pid = fork();
  if (pid == 0) {
    const gid_t group = OtherUser::kId;
    if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
        setresuid(OtherUser::kId, OtherUser::kId, OtherUser::kId) != 0) {
      _exit(125);
    }
    _exit(plant() == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

} // namespace

std::string OtherUser::Unavailable() {
  if (geteuid() != 0) {
    return "planting files as another user needs root (CI runs the suites as root)";
  }
  return AsOtherUser([] { return 0; }) ? "" : "cannot switch to user id 65534";
}

bool OtherUser::MakeSharedFolder(const std::filesystem::path &parent,
                                 const std::filesystem::path &folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error && chmod(parent.c_str(), 0711) == 0 && chown(folder.c_str(), kId, kId) == 0 &&
         chmod(folder.c_str(), 01777) == 0;
}

bool OtherUser::PlantLink(const std::filesystem::path &target, const std::filesystem::path &link) {
  const std::string from = target.string(), at = link.string();
  return AsOtherUser([&] { return symlink(from.c_str(), at.c_str()); });
}

bool OtherUser::PlantFifo(const std::filesystem::path &path) {
  const std::string at = path.string();
  return AsOtherUser([&] { return mkfifo(at.c_str(), 0666); });
}

FifoReader::FifoReader(const std::filesystem::path &fifo) {
  fifo_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (fifo_ < 0 || pipe(stop_) != 0) {
    return;
  }
  reader_ = std::thread([this] {
    char chunk[65536];
    for (;;) {
      pollfd waits[2] = {{fifo_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(waits, 2, -1) < 0) {
        return;
      }
      if ((waits[0].revents & POLLIN) != 0) {
        const ssize_t got = read(fifo_, chunk, sizeof(chunk));
        bytes_ += got > 0 ? size_t(got) : 0;
      } else if ((waits[1].revents & POLLIN) != 0) {
        return; // nothing more is waiting, and every writer is done
      }
    }
  });
}

FifoReader::~FifoReader() { Finish(); }

size_t FifoReader::Finish() {
  if (reader_.joinable()) {
    const char byte = 1;
    if (write(stop_[1], &byte, 1) == 1) {
      reader_.join();
    } else {
      reader_.detach();
    }
  }
  for (int *fd : {&fifo_, &stop_[0], &stop_[1]}) {
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  }
  return bytes_;
}

} // namespace cli_test
