/* Preloaded into a writer process: a file system without hard links, as
 * FAT, exFAT and many network shares are, where link() fails with EPERM. */
#include <errno.h>

/* Our builds hide symbols by default; these must replace the C library's. */
#define REPLACES_LIBC __attribute__((visibility("default")))

REPLACES_LIBC int link(const char *from, const char *to) {
  (void)from;
  (void)to;
  errno = EPERM;
  return -1;
}

REPLACES_LIBC int linkat(int fromFolder, const char *from, int toFolder, const char *to,
                         int flags) {
  (void)fromFolder;
  (void)from;
  (void)toFolder;
  (void)to;
  (void)flags;
  errno = EPERM;
  return -1;
}
