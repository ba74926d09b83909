// The few operating-system calls that every file this project writes goes
// through, one definition per platform: the file library's pages, isisscan's
// own files and the drivers' stored settings. A file is only ever created
// new (never opened by a name someone else may have made first), a link is
// never followed when a file is created, opened to add to or replaced, and a
// FIFO or device never stands where a file is opened.
#ifndef IMAGING_FILE_SYSTEM_FILE_SYSTEM_H
#define IMAGING_FILE_SYSTEM_FILE_SYSTEM_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

// Which file a name or an open descriptor is, and how it stood.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified = 0; // nanoseconds
};

// What the calls below answer for a name that is not a regular file (a
// FIFO, a device, a socket, a folder) where one is opened.
inline constexpr int kNotRegularFile = ENODEV;

// Each returns 0, or the system's error number.
// Created here, never an existing name: EEXIST when the name is taken by
// anything, a link or a dangling link included.
int OpenNewFile(const char *name, int *fd);
// A regular file that exists, for adding pages: ENOENT when absent, ELOOP
// for a link (never followed), kNotRegularFile for anything else.
int OpenExistingFile(const char *name, int *fd);
int CloseFile(int fd);
int IdentityOfOpenFile(int fd, FileIdentity *identity);
// What the name itself is, a link not followed; ENOENT when absent.
int IdentityOfName(const char *name, FileIdentity *identity);
int LockWholeFile(int fd); // exclusive; waits for others
int UnlockWholeFile(int fd);
int TruncateFile(int fd, uint64_t size);
int64_t ReadAt(int fd, uint64_t offset, void *bytes, uint32_t count);    // bytes read, or -1
int WriteAt(int fd, uint64_t offset, const void *bytes, uint32_t count); // all of them, or why not
// Atomic over an existing name; a link there is replaced, not followed.
int ReplaceName(const char *from, const char *to);
int CreateName(const char *from, const char *to); // EEXIST when to exists: nothing done
int RemoveName(const char *name);
// The permissions of the regular file the name is (0 for a link, anything
// else, or where the system has none to keep); ENOENT when there is none.
int RegularFileMode(const char *name, uint32_t *mode);
int SetFileMode(int fd, uint32_t mode);
// What the name itself is, a link not followed: ENOENT when nothing, else 0
// with *special true for a device, FIFO or socket (not a file, a folder or
// a link).
int SpecialFileAt(const char *name, bool *special);
// A folder created new (EEXIST when taken) that only this user may enter:
// mode 0700 on POSIX; on Windows its parent's permissions (the user's own
// temporary folder's).
int CreatePrivateFolder(const char *name);
// A number that tells this process's temporary files from another's.
uint64_t ProcessNumber();

// The system's reason for an error number of these calls, as one phrase.
std::string FileSystemReason(int error);

// What ends the folder part of a file name; whether a file must be closed
// before another is renamed over it.
// The longest path and file name the system takes.
#if defined(_WIN32)
inline constexpr const char *kFolderSeparators = "/\\:";
inline constexpr bool kReplaceNeedsTargetClosed = true;
inline constexpr size_t kLongestPath = 259;
#else
inline constexpr const char *kFolderSeparators = "/";
inline constexpr bool kReplaceNeedsTargetClosed = false;
inline constexpr size_t kLongestPath = 4095;
#endif
inline constexpr size_t kLongestName = 255;

inline bool SameFile(const FileIdentity &a, const FileIdentity &b) {
  return a.device == b.device && a.inode == b.inode;
}

#endif
