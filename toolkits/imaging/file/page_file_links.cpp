// Walking a TIFF file's chain of directories by their links.
#include "page_file_links.h"

#include "file_system.h"

bool TiffLinks::Read(int file) {
  fd = file;
  uint8_t header[8];
  if (ReadAt(fd, 0, header, 8) != 8 || (header[0] != 'I' && header[0] != 'M')) {
    return false;
  }
  // Number depends on little, so the byte order has to be settled before the version is read.
  // Version 43 selects the BigTIFF widths, and any other value is treated as classic.
  little = header[0] == 'I';
  big = Number(header + 2, 2) == 43;
  width = big ? 8 : 4;
  countWidth = big ? 8 : 2;
  entrySize = big ? 20 : 12;
  firstLinkAt = big ? 8 : kFirstLinkAt;
  return true;
}

// Bytes 01 02 give 513 (0x0201) when little and 258 (0x0102) otherwise. The count may be at most
// 8.
uint64_t TiffLinks::Number(const uint8_t *bytes, int count) const {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    value |= uint64_t(bytes[little ? i : count - 1 - i]) << (8 * i);
  }
  return value;
}

uint64_t TiffLinks::ReadNumber(uint64_t at, int count) const {
  uint8_t bytes[8];
  return ReadAt(fd, at, bytes, uint32_t(count)) == count ? Number(bytes, count) : UINT64_MAX;
}

// The link follows the entry count and the entries. A classic directory at 100 with 10 entries has
// it at 100 + 2 + 10 * 12 = 222, a BigTIFF one at 100 + 8 + 10 * 20 = 308.
uint64_t TiffLinks::LinkOf(uint64_t directory) const {
  const uint64_t count = ReadNumber(directory, countWidth);
  return count == UINT64_MAX ? UINT64_MAX : directory + uint64_t(countWidth) + count * entrySize;
}

uint64_t TiffLinks::FirstDirectory() const { return ReadNumber(firstLinkAt, width); }

// Loops are found by Brent's method: each directory is compared with one
// kept at steps 1, 2, 4, 8, ..., so that a loop shows within twice its
// length and nothing grows with the chain.
uint64_t TiffLinks::LastDirectory(uint64_t first, uint64_t size) const {
  uint64_t last = 0, kept = 0, steps = 0, power = 1;
  for (uint64_t next = first; next != 0;) {
    // The initial kept of 0 never matches, as a 0 link ends the loop. In a chain A, B, C, B, ...
    // kept becomes A, then C, and the second arrival at C reports the loop.
    if (next == UINT64_MAX || next >= size || next == kept) {
      return kBrokenChain;
    }
    last = next;
    const uint64_t linkAt = LinkOf(last);
    next = linkAt == UINT64_MAX ? UINT64_MAX : ReadNumber(linkAt, width);
    if (++steps == power) {
      kept = last;
      power *= 2;
      steps = 0;
    }
  }
  return last;
}

// A file whose header links to no directory passes, since LastDirectory then returns 0. An
// unreadable header does not.
bool DirectoriesEnd(int fd, uint64_t size) {
  TiffLinks links;
  return links.Read(fd) && links.LastDirectory(links.FirstDirectory(), size) != kBrokenChain;
}

// Stricter than TiffLinks::Read: both byte-order letters and both version bytes must agree. 42
// marks a classic file and 43 a BigTIFF one.
bool LooksLikeTiff(int fd) {
  uint8_t header[4];
  if (ReadAt(fd, 0, header, 4) != 4) {
    return false;
  }
  const bool little = header[0] == 'I' && header[1] == 'I' && header[3] == 0;
  const bool big = header[0] == 'M' && header[1] == 'M' && header[2] == 0;
  return (little && (header[2] == 42 || header[2] == 43)) ||
         (big && (header[3] == 42 || header[3] == 43));
}
