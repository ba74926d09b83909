// The file a page goes into: a temporary renamed into place, or a locked
// append that is rolled back on failure, with the appended files kept open
// between pages.
#include "page_file.h"

#include <errno.h>
#include <stdarg.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "file_errors.h"
#include "file_system.h"
#include "imaging_test_control.h"
#include "imaging_toolkit.h"

namespace {

// The most a classic TIFF file's 32-bit offsets address.
constexpr uint64_t kTiffSizeLimit = UINT32_MAX;
// Room for a page's header, directory, colour map and strip tables.
constexpr uint64_t kDirectoryRoom = 64 * 1024;
// Appended files kept open at once; the oldest goes first.
constexpr size_t kKeptFiles = 8;

std::atomic<uint64_t> fileSizeLimit{kTiffSizeLimit};

// libtiff's messages about our own files are dropped: failures are reported
// through result codes and FileLastErrorText.
int Silent(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// Bytes libtiff writes into the part of a file that was there before the
// page (the link from the last directory to the page's), held back until
// the page is complete: until then the file on disk is the file before the
// page plus bytes past its end, which no reader follows.
struct HeldWrite {
  uint64_t offset;
  std::vector<uint8_t> bytes;
};

// The descriptor under a TIFF handle. Once a page is given up, discard is
// set and every further write is refused, so that closing the handle adds
// nothing. Writes past the size limit are refused the same way.
struct FileChannel {
  int fd = -1;
  uint64_t position = 0;
  uint64_t limit = kTiffSizeLimit;
  uint64_t heldBelow = 0; // writes below this offset are held back
  std::vector<HeldWrite> held;
  bool discard = false;
  bool tooLarge = false;
  int lastError = 0;
};

tmsize_t ChannelRead(thandle_t handle, void *buffer, tmsize_t size) {
  auto *c = static_cast<FileChannel *>(handle);
  const int64_t got = ReadAt(c->fd, c->position, buffer, uint32_t(size));
  if (got < 0) {
    return -1;
  }
  // What libtiff reads back is what it wrote, held back or not.
  auto *bytes = static_cast<uint8_t *>(buffer);
  for (const HeldWrite &write : c->held) {
    for (size_t i = 0; i < write.bytes.size(); ++i) {
      const uint64_t at = write.offset + i;
      if (at >= c->position && at < c->position + uint64_t(got)) {
        bytes[at - c->position] = write.bytes[i];
      }
    }
  }
  c->position += uint64_t(got);
  return tmsize_t(got);
}

tmsize_t ChannelWrite(thandle_t handle, void *buffer, tmsize_t size) {
  auto *c = static_cast<FileChannel *>(handle);
  int32_t code;
  if (c->discard) {
    return 0;
  }
  if (FaultFires("FileWrite", &code)) {
    c->lastError = EIO;
    return -1;
  }
  if (c->position + uint64_t(size) > c->limit) {
    c->tooLarge = true;
    c->lastError = EFBIG;
    return -1;
  }
  auto *bytes = static_cast<const uint8_t *>(buffer);
  uint64_t count = uint64_t(size);
  if (c->position < c->heldBelow) {
    const uint64_t below = std::min(count, c->heldBelow - c->position);
    c->held.push_back(HeldWrite{c->position, std::vector<uint8_t>(bytes, bytes + below)});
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
  return size;
}

// Writes the held-back bytes: the page becomes part of the file.
int ApplyHeldWrites(FileChannel *c) {
  for (const HeldWrite &write : c->held) {
    const int error =
        WriteAt(c->fd, write.offset, write.bytes.data(), uint32_t(write.bytes.size()));
    if (error != 0) {
      return error;
    }
  }
  c->held.clear();
  return 0;
}

toff_t ChannelSeek(thandle_t handle, toff_t offset, int whence) {
  auto *c = static_cast<FileChannel *>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) {
    base = c->position;
  } else if (whence == SEEK_END) {
    FileIdentity identity;
    if (IdentityOfOpenFile(c->fd, &identity) != 0) {
      return toff_t(-1);
    }
    base = identity.size;
  }
  c->position = base + offset;
  return c->position;
}

int ChannelClose(thandle_t) { return 0; } // the descriptor belongs to the PageFile

toff_t ChannelSize(thandle_t handle) {
  FileIdentity identity;
  return IdentityOfOpenFile(static_cast<FileChannel *>(handle)->fd, &identity) == 0 ? identity.size
                                                                                    : 0;
}

int ChannelMap(thandle_t, void **, toff_t *) { return 0; }
void ChannelUnmap(thandle_t, void *, toff_t) {}

} // namespace

struct PageFile {
  std::string name;
  std::string writeName; // a new file's temporary; name when appending
  bool append = false;
  bool createdHere = false; // appending to a file that held nothing yet
  uint64_t sizeBefore = 0;
  FileIdentity left; // a kept file as this thread left it
  FileChannel channel;
  TIFF *tif = nullptr;
};

namespace {

std::mutex keptLock;
std::map<std::string, std::unique_ptr<PageFile>> keptFiles;

std::string TemporaryName(const std::string &name) {
  static std::atomic<uint64_t> counter{0};
  const size_t slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  if (leaf.size() > 200) {
    leaf.resize(200); // the temporary's own name must stay within the system's limit
  }
  return folder + "." + leaf + "." + std::to_string(ProcessNumber()) + "." +
         std::to_string(++counter) + ".part";
}

bool OpenTiff(PageFile *file, const char *mode) {
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    return false;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
  // Not memory-mapped ("m"): every read goes through the channel.
  file->tif =
      TIFFClientOpenExt(file->name.c_str(), mode, &file->channel, ChannelRead, ChannelWrite,
                        ChannelSeek, ChannelClose, ChannelSize, ChannelMap, ChannelUnmap, options);
  TIFFOpenOptionsFree(options);
  return file->tif != nullptr;
}

// Closes a handle without writing anything more.
void CloseTiff(PageFile *file) {
  if (file->tif != nullptr) {
    file->channel.discard = true;
    TIFFClose(file->tif);
    file->tif = nullptr;
  }
}

void CloseKept(std::unique_ptr<PageFile> file) {
  CloseTiff(file.get());
  CloseFile(file->channel.fd);
}

std::unique_ptr<PageFile> TakeKept(const std::string &name) {
  std::lock_guard<std::mutex> guard(keptLock);
  auto found = keptFiles.find(name);
  if (found == keptFiles.end()) {
    return nullptr;
  }
  std::unique_ptr<PageFile> file = std::move(found->second);
  keptFiles.erase(found);
  return file;
}

void Keep(std::unique_ptr<PageFile> file) {
  std::unique_ptr<PageFile> evicted, replaced;
  {
    std::lock_guard<std::mutex> guard(keptLock);
    auto found = keptFiles.find(file->name);
    if (found != keptFiles.end()) {
      replaced = std::move(found->second);
      keptFiles.erase(found);
    } else if (keptFiles.size() >= kKeptFiles) {
      evicted = std::move(keptFiles.begin()->second);
      keptFiles.erase(keptFiles.begin());
    }
    keptFiles.emplace(file->name, std::move(file));
  }
  if (replaced) {
    CloseKept(std::move(replaced));
  }
  if (evicted) {
    CloseKept(std::move(evicted));
  }
}

int32_t RefuseTooLarge(const std::string &name, uint64_t limit) {
  SetFileError("cannot write", name,
               "the page would take the file past " + std::to_string(limit) +
                   " bytes, the most a TIFF file can address");
  return IMG_ERR_FILE_TOO_LARGE;
}

int32_t OpenNewPageFile(std::unique_ptr<PageFile> file, uint64_t pageBytes, PageFile **out) {
  if (pageBytes + kDirectoryRoom > file->channel.limit) {
    return RefuseTooLarge(file->name, file->channel.limit);
  }
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    file->writeName = TemporaryName(file->name);
    error = OpenNewFile(file->writeName.c_str(), &file->channel.fd);
  }
  if (error != 0) {
    SetFileError("cannot create", file->name, SystemReason(error));
    return IMG_ERR_OPEN_FAILED;
  }
  if (!OpenTiff(file.get(), "wm")) {
    CloseFile(file->channel.fd);
    RemoveName(file->writeName.c_str());
    SetFileError("cannot create", file->name, "the TIFF file could not be started");
    return IMG_ERR_OPEN_FAILED;
  }
  *out = file.release();
  return IMG_OK;
}

// Locks the file under name for this page: the file kept from this thread's
// last page when nobody changed it since, else the file opened anew. A name
// that no longer leads to the locked file (removed or replaced meanwhile)
// is opened again.
int32_t LockAppendedFile(PageFile **out, const std::string &name, uint64_t limit) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::unique_ptr<PageFile> file = TakeKept(name);
    const bool kept = file != nullptr;
    if (!kept) {
      file = std::make_unique<PageFile>();
      file->name = name;
      file->writeName = name;
      file->append = true;
      const int error = OpenOrCreateFile(name.c_str(), &file->channel.fd);
      if (error != 0) {
        SetFileError("cannot open", name, SystemReason(error));
        return IMG_ERR_OPEN_FAILED;
      }
    }
    file->channel.limit = limit;
    const int error = LockWholeFile(file->channel.fd);
    if (error != 0) {
      SetFileError("cannot lock", name, SystemReason(error));
      CloseKept(std::move(file));
      return IMG_ERR_OPEN_FAILED;
    }
    FileIdentity now, named;
    const bool same = IdentityOfOpenFile(file->channel.fd, &now) == 0 &&
                      IdentityOfName(name.c_str(), &named) == 0 && SameFile(now, named);
    const bool unchanged =
        !kept || (now.size == file->left.size && now.modified == file->left.modified);
    if (same && unchanged) {
      file->sizeBefore = now.size;
      file->createdHere = now.size == 0;
      file->channel.heldBelow = now.size;
      file->channel.held.clear();
      *out = file.release();
      return IMG_OK;
    }
    UnlockWholeFile(file->channel.fd);
    CloseKept(std::move(file)); // the next attempt opens the file as it is now
  }
  SetFileError("cannot open", name, "the file keeps being replaced");
  return IMG_ERR_OPEN_FAILED;
}

// After a failed append was cut off: the directory that pointed into the
// cut part (or the header, when the file held none) points nowhere again.
void Relink(int fd, uint64_t size) {
  uint8_t header[16];
  auto read = [fd](uint64_t offset, uint8_t *bytes, int count) {
    return ReadAt(fd, offset, bytes, uint32_t(count)) == count;
  };
  if (!read(0, header, 8)) {
    return;
  }
  const bool little = header[0] == 'I';
  auto number = [little](const uint8_t *bytes, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      value |= uint64_t(bytes[little ? i : width - 1 - i]) << (8 * i);
    }
    return value;
  };
  const bool big = number(header + 2, 2) == 43;
  const int width = big ? 8 : 4;      // an offset
  const int countWidth = big ? 8 : 2; // a directory's entry count
  const uint64_t entrySize = big ? 20 : 12;
  if (big && !read(0, header, 16)) {
    return;
  }
  uint64_t pointerAt = big ? 8 : 4;
  uint64_t offset = number(header + pointerAt, width);
  for (uint64_t hops = 0; offset != 0 && hops <= size / entrySize + 1; ++hops) {
    if (offset >= size) {
      const uint8_t zero[8] = {};
      WriteAt(fd, pointerAt, zero, uint32_t(width));
      return;
    }
    uint8_t field[8];
    if (!read(offset, field, countWidth)) {
      return;
    }
    pointerAt = offset + uint64_t(countWidth) + number(field, countWidth) * entrySize;
    if (!read(pointerAt, field, width)) {
      return;
    }
    offset = number(field, width);
  }
}

int32_t OpenAppendPageFile(const std::string &name, uint64_t pageBytes, uint64_t limit,
                           PageFile **out) {
  PageFile *locked = nullptr;
  int32_t r = LockAppendedFile(&locked, name, limit);
  if (r != IMG_OK) {
    return r;
  }
  std::unique_ptr<PageFile> file(locked);
  if (file->sizeBefore + pageBytes + kDirectoryRoom > limit) {
    r = RefuseTooLarge(name, limit);
  } else if (file->tif == nullptr && !OpenTiff(file.get(), "am")) {
    // Appending to an empty file makes a new TIFF file; anything else that
    // libtiff cannot open is not a TIFF file a page can be added to.
    SetFileError("cannot add a page to", name, "it is not a TIFF file");
    r = IMG_ERR_OPEN_FAILED;
  }
  if (r != IMG_OK) {
    if (file->tif == nullptr) {
      if (file->createdHere) {
        RemoveName(name.c_str()); // opening created it
      }
      UnlockWholeFile(file->channel.fd);
      CloseFile(file->channel.fd);
    } else {
      UnlockWholeFile(file->channel.fd);
      Keep(std::move(file)); // unchanged, still good for the next page
    }
    return r;
  }
  *out = file.release();
  return IMG_OK;
}

} // namespace

int32_t OpenPageFile(const char *name, bool append, uint64_t pageBytes, PageFile **out) {
  *out = nullptr;
  const uint64_t limit = fileSizeLimit.load();
  if (append) {
    return OpenAppendPageFile(name, pageBytes, limit, out);
  }
  auto file = std::make_unique<PageFile>();
  file->name = name;
  file->channel.limit = limit;
  return OpenNewPageFile(std::move(file), pageBytes, out);
}

TIFF *PageTiff(PageFile *file) { return file->tif; }

int32_t PageWriteFailure(PageFile *file) {
  if (file->channel.tooLarge) {
    return RefuseTooLarge(file->name, file->channel.limit);
  }
  SetFileError("cannot write", file->name,
               SystemReason(file->channel.lastError != 0 ? file->channel.lastError : EIO));
  return IMG_ERR_WRITE_FAILED;
}

int32_t CommitPage(PageFile *page) {
  std::unique_ptr<PageFile> file(page);
  if (!TIFFWriteDirectory(file->tif)) {
    const int32_t r = PageWriteFailure(file.get());
    AbandonPage(file.release());
    return r;
  }
  if (file->append) {
    const int error = ApplyHeldWrites(&file->channel);
    if (error != 0) {
      file->channel.lastError = error;
      const int32_t r = PageWriteFailure(file.get());
      AbandonPage(file.release());
      return r;
    }
    IdentityOfOpenFile(file->channel.fd, &file->left);
    UnlockWholeFile(file->channel.fd);
    Keep(std::move(file));
    return IMG_OK;
  }
  CloseTiff(file.get());
  int error = CloseFile(file->channel.fd);
  if (error == 0) {
    error = ReplaceName(file->writeName.c_str(), file->name.c_str());
  }
  if (error != 0) {
    RemoveName(file->writeName.c_str());
    SetFileError("cannot write", file->name, SystemReason(error));
    return IMG_ERR_WRITE_FAILED;
  }
  return IMG_OK;
}

void AbandonPage(PageFile *page) {
  std::unique_ptr<PageFile> file(page);
  CloseTiff(file.get());
  const int fd = file->channel.fd;
  if (!file->append) {
    CloseFile(fd);
    RemoveName(file->writeName.c_str());
    return;
  }
  // Still locked, and the name still leads here: nobody else has touched
  // the file since the page began.
  if (file->createdHere) {
    TruncateFile(fd, 0);
    RemoveName(file->name.c_str());
  } else {
    // Held-back bytes never reached the file; Relink mends a link that a
    // failed write of them left half made.
    TruncateFile(fd, file->sizeBefore);
    Relink(fd, file->sizeBefore);
  }
  UnlockWholeFile(fd);
  CloseFile(fd);
}

extern "C" IMAGING_EXTERN void IMAGING_CALL ImagingSetFileSizeLimit(int64_t bytes) {
  fileSizeLimit.store(bytes > 0 ? uint64_t(bytes) : kTiffSizeLimit);
}
