// The libtiff I/O channel of a page: reads and writes through the file
// system calls, writes below the file's old end held back, a counting mode.
#include "page_file_channel.h"

#include <errno.h>
#include <stdarg.h>

#include <algorithm>

#include "fault_injection.h"
#include "file_system.h"
#include "page_file_links.h"

namespace {

// A nonzero return tells libtiff that the message has been dealt with, so it goes to no other
// handler.
int Silent(TIFF *, void *, const char *, const char *, va_list) { return 1; }

tmsize_t ChannelRead(thandle_t handle, void *buffer, tmsize_t size) {
  auto *c = static_cast<FileChannel *>(handle);
  if (c->fd < 0) {
    return 0; // a counting channel holds nothing
  }
  const int64_t got = ReadAt(c->fd, c->position, buffer, uint32_t(size));
  if (got < 0) {
    return -1;
  }
  // What libtiff reads back is what it wrote, held back or not.
  auto *bytes = static_cast<uint8_t *>(buffer);
  // Copies just the part of a held range that falls inside the bytes read. For a read of 8 bytes
  // at 0, a 4-byte range at offset 4 replaces bytes 4 to 7 of the buffer.
  auto overlay = [&](uint64_t offset, const std::vector<uint8_t> &over) {
    for (size_t i = 0; i < over.size(); ++i) {
      const uint64_t at = offset + i;
      if (at >= c->position && at < c->position + uint64_t(got)) {
        bytes[at - c->position] = over[i];
      }
    }
  };
  // The order matters: held writes come after the first link, and in the order they were made, so
  // the latest bytes written to an offset are the ones read back.
  overlay(kFirstLinkAt, c->firstLink);
  for (const HeldWrite &write : c->held) {
    overlay(write.offset, write.bytes);
  }
  c->position += uint64_t(got);
  return tmsize_t(got);
}

tmsize_t ChannelWrite(thandle_t handle, void *buffer, tmsize_t size) {
  auto *c = static_cast<FileChannel *>(handle);
  int32_t code;
  // Tested first, so that a channel given up takes no more bytes in any mode. Returning 0 for a
  // nonempty write is a short write, which libtiff takes as a failure.
  if (c->discard) {
    return 0;
  }
  // Only positions move here. The end is the highest one reached, so going back to patch a link
  // does not count bytes twice. The size limit is not applied in this mode.
  if (c->fd < 0) {
    c->position += uint64_t(size);
    c->end = std::max(c->end, c->position);
    return size;
  }
  if (FaultFires("FileWrite", &code)) {
    c->lastError = EIO;
    return -1;
  }
  // Tested before anything is held or written, so a refused write leaves no part of itself behind.
  // A write ending exactly at the limit still passes.
  if (c->position + uint64_t(size) > c->limit) {
    c->tooLarge = true;
    c->lastError = EFBIG;
    return -1;
  }
  auto *bytes = static_cast<const uint8_t *>(buffer);
  uint64_t count = uint64_t(size);
  // A write across the boundary is split. With heldBelow 1000, 10 bytes at 996 become 4 held bytes
  // and 6 written at 1000. Once the position has moved past the held part, the rest goes straight
  // to the file.
  if (c->position < c->heldBelow) {
    const uint64_t below = std::min(count, c->heldBelow - c->position);
    c->held.push_back(HeldWrite{c->position, std::vector<uint8_t>(bytes, bytes + below), {}});
    c->position += below;
    bytes += below;
    count -= below;
  }
  const int error = count > 0 ? WriteAt(c->fd, c->position, bytes, uint32_t(count)) : 0;
  if (error != 0) {
    c->lastError = error;
    return -1;
  }
  c->position += count;
  c->end = std::max(c->end, c->position);
  return size;
}

toff_t ChannelSeek(thandle_t handle, toff_t offset, int whence) {
  auto *c = static_cast<FileChannel *>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) {
    base = c->position;
  } else if (whence == SEEK_END) {
    base = c->end;
  }
  // SEEK_SET keeps the base at 0. The offset is unsigned, so a step backwards arrives as a wrapped
  // value and the addition wraps it back.
  c->position = base + offset;
  return c->position;
}

int ChannelClose(thandle_t) { return 0; } // the descriptor belongs to the PageFile

toff_t ChannelSize(thandle_t handle) { return static_cast<FileChannel *>(handle)->end; }

// Returning 0 says that no mapping is available, and libtiff falls back to ChannelRead, where held
// bytes are laid over the file's.
int ChannelMap(thandle_t, void **, toff_t *) { return 0; }
void ChannelUnmap(thandle_t, void *, toff_t) {}

} // namespace

TIFF *OpenChannelTiff(const std::string &name, const char *mode, FileChannel *channel) {
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    return nullptr;
  }
  // Set through the options, the handlers apply to this handle alone and leave the process-wide
  // ones untouched.
  TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
  // Not memory-mapped ("m"): every read goes through the channel.
  TIFF *tif = TIFFClientOpenExt(name.c_str(), mode, channel, ChannelRead, ChannelWrite, ChannelSeek,
                                ChannelClose, ChannelSize, ChannelMap, ChannelUnmap, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

void CloseChannelTiff(TIFF *tif, FileChannel *channel) {
  // Must come before TIFFClose, which flushes whatever the handle still has pending. A page that
  // is to be kept needs its directory written before this call.
  channel->discard = true;
  TIFFClose(tif);
}

// Applies the writes in the order libtiff made them, so that where two overlap the later one
// stands. It stops at the first failure, and entries not reached keep an empty replaced.
int ApplyHeldWrites(FileChannel *c) {
  for (HeldWrite &write : c->held) {
    const uint32_t count = uint32_t(write.bytes.size());
    std::vector<uint8_t> replaced(count);
    if (ReadAt(c->fd, write.offset, replaced.data(), count) != int64_t(count)) {
      return EIO;
    }
    // Recorded before the write, so that even a write failing half way can be undone. If the read
    // above fails, replaced stays empty and UndoHeldWrites passes over the entry.
    write.replaced = std::move(replaced);
    const int error = WriteAt(c->fd, write.offset, write.bytes.data(), count);
    if (error != 0) {
      return error;
    }
  }
  return 0;
}

void UndoHeldWrites(FileChannel *c) {
  // Backwards, because a second write to the same offset saved the first one's bytes as replaced.
  // Undoing the second and then the first ends with the original bytes.
  for (auto write = c->held.rbegin(); write != c->held.rend(); ++write) {
    if (!write->replaced.empty()) {
      WriteAt(c->fd, write->offset, write->replaced.data(), uint32_t(write->replaced.size()));
    }
  }
}
