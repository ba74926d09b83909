// A page added to an existing file: the file locked for the whole append,
// the links into its old part held back until the page is whole, and the
// file cut back to what it was when the page fails.
#include <utility>

#include "file_errors.h"
#include "imaging_toolkit.h"
#include "page_file_last_directory.h"
#include "page_file_links.h"
#include "page_file_parts.h"

namespace {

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

} // namespace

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
  RecallLastDirectory(file->name, now, &file->lastDirectory, &file->channel.firstLink);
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

int32_t CommitAppendedPage(std::unique_ptr<PageFile> file) {
  const int error = ApplyHeldWrites(&file->channel);
  if (error != 0) {
    file->channel.lastError = error;
    const int32_t r = PageWriteFailure(file.get());
    AbandonPage(file.release());
    return r;
  }
  CloseTiff(file.get());
  RememberLastDirectory(file->name, file->channel.fd, file->lastDirectory);
  UnlockWholeFile(file->channel.fd);
  CloseFile(file->channel.fd);
  return IMG_OK;
}

void AbandonAppendedPage(PageFile *file) {
  // Still locked, and the name still leads here: nobody else has touched
  // the file since the page began. Held-back bytes reached the file only
  // when its commit failed part way: what they replaced goes back.
  const int fd = file->channel.fd;
  TruncateFile(fd, file->sizeBefore);
  UndoHeldWrites(&file->channel);
  UnlockWholeFile(fd);
  CloseFile(fd);
}
