// The file a page goes into: where it opens (a new file or an append), its
// commit and its abandonment, each handed to the source for its kind.
#include "page_file.h"

#include "file_errors.h"
#include "imaging_toolkit.h"
#include "page_file_parts.h"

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
  const uint64_t limit = FileSizeLimit();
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
  file->exclusive = ExclusiveModeOn();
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

int32_t CommitPage(PageFile *page) {
  std::unique_ptr<PageFile> file(page);
  if (!TIFFWriteDirectory(file->tif)) {
    const int32_t r = PageWriteFailure(file.get());
    AbandonPage(file.release());
    return r;
  }
  return file->append ? CommitAppendedPage(std::move(file)) : CommitNewPage(std::move(file));
}

void AbandonPage(PageFile *page) {
  std::unique_ptr<PageFile> file(page);
  CloseTiff(file.get());
  if (file->append) {
    AbandonAppendedPage(file.get());
  } else {
    AbandonNewPage(file.get());
  }
}
