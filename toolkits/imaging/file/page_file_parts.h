// Internal to the page file's sources: the PageFile record they share and
// the step each source gives the others. page_file_entries.cpp holds the entry
// points of page_file.h; a new file under a temporary name is
// page_file_new.cpp, a locked append with rollback page_file_append.cpp, a
// page copied between files page_file_copy.cpp, the size limit
// page_file_size.cpp and the exported modes page_file_modes.cpp.
#ifndef IMAGING_FILE_PAGE_FILE_PARTS_H
#define IMAGING_FILE_PAGE_FILE_PARTS_H

#include <stdint.h>

#include <memory>
#include <string>

#include "file_system.h"
#include "page_file.h"
#include "page_file_channel.h"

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

// The page's TIFF handle over its channel, and closing it without writing
// anything more.
inline bool OpenTiff(PageFile *file, const char *mode) {
  file->tif = OpenChannelTiff(file->name, mode, &file->channel);
  return file->tif != nullptr;
}

inline void CloseTiff(PageFile *file) {
  if (file->tif != nullptr) {
    CloseChannelTiff(file->tif, &file->channel);
    file->tif = nullptr;
  }
}

// page_file_new.cpp. Why a new file was not given its name in the exclusive
// mode.
extern const char *const kNameTaken;
// Creates the page's temporary beside its name and starts the TIFF.
int32_t OpenNewPageFile(std::unique_ptr<PageFile> file, uint64_t pageBytes, PageFile **out);
// Gives the written temporary its name (the directory already written).
int32_t CommitNewPage(std::unique_ptr<PageFile> file);
// Removes the temporary (the TIFF already closed).
void AbandonNewPage(PageFile *file);

// page_file_append.cpp. IMG_ERR_NOT_BEGUN when the file is gone by the time
// it is locked: the page then starts it.
int32_t OpenAppendPageFile(const std::string &name, uint64_t pageBytes, const PageMeasure &measure,
                           uint64_t limit, PageFile **out);
// Makes the page's held-back links part of the file (the directory already
// written) and lets the file go.
int32_t CommitAppendedPage(std::unique_ptr<PageFile> file);
// Cuts the file back to what it was before the page (the TIFF already
// closed) and lets it go.
void AbandonAppendedPage(PageFile *file);

// page_file_copy.cpp. Adds the one page of the finished file at source to
// the file name, its strips as they are: for a page that was to start name,
// when someone else started it first.
int32_t AddPageOf(const std::string &source, const std::string &name, uint64_t limit);

// page_file_size.cpp. The refusal of a page that would take name past limit.
int32_t RefuseTooLarge(const std::string &name, uint64_t limit);
// The bytes to count for a page of pageBytes added to a file of sizeBefore:
// near the limit, a page the caller can measure is measured exactly.
uint64_t BytesOfPage(uint64_t pageBytes, const PageMeasure &measure, uint64_t sizeBefore,
                     uint64_t limit);

// page_file_modes.cpp: the calling thread's FileSetExclusiveMode, and the
// process's ImagingSetFileSizeLimit.
bool ExclusiveModeOn();
uint64_t FileSizeLimit();

#endif
