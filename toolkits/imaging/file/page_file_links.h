// Internal: how a TIFF file links its directories (the header to the first,
// each directory to the next, classic or big TIFF), walked on the file's
// descriptor before libtiff is shown the file.
#ifndef IMAGING_FILE_PAGE_FILE_LINKS_H
#define IMAGING_FILE_PAGE_FILE_LINKS_H

#include <stdint.h>

// Where a classic TIFF header links to the first directory.
inline constexpr uint64_t kFirstLinkAt = 4;
// A chain of directories that does not end (TiffLinks::LastDirectory).
inline constexpr uint64_t kBrokenChain = UINT64_MAX;

struct TiffLinks {
  int fd = -1;
  bool little = true;
  bool big = false;
  int width = 4;      // an offset
  int countWidth = 2; // a directory's entry count
  uint64_t entrySize = 12;
  uint64_t firstLinkAt = kFirstLinkAt;

  // Reads the header of the file open at file; false when it is none.
  bool Read(int file);
  uint64_t Number(const uint8_t *bytes, int count) const;
  // The value at, or UINT64_MAX when it cannot be read.
  uint64_t ReadNumber(uint64_t at, int count) const;
  // Where the directory at offset links to the next one.
  uint64_t LinkOf(uint64_t directory) const;
  uint64_t FirstDirectory() const;
  // The last directory of the chain from directory first (0: none), or
  // kBrokenChain when a link cannot be read, points past size or leads back
  // into the chain.
  uint64_t LastDirectory(uint64_t first, uint64_t size) const;
};

// Whether the chain of the file's directories ends: libtiff's own walk of a
// chain that loops does not end.
bool DirectoriesEnd(int fd, uint64_t size);

// Whether the bytes a file starts with are a TIFF header.
bool LooksLikeTiff(int fd);

#endif
