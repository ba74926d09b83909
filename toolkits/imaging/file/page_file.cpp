// The file a page goes into: a temporary renamed into place, or a locked
// append that is rolled back on failure and links the page to the last
// directory it remembers.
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
#include "temporary_files.h"

namespace {

// The most a classic TIFF file's 32-bit offsets address.
constexpr uint64_t kTiffSizeLimit = UINT32_MAX;
// Files whose last directory is remembered; past that, one is forgotten.
constexpr size_t kRememberedFiles = 64;
// Where a classic TIFF header links to the first directory.
constexpr uint64_t kFirstLinkAt = 4;
// A chain of directories that does not end (TiffLinks::LastDirectory).
constexpr uint64_t kBrokenChain = UINT64_MAX;

std::atomic<uint64_t> fileSizeLimit{kTiffSizeLimit};
// The calling thread's FileSetExclusiveMode.
thread_local bool exclusiveMode = false;
// Why a new file was not given its name in the exclusive mode.
constexpr const char *kNameTaken = "the name is taken, and the exclusive mode replaces nothing";

// libtiff's messages about our own files are dropped: failures are reported
// through result codes and FileLastErrorText.
int Silent(TIFF *, void *, const char *, const char *, va_list) { return 1; }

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
  auto overlay = [&](uint64_t offset, const std::vector<uint8_t> &over) {
    for (size_t i = 0; i < over.size(); ++i) {
      const uint64_t at = offset + i;
      if (at >= c->position && at < c->position + uint64_t(got)) {
        bytes[at - c->position] = over[i];
      }
    }
  };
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
  if (c->discard) {
    return 0;
  }
  if (c->fd < 0) {
    c->position += uint64_t(size);
    c->end = std::max(c->end, c->position);
    return size;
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

// Writes the held-back bytes: the page becomes part of the file.
int ApplyHeldWrites(FileChannel *c) {
  for (HeldWrite &write : c->held) {
    const uint32_t count = uint32_t(write.bytes.size());
    std::vector<uint8_t> replaced(count);
    if (ReadAt(c->fd, write.offset, replaced.data(), count) != int64_t(count)) {
      return EIO;
    }
    write.replaced = std::move(replaced);
    const int error = WriteAt(c->fd, write.offset, write.bytes.data(), count);
    if (error != 0) {
      return error;
    }
  }
  return 0;
}

// Puts back what the held-back bytes applied so far replaced, the last
// first.
void UndoHeldWrites(FileChannel *c) {
  for (auto write = c->held.rbegin(); write != c->held.rend(); ++write) {
    if (!write->replaced.empty()) {
      WriteAt(c->fd, write->offset, write->replaced.data(), uint32_t(write->replaced.size()));
    }
  }
}

toff_t ChannelSeek(thandle_t handle, toff_t offset, int whence) {
  auto *c = static_cast<FileChannel *>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) {
    base = c->position;
  } else if (whence == SEEK_END) {
    base = c->end;
  }
  c->position = base + offset;
  return c->position;
}

int ChannelClose(thandle_t) { return 0; } // the descriptor belongs to the PageFile

toff_t ChannelSize(thandle_t handle) { return static_cast<FileChannel *>(handle)->end; }

int ChannelMap(thandle_t, void **, toff_t *) { return 0; }
void ChannelUnmap(thandle_t, void *, toff_t) {}

} // namespace

struct PageFile {
  std::string name;
  std::string writeName; // a new file's temporary; name when appending
  // The permissions of the regular file a new file replaces (0: none).
  uint32_t replacedMode = 0;
  bool append = false;
  // A page that starts a file to add pages to: written as a new file and
  // given the name only where none has appeared meanwhile.
  bool startsFile = false;
  // A new file given its name only where none exists (FileSetExclusiveMode).
  bool exclusive = false;
  // A page for an empty file: written as a new file too, and renamed over
  // the empty file, which stays locked meanwhile (-1: none).
  int emptyFd = -1;
  uint64_t sizeBefore = 0;
  uint64_t lastDirectory = 0; // before the page, when remembered; else 0
  FileChannel channel;
  TIFF *tif = nullptr;
};

namespace {

// Where the last directory of a file is, as this library left the file:
// valid while the file is exactly as it was then.
struct LastDirectory {
  FileIdentity left;
  uint64_t offset = 0;
  bool little = true;
};

std::mutex rememberedLock;
std::map<std::string, LastDirectory> remembered;

bool Unchanged(const FileIdentity &a, const FileIdentity &b) {
  return SameFile(a, b) && a.size == b.size && a.modified == b.modified;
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

int32_t RefuseTooLarge(const std::string &name, uint64_t limit) {
  SetFileError("cannot write", name,
               "the page would take the file past " + std::to_string(limit) +
                   " bytes, the most a TIFF file can address");
  return IMG_ERR_FILE_TOO_LARGE;
}

// Lets go of the empty file a page was to replace.
void ReleaseEmpty(PageFile *file) {
  if (file->emptyFd >= 0) {
    UnlockWholeFile(file->emptyFd);
    CloseFile(file->emptyFd);
    file->emptyFd = -1;
  }
}

int32_t OpenNewPageFile(std::unique_ptr<PageFile> file, uint64_t pageBytes, PageFile **out) {
  if (pageBytes > file->channel.limit) {
    ReleaseEmpty(file.get());
    return RefuseTooLarge(file->name, file->channel.limit);
  }
  const int error = CreateTemporaryBeside(file->name, &file->channel.fd, &file->writeName);
  if (error != 0) {
    ReleaseEmpty(file.get());
    SetFileError("cannot create", file->name, FileSystemReason(error));
    return IMG_ERR_OPEN_FAILED;
  }
  if (file->replacedMode != 0) {
    SetFileMode(file->channel.fd, file->replacedMode);
  }
  if (!OpenTiff(file.get(), "wm")) {
    // libtiff writes the header as it opens: a failed write shows here.
    int32_t r = IMG_ERR_OPEN_FAILED;
    if (file->channel.lastError != 0) {
      r = PageWriteFailure(file.get());
    } else {
      SetFileError("cannot create", file->name, "the TIFF file could not be started");
    }
    ReleaseEmpty(file.get());
    CloseFile(file->channel.fd);
    RemoveName(file->writeName.c_str());
    return r;
  }
  *out = file.release();
  return IMG_OK;
}

// Opens and locks the file under name for this page. A name that no longer
// leads to the locked file (removed or replaced meanwhile) is opened again.
int32_t LockAppendedFile(PageFile *file, FileIdentity *now) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int error = OpenExistingFile(file->name.c_str(), &file->channel.fd);
    if (error == ENOENT) {
      return IMG_ERR_NOT_BEGUN; // gone meanwhile: the page starts the file
    }
    if (error != 0) {
      SetFileError("cannot open", file->name, FileSystemReason(error));
      return IMG_ERR_OPEN_FAILED;
    }
    error = LockWholeFile(file->channel.fd);
    if (error != 0) {
      CloseFile(file->channel.fd);
      SetFileError("cannot lock", file->name, FileSystemReason(error));
      return IMG_ERR_OPEN_FAILED;
    }
    FileIdentity named;
    if (IdentityOfOpenFile(file->channel.fd, now) == 0 &&
        IdentityOfName(file->name.c_str(), &named) == 0 && SameFile(*now, named)) {
      return IMG_OK;
    }
    UnlockWholeFile(file->channel.fd);
    CloseFile(file->channel.fd);
  }
  SetFileError("cannot open", file->name, "the file keeps being replaced");
  return IMG_ERR_OPEN_FAILED;
}

// The last directory this library left in the file, when the file is still
// as it was left.
void Recall(PageFile *file, const FileIdentity &now) {
  std::lock_guard<std::mutex> guard(rememberedLock);
  auto found = remembered.find(file->name);
  if (found == remembered.end() || !Unchanged(found->second.left, now)) {
    return;
  }
  const LastDirectory &last = found->second;
  file->lastDirectory = last.offset;
  file->channel.firstLink.resize(4);
  for (int i = 0; i < 4; ++i) {
    file->channel.firstLink[size_t(i)] = uint8_t(last.offset >> (8 * (last.little ? i : 3 - i)));
  }
}

// How a TIFF file links its directories: the header to the first, each
// directory to the next, in classic or big TIFF.
struct TiffLinks {
  int fd = -1;
  bool little = true;
  bool big = false;
  int width = 4;      // an offset
  int countWidth = 2; // a directory's entry count
  uint64_t entrySize = 12;
  uint64_t firstLinkAt = kFirstLinkAt;

  bool Read(int file) {
    fd = file;
    uint8_t header[8];
    if (ReadAt(fd, 0, header, 8) != 8 || (header[0] != 'I' && header[0] != 'M')) {
      return false;
    }
    little = header[0] == 'I';
    big = Number(header + 2, 2) == 43;
    width = big ? 8 : 4;
    countWidth = big ? 8 : 2;
    entrySize = big ? 20 : 12;
    firstLinkAt = big ? 8 : kFirstLinkAt;
    return true;
  }
  uint64_t Number(const uint8_t *bytes, int count) const {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
      value |= uint64_t(bytes[little ? i : count - 1 - i]) << (8 * i);
    }
    return value;
  }
  // The value at, or UINT64_MAX when it cannot be read.
  uint64_t ReadNumber(uint64_t at, int count) const {
    uint8_t bytes[8];
    return ReadAt(fd, at, bytes, uint32_t(count)) == count ? Number(bytes, count) : UINT64_MAX;
  }
  // Where the directory at offset links to the next one.
  uint64_t LinkOf(uint64_t directory) const {
    const uint64_t count = ReadNumber(directory, countWidth);
    return count == UINT64_MAX ? UINT64_MAX : directory + uint64_t(countWidth) + count * entrySize;
  }
  uint64_t FirstDirectory() const { return ReadNumber(firstLinkAt, width); }
  // The last directory of the chain from directory first (0: none), or
  // kBrokenChain when a link cannot be read, points past size or leads back
  // into the chain. Loops are found by Brent's method: each directory is
  // compared with one kept at steps 1, 2, 4, 8, ..., so that a loop shows
  // within twice its length and nothing grows with the chain.
  uint64_t LastDirectory(uint64_t first, uint64_t size) const {
    uint64_t last = 0, kept = 0, steps = 0, power = 1;
    for (uint64_t next = first; next != 0;) {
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
};

// Remembers where the file's last directory now is: one hop from the last
// one before the page when that was remembered, else the whole walk.
void Remember(const PageFile *file) {
  TiffLinks links;
  FileIdentity left;
  if (!links.Read(file->channel.fd) || links.big ||
      IdentityOfOpenFile(file->channel.fd, &left) != 0) {
    return;
  }
  const uint64_t from = file->lastDirectory != 0 ? file->lastDirectory : links.FirstDirectory();
  const uint64_t last = links.LastDirectory(from, left.size);
  if (last == 0 || last == kBrokenChain) {
    return; // not a chain to build on
  }
  std::lock_guard<std::mutex> guard(rememberedLock);
  if (remembered.size() >= kRememberedFiles && remembered.count(file->name) == 0) {
    remembered.erase(remembered.begin());
  }
  remembered[file->name] = LastDirectory{left, last, links.little};
}

// Whether the chain of the file's directories ends, walked by their links
// before libtiff is shown the file: libtiff's own walk of a chain that
// loops does not end.
bool DirectoriesEnd(int fd, uint64_t size) {
  TiffLinks links;
  return links.Read(fd) && links.LastDirectory(links.FirstDirectory(), size) != kBrokenChain;
}

// Whether the bytes a file starts with are a TIFF header.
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

// The bytes the page will add to a file of sizeBefore bytes, written as
// measure writes it, on a channel that only counts. libtiff places strips
// and directories at the file's end, so starting the count there gives the
// page's padding exactly; the header it writes first falls inside.
uint64_t MeasuredBytes(const PageMeasure &measure, uint64_t sizeBefore) {
  PageFile counting;
  counting.name = "(measured)";
  counting.channel.end = sizeBefore;
  if (!OpenTiff(&counting, "wm")) {
    return 0;
  }
  const bool written = measure(counting.tif);
  CloseTiff(&counting);
  return written && counting.channel.end > sizeBefore ? counting.channel.end - sizeBefore : 0;
}

// Near the limit, a page the caller can measure is measured exactly.
uint64_t BytesOfPage(uint64_t pageBytes, const PageMeasure &measure, uint64_t sizeBefore,
                     uint64_t limit) {
  constexpr uint64_t kNearLimit = 1 << 20;
  if (measure && sizeBefore + pageBytes + kNearLimit > limit) {
    return std::max(pageBytes, MeasuredBytes(measure, sizeBefore));
  }
  return pageBytes;
}

// IMG_ERR_NOT_BEGUN when the file is gone by the time it is locked: the
// page then starts it.
int32_t OpenAppendPageFile(const std::string &name, uint64_t pageBytes, const PageMeasure &measure,
                           uint64_t limit, PageFile **out) {
  auto file = std::make_unique<PageFile>();
  file->name = name;
  file->writeName = name;
  file->append = true;
  file->channel.limit = limit;
  FileIdentity now;
  int32_t r = LockAppendedFile(file.get(), &now);
  if (r != IMG_OK) {
    return r;
  }
  if (now.size == 0) {
    // An empty file: the page is made aside and renamed over it, which
    // stays locked until then, so that the name never leads to half a page.
    auto fresh = std::make_unique<PageFile>();
    fresh->name = name;
    fresh->emptyFd = file->channel.fd;
    fresh->channel.limit = limit;
    return OpenNewPageFile(std::move(fresh), BytesOfPage(pageBytes, measure, 0, limit), out);
  }
  file->sizeBefore = now.size;
  file->channel.heldBelow = now.size;
  file->channel.end = now.size;
  Recall(file.get(), now);
  const char *refusal = nullptr;
  if (file->sizeBefore + BytesOfPage(pageBytes, measure, now.size, limit) > limit) {
    r = RefuseTooLarge(name, limit);
  } else if (!LooksLikeTiff(file->channel.fd)) {
    refusal = "it is not a TIFF file";
  } else if (file->lastDirectory == 0 && !DirectoriesEnd(file->channel.fd, now.size)) {
    // (A file as this library left it needs no walk.)
    refusal = "its directories do not end: a link leads back into them or past the file's end";
  } else if (!OpenTiff(file.get(), "am")) {
    refusal = "it is not a TIFF file";
  }
  if (refusal != nullptr) {
    SetFileError("cannot add a page to", name, refusal);
    r = IMG_ERR_OPEN_FAILED;
  }
  if (r != IMG_OK) {
    UnlockWholeFile(file->channel.fd);
    CloseFile(file->channel.fd);
    return r;
  }
  *out = file.release();
  return IMG_OK;
}

// A field of a page, from one TIFF to another.
template <typename T> void CopyField(TIFF *from, TIFF *to, uint32_t tag) {
  T value;
  if (TIFFGetField(from, tag, &value) == 1) {
    TIFFSetField(to, tag, value);
  }
}

// Adds the one page of the finished file at source to the file name, its
// strips as they are: for a page that was to start name, when someone else
// started it first.
int32_t AddPageOf(const std::string &source, const std::string &name, uint64_t limit) {
  PageFile from;
  from.name = source;
  FileIdentity identity;
  int error = OpenExistingFile(source.c_str(), &from.channel.fd);
  if (error == 0 && IdentityOfOpenFile(from.channel.fd, &identity) == 0) {
    from.channel.end = identity.size;
  }
  if (error != 0 || !OpenTiff(&from, "rm")) {
    if (error == 0) {
      CloseFile(from.channel.fd);
    }
    SetFileError("cannot write", name, "the page's own file cannot be read back");
    return IMG_ERR_WRITE_FAILED;
  }
  PageFile *to = nullptr;
  int32_t r = OpenAppendPageFile(name, identity.size, PageMeasure(), limit, &to);
  if (r == IMG_OK) {
    TIFF *in = from.tif;
    TIFF *out = PageTiff(to);
    for (uint32_t tag :
         {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP, TIFFTAG_GROUP3OPTIONS}) {
      CopyField<uint32_t>(in, out, tag);
    }
    for (uint32_t tag :
         {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_COMPRESSION, TIFFTAG_PHOTOMETRIC,
          TIFFTAG_PLANARCONFIG, TIFFTAG_RESOLUTIONUNIT, TIFFTAG_FILLORDER}) {
      CopyField<uint16_t>(in, out, tag);
    }
    for (uint32_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION}) {
      CopyField<float>(in, out, tag);
    }
    uint16_t *red, *green, *blue;
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue) == 1) {
      TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    }
    std::vector<uint8_t> strip;
    for (uint32_t i = 0; i < TIFFNumberOfStrips(in) && r == IMG_OK; ++i) {
      strip.resize(size_t(TIFFRawStripSize(in, i)));
      const tmsize_t size = tmsize_t(strip.size());
      if (TIFFReadRawStrip(in, i, strip.data(), size) != size ||
          TIFFWriteRawStrip(out, i, strip.data(), size) != size) {
        r = PageWriteFailure(to);
      }
    }
    if (r == IMG_OK) {
      r = CommitPage(to);
    } else {
      AbandonPage(to);
    }
  }
  CloseTiff(&from);
  CloseFile(from.channel.fd);
  return r;
}

} // namespace

int32_t OpenPageFile(const char *name, bool append, uint64_t pageBytes, const PageMeasure &measure,
                     PageFile **out) {
  *out = nullptr;
  // A page is renamed over the name it goes to: over a device or a FIFO
  // (/dev/null, say) that would put a plain file in its place.
  bool special = false;
  if (SpecialFileAt(name, &special) == 0 && special) {
    SetFileError("cannot write", name, "it is not a regular file");
    return IMG_ERR_OPEN_FAILED;
  }
  const uint64_t limit = fileSizeLimit.load();
  FileIdentity existing;
  if (append && IdentityOfName(name, &existing) != ENOENT) {
    const int32_t r = OpenAppendPageFile(name, pageBytes, measure, limit, out);
    if (r != IMG_ERR_NOT_BEGUN) {
      return r;
    }
  }
  // A new file, or the first page of a file that does not exist yet: made
  // under a temporary name, so that a name never leads to half a page.
  auto file = std::make_unique<PageFile>();
  file->name = name;
  file->startsFile = append;
  file->exclusive = exclusiveMode;
  file->channel.limit = limit;
  if (!append && file->exclusive && IdentityOfName(name, &existing) == 0) {
    SetFileError("cannot create", name, kNameTaken);
    return IMG_ERR_OPEN_FAILED;
  }
  if (!append) {
    // A page replacing a regular file keeps its permissions, as writing the
    // file in place would. A link is replaced itself, never followed.
    RegularFileMode(name, &file->replacedMode);
  }
  return OpenNewPageFile(std::move(file), BytesOfPage(pageBytes, measure, 0, limit), out);
}

TIFF *PageTiff(PageFile *file) { return file->tif; }

int32_t PageWriteFailure(PageFile *file, uint64_t pendingBytes) {
  // libtiff refuses on its own, before writing, what would take a file's
  // offsets past 32 bits: a failure without a failed write, that close to
  // the limit, is that refusal.
  constexpr uint64_t kDirectoryRoom = 64 * 1024;
  const FileChannel &c = file->channel;
  if (!c.tooLarge && c.lastError == 0 &&
      c.end + pendingBytes + kDirectoryRoom > std::min(c.limit, kTiffSizeLimit)) {
    file->channel.tooLarge = true;
  }
  if (file->channel.tooLarge) {
    return RefuseTooLarge(file->name, file->channel.limit);
  }
  SetFileError("cannot write", file->name,
               FileSystemReason(file->channel.lastError != 0 ? file->channel.lastError : EIO));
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
    CloseTiff(file.get());
    Remember(file.get());
    UnlockWholeFile(file->channel.fd);
    CloseFile(file->channel.fd);
    return IMG_OK;
  }
  CloseTiff(file.get());
  int error = CloseFile(file->channel.fd);
  if (error == 0 && file->emptyFd >= 0) {
    // The empty file is still the one the name leads to, unless a writer
    // that does not lock replaced it: then the page goes after theirs.
    FileIdentity locked, named;
    const bool still = IdentityOfOpenFile(file->emptyFd, &locked) == 0 &&
                       IdentityOfName(file->name.c_str(), &named) == 0 && SameFile(locked, named) &&
                       named.size == 0;
    if (!still || kReplaceNeedsTargetClosed) {
      ReleaseEmpty(file.get());
    }
    if (!still) {
      const int32_t r = AddPageOf(file->writeName, file->name, file->channel.limit);
      RemoveName(file->writeName.c_str());
      return r;
    }
    error = ReplaceName(file->writeName.c_str(), file->name.c_str());
    ReleaseEmpty(file.get());
  } else if (error == 0 && file->startsFile) {
    error = CreateName(file->writeName.c_str(), file->name.c_str());
    if (error == EEXIST && !file->exclusive) {
      // Someone else started the file meanwhile: the page goes after theirs.
      const int32_t r = AddPageOf(file->writeName, file->name, file->channel.limit);
      RemoveName(file->writeName.c_str());
      return r;
    }
  } else if (error == 0) {
    error = file->exclusive ? CreateName(file->writeName.c_str(), file->name.c_str())
                            : ReplaceName(file->writeName.c_str(), file->name.c_str());
  }
  if (error == EEXIST && file->exclusive) {
    RemoveName(file->writeName.c_str());
    SetFileError("cannot create", file->name, kNameTaken);
    return IMG_ERR_OPEN_FAILED;
  }
  if (error != 0) {
    RemoveName(file->writeName.c_str());
    SetFileError("cannot write", file->name, FileSystemReason(error));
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
    ReleaseEmpty(file.get());
    return;
  }
  // Still locked, and the name still leads here: nobody else has touched
  // the file since the page began. Held-back bytes reached the file only
  // when its commit failed part way: what they replaced goes back.
  TruncateFile(fd, file->sizeBefore);
  UndoHeldWrites(&file->channel);
  UnlockWholeFile(fd);
  CloseFile(fd);
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileSetExclusiveMode(int32_t on) {
  const int32_t before = exclusiveMode ? 1 : 0;
  exclusiveMode = on != 0;
  return before;
}

extern "C" IMAGING_EXTERN void IMAGING_CALL ImagingSetFileSizeLimit(int64_t bytes) {
  fileSizeLimit.store(bytes > 0 ? uint64_t(bytes) : kTiffSizeLimit);
}
