// Internal: the libtiff I/O channel under a page's TIFF handle. Writes into
// the part of a file that was there before the page are held back until the
// page is complete, and read back as written; a channel without a
// descriptor only counts what would be written.
#ifndef IMAGING_FILE_PAGE_FILE_CHANNEL_H
#define IMAGING_FILE_PAGE_FILE_CHANNEL_H

#include <stdint.h>

#include <tiffio.h>

#include <string>
#include <vector>

// The most a classic TIFF file's 32-bit offsets address.
inline constexpr uint64_t kTiffSizeLimit = UINT32_MAX;

// Bytes libtiff writes into the part of a file that was there before the
// page (the link from the last directory to the page's), held back until
// the page is complete: until then the file on disk is the file before the
// page plus bytes past its end, which no reader follows. The bytes they
// replace are read as they are applied, so that a page whose commit fails
// part way puts them back.
struct HeldWrite {
  uint64_t offset;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> replaced; // empty until applied
};

// The descriptor under a TIFF handle. Once a page is given up, discard is
// set and every further write is refused, so that closing the handle adds
// nothing. Writes past the size limit are refused the same way.
struct FileChannel {
  int fd = -1; // -1: a channel that only counts what would be written
  uint64_t position = 0;
  uint64_t end = 0; // the file's size as written so far
  uint64_t limit = kTiffSizeLimit;
  uint64_t heldBelow = 0; // writes below this offset are held back
  std::vector<HeldWrite> held;
  // Read back in place of the header's link to the first directory, as
  // written in the file: the last directory, so that libtiff links the page
  // there without walking every directory before it. Empty when unknown.
  std::vector<uint8_t> firstLink;
  bool discard = false;
  bool tooLarge = false;
  int lastError = 0;
};

// A TIFF handle over the channel, libtiff's messages silenced (failures are
// reported through result codes and FileLastErrorText), never
// memory-mapped; nullptr when libtiff refuses. name is only libtiff's label.
TIFF *OpenChannelTiff(const std::string &name, const char *mode, FileChannel *channel);

// Closes the handle without writing anything more.
void CloseChannelTiff(TIFF *tif, FileChannel *channel);

// Writes the held-back bytes: the page becomes part of the file. 0, or the
// system's error number.
int ApplyHeldWrites(FileChannel *channel);

// Puts back what the held-back bytes applied so far replaced, the last
// first.
void UndoHeldWrites(FileChannel *channel);

#endif
