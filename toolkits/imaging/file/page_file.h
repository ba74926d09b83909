// Internal: the file one TIFF page is written into, so that the named file
// is always whole or absent. A new file is written under a temporary name
// in the same folder and renamed over the name once the page is complete.
// A page added to a file locks it for the whole append and is rolled back
// on failure; where the file's last directory is stays remembered while the
// file is as this library left it, so that adding a page does not walk the
// file's directories again.
#ifndef IMAGING_FILE_PAGE_FILE_H
#define IMAGING_FILE_PAGE_FILE_H

#include <stdint.h>

#include <tiffio.h>

#include <functional>

struct PageFile;

// Writes the page (fields, strips and directory) into a TIFF; false when it
// cannot. Used to measure a page near the size limit.
using PageMeasure = std::function<bool(TIFF *)>;

// Opens where one page of name goes: added to it (append), or a new file.
// pageBytes: bytes the page will add for certain (0 when not known); a
// page whose bytes would take the file past the size limit is refused here,
// before anything is written, measured exactly by measure (may be empty)
// when it comes near the limit. Returns IMG_OK, or a failure with the
// thread's file error set.
int32_t OpenPageFile(const char *name, bool append, uint64_t pageBytes, const PageMeasure &measure,
                     PageFile **file);

// The page's TIFF, ready for its fields and strips.
TIFF *PageTiff(PageFile *file);

// Writes the page's directory and makes the page part of the named file.
// IMG_OK, or a failure after which the named file is as before. The
// PageFile is gone either way.
int32_t CommitPage(PageFile *file);

// Gives the page up: the named file is as it was before the page. The
// PageFile is gone.
void AbandonPage(PageFile *file);

// The code and the thread's file error for a libtiff call that failed while
// writing the page, pendingBytes more of it: IMG_ERR_FILE_TOO_LARGE past the
// size limit, else IMG_ERR_WRITE_FAILED with the system's reason.
int32_t PageWriteFailure(PageFile *file, uint64_t pendingBytes = 0);

#endif
