// Internal: the few operating-system calls the file library needs beyond
// reading and writing, one definition per platform.
#ifndef IMAGING_FILE_FILE_SYSTEM_H
#define IMAGING_FILE_FILE_SYSTEM_H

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

// Each returns 0, or the system's error number.
int OpenNewFile(const char *name, int *fd);      // created here, never an existing one
int OpenOrCreateFile(const char *name, int *fd); // for adding pages
int OpenExistingFile(const char *name, int *fd); // ENOENT when absent
int CloseFile(int fd);
int IdentityOfOpenFile(int fd, FileIdentity *identity);
int IdentityOfName(const char *name, FileIdentity *identity); // ENOENT when absent
int LockWholeFile(int fd);                                    // exclusive; waits for others
int UnlockWholeFile(int fd);
int TruncateFile(int fd, uint64_t size);
int64_t ReadAt(int fd, uint64_t offset, void *bytes, uint32_t count);    // bytes read, or -1
int WriteAt(int fd, uint64_t offset, const void *bytes, uint32_t count); // all of them, or why not
int ReplaceName(const char *from, const char *to); // atomic over an existing file
int CreateName(const char *from, const char *to);  // EEXIST when to exists: nothing done
int RemoveName(const char *name);
// The file a name leads to, links followed, and its permissions (0 where
// the system has none to keep); ENOENT when there is none.
int ExistingTarget(const char *name, std::string *target, uint32_t *mode);
int SetFileMode(int fd, uint32_t mode);
// What a name leads to, links followed: ENOENT when nothing, else 0 with
// *special true for a device, FIFO or socket (not a file, not a folder).
int SpecialFileAt(const char *name, bool *special);
// A number that tells this process's temporary files from another's.
uint64_t ProcessNumber();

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
