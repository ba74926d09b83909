// The file system calls on Windows. Files are opened with every share mode,
// so that a file kept open between pages can still be read, replaced or
// removed by others, as on POSIX systems. A reparse point (a symbolic link
// or a junction) is opened as itself, never followed.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "file_system.h"

namespace {

// Turns Win32 codes into the errno values the POSIX side gives, so that callers can test for
// EEXIST or ENOENT on either platform. A code not listed becomes EIO.
int ErrnoOf(DWORD error) {
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_WRITE_PROTECT:
    return EACCES;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return EEXIST;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_FILENAME_EXCED_RANGE:
    return ENAMETOOLONG;
  case ERROR_TOO_MANY_OPEN_FILES:
    return EMFILE;
  default:
    return EIO;
  }
}

// To be called straight after the call that failed: another system call in between may overwrite
// the thread's last error.
int LastErrno() { return ErrnoOf(GetLastError()); }

// The handle still belongs to the descriptor: CloseFile ends both, so it is never passed to
// CloseHandle.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// On success the descriptor owns the handle; on every failure the handle is closed and *fd is left
// at -1.
int OpenWith(const char *name, DWORD disposition, int *fd) {
  *fd = -1;
  HANDLE handle = CreateFileA(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastErrno();
  }
  BY_HANDLE_FILE_INFORMATION info;
  int refused = 0;
  // The order matters: info is filled only once the handle is known to be a disk file, and the
  // reparse test below reads it only when that call succeeded.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refused = kNotRegularFile;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refused = ELOOP;
  }
  if (refused != 0) {
    CloseHandle(handle);
    return refused;
  }
  *fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (*fd < 0) {
    CloseHandle(handle);
    return EMFILE;
  }
  return 0;
}

int Describe(HANDLE handle, FileIdentity *identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    return LastErrno();
  }
  identity->device = info.dwVolumeSerialNumber;
  // Two 32-bit halves make one index: high 1 and low 5 give 0x100000005. SameFile compares it
  // together with the volume's serial number.
  identity->inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity->size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const uint64_t ticks = (uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                         info.ftLastWriteTime.dwLowDateTime; // 100 ns
  identity->modified = int64_t(ticks * 100);
  return 0;
}

// Splits an offset into the halves Win32 wants: 5 GiB, 0x140000000, becomes Offset 0x40000000 and
// OffsetHigh 1.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = DWORD(offset);
  at.OffsetHigh = DWORD(offset >> 32);
  return at;
}

} // namespace

int OpenNewFile(const char *name, int *fd) { return OpenWith(name, CREATE_NEW, fd); }

int OpenExistingFile(const char *name, int *fd) { return OpenWith(name, OPEN_EXISTING, fd); }

int CloseFile(int fd) { return _close(fd) == 0 ? 0 : errno; }

int IdentityOfOpenFile(int fd, FileIdentity *identity) { return Describe(HandleOf(fd), identity); }

int IdentityOfName(const char *name, FileIdentity *identity) {
  // Asking for no access lets a file be described without reading or writing it; the backup flag
  // is what lets a folder be opened at all.
  HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastErrno();
  }
  const int error = Describe(handle, identity);
  CloseHandle(handle);
  return error;
}

int LockWholeFile(int fd) {
  OVERLAPPED whole = At(0);
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the present holder. The range runs far
  // past the file's end, so bytes appended later are covered too.
  return LockFileEx(HandleOf(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)
             ? 0
             : LastErrno();
}

int UnlockWholeFile(int fd) {
  // Must name the same range as LockWholeFile, or the system finds no such lock to release.
  OVERLAPPED whole = At(0);
  return UnlockFileEx(HandleOf(fd), 0, MAXDWORD, MAXDWORD, &whole) ? 0 : LastErrno();
}

// _chsize_s returns the error number itself, so errno is not consulted.
int TruncateFile(int fd, uint64_t size) { return _chsize_s(fd, int64_t(size)); }

int64_t ReadAt(int fd, uint64_t offset, void *bytes, uint32_t count) {
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  if (!ReadFile(HandleOf(fd), bytes, count, &got, &at)) {
    // A positioned read at or past the end fails with this code; it is reported as 0 bytes, as
    // pread does.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return int64_t(got);
}

int WriteAt(int fd, uint64_t offset, const void *bytes, uint32_t count) {
  const auto *from = static_cast<const uint8_t *>(bytes);
  while (count > 0) {
    OVERLAPPED at = At(offset);
    DWORD put = 0;
    if (!WriteFile(HandleOf(fd), from, count, &put, &at)) {
      return LastErrno();
    }
    // A write that succeeds but takes nothing would otherwise repeat this loop forever.
    if (put == 0) {
      return ENOSPC;
    }
    from += put;
    offset += put;
    count -= put;
  }
  return 0;
}

int ReplaceName(const char *from, const char *to) {
  // Copying is not allowed as a fallback, so both names must be on one volume.
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : LastErrno();
}

int CreateName(const char *from, const char *to) {
  // A taken name comes back as EEXIST, on which CommitNewPage either adds its page to that file or
  // reports kNameTaken.
  return MoveFileExA(from, to, 0) ? 0 : LastErrno(); // without REPLACE_EXISTING
}

int RemoveName(const char *name) { return DeleteFileA(name) ? 0 : LastErrno(); }

// The mode is 0 for whatever the name is, so OpenNewPageFile skips SetFileMode; on an error *mode
// is left untouched.
int RegularFileMode(const char *name, uint32_t *mode) {
  FileIdentity identity;
  const int error = IdentityOfName(name, &identity);
  if (error == 0) {
    *mode = 0;
  }
  return error;
}

int SetFileMode(int, uint32_t) { return 0; }

int SpecialFileAt(const char *name, bool *special) {
  // Devices such as NUL cannot be renamed over: the rename fails on its own.
  if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
    return ENOENT;
  }
  *special = false;
  return 0;
}

int CreatePrivateFolder(const char *name) {
  // The folder's default security: the user's own profile's, as for the
  // files made in it.
  return CreateDirectoryA(name, nullptr) ? 0 : LastErrno();
}

uint64_t ProcessNumber() { return GetCurrentProcessId(); }
