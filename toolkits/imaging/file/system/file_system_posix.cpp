// The file system calls on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_system.h"

namespace {

int Result(int r) { return r == 0 ? 0 : errno; }

void Describe(const struct stat &info, FileIdentity *identity) {
  identity->device = uint64_t(info.st_dev);
  identity->inode = uint64_t(info.st_ino);
  identity->size = uint64_t(info.st_size);
  identity->modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

} // namespace

int OpenNewFile(const char *name, int *fd) {
  *fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return *fd < 0 ? errno : 0;
}

int OpenExistingFile(const char *name, int *fd) {
  // Without waiting: a FIFO put in the file's place meanwhile would hold the
  // open until some process opened its other end.
  *fd = open(name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (*fd < 0) {
    return errno;
  }
  struct stat info;
  if (fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(*fd);
    *fd = -1;
    return kNotRegularFile;
  }
  const int flags = fcntl(*fd, F_GETFL);
  if (flags >= 0) {
    fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return 0;
}

int CloseFile(int fd) { return Result(close(fd)); }

int IdentityOfOpenFile(int fd, FileIdentity *identity) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    return errno;
  }
  Describe(info, identity);
  return 0;
}

int IdentityOfName(const char *name, FileIdentity *identity) {
  struct stat info;
  if (lstat(name, &info) != 0) {
    return errno;
  }
  Describe(info, identity);
  return 0;
}

int LockWholeFile(int fd) {
  int r;
  do {
    r = flock(fd, LOCK_EX);
  } while (r != 0 && errno == EINTR);
  return Result(r);
}

int UnlockWholeFile(int fd) { return Result(flock(fd, LOCK_UN)); }

int TruncateFile(int fd, uint64_t size) { return Result(ftruncate(fd, off_t(size))); }

int64_t ReadAt(int fd, uint64_t offset, void *bytes, uint32_t count) {
  ssize_t got;
  do {
    got = pread(fd, bytes, count, off_t(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

int WriteAt(int fd, uint64_t offset, const void *bytes, uint32_t count) {
  const auto *from = static_cast<const uint8_t *>(bytes);
  while (count > 0) {
    const ssize_t put = pwrite(fd, from, count, off_t(offset));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return put < 0 ? errno : ENOSPC; // a write that takes nothing: the disk is full
    }
    from += put;
    offset += uint64_t(put);
    count -= uint32_t(put);
  }
  return 0;
}

int ReplaceName(const char *from, const char *to) { return Result(rename(from, to)); }

int CreateName(const char *from, const char *to) {
  // A second name for the file, made only where none exists, then the
  // first one dropped: the file appears under to whole or not at all.
  if (link(from, to) == 0) {
    unlink(from);
    return 0;
  }
  const int error = errno;
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK &&
      error != ENOSYS) {
    return error;
  }
  // A file system without hard links (FAT, many network shares): a rename
  // that refuses to replace, where the system has one; else a rename after
  // a look, which two creators at the same instant could both pass.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno == EEXIST) {
    return EEXIST;
  }
  struct stat info;
  if (lstat(to, &info) == 0) {
    return EEXIST;
  }
  return Result(rename(from, to));
}

int RemoveName(const char *name) { return Result(unlink(name)); }

int RegularFileMode(const char *name, uint32_t *mode) {
  struct stat info;
  if (lstat(name, &info) != 0) {
    return errno;
  }
  *mode = S_ISREG(info.st_mode) ? uint32_t(info.st_mode & 07777) : 0;
  return 0;
}

int SetFileMode(int fd, uint32_t mode) { return Result(fchmod(fd, mode_t(mode))); }

int SpecialFileAt(const char *name, bool *special) {
  struct stat info;
  if (lstat(name, &info) != 0) {
    return errno;
  }
  *special = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode);
  return 0;
}

int CreatePrivateFolder(const char *name) { return Result(mkdir(name, 0700)); }

uint64_t ProcessNumber() { return uint64_t(getpid()); }
