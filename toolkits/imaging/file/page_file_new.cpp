// A page written as a new file under a temporary name beside its name, and
// given the name once whole: replacing what was there, only where nothing
// is (the exclusive mode, or a page that starts a file), or over the empty
// file it was to be added to.
#include <utility>

#include "file_errors.h"
#include "imaging_toolkit.h"
#include "page_file_parts.h"
#include "temporary_files.h"

const char *const kNameTaken = "the name is taken, and the exclusive mode replaces nothing";

namespace {

// Lets go of the empty file a page was to replace.
void ReleaseEmpty(PageFile *file) {
  if (file->emptyFd >= 0) {
    UnlockWholeFile(file->emptyFd);
    CloseFile(file->emptyFd);
    file->emptyFd = -1;
  }
}

} // namespace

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

int32_t CommitNewPage(std::unique_ptr<PageFile> file) {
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

void AbandonNewPage(PageFile *file) {
  CloseFile(file->channel.fd);
  RemoveName(file->writeName.c_str());
  ReleaseEmpty(file);
}
