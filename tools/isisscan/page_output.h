// What becomes of each page a scan hands over. With the library's TIFF
// files (the fast path) the library writes them and this only counts. When
// isisscan writes the pages itself (ToolWritesPages) the library writes no
// file and each page's bitmap is turned into the chosen format here, blank
// pages are dropped before they get a number, and the one PDF file of
// --one-file is written a page at a time under a temporary name, given its
// name when the scan ends.
#ifndef ISISSCAN_PAGE_OUTPUT_H
#define ISISSCAN_PAGE_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "file_commit.h"
#include "imaging_toolkit.h"
#include "options.h"
#include "page_ocr.h"
#include "page_writers.h"
#include "progress_line.h"
#include "report.h"

namespace isisscan {

class PageOutput {
public:
  explicit PageOutput(const Options &options);
  ~PageOutput();
  PageOutput(const PageOutput &) = delete;
  PageOutput &operator=(const PageOutput &) = delete;

  // isisscan writes the files; the library is to write none.
  bool writesPages() const { return writes_; }

  struct Page {
    bool kept = true;    // false: a blank page, dropped
    std::string file;    // the page's file, "" when it has none
    int32_t result = 1;  // the imaging toolkit's code when saving a TIFF page failed
    std::string problem; // "" or why the page could not be written
    bool later = false;  // written once its text is recognised (--ocr, --auto-rotate)
  };
  // Takes a page the library handed over; libraryFile is the file the library
  // wrote it into ("" for none).
  Page Take(const ToolkitBitmap *bitmap, const char *libraryFile);

  // The scan ended: completes the one PDF file and gives it its name when it
  // holds pages, and takes the progress line off. "" or why the file could not be written.
  std::string Finish();

  int32_t kept() const { return kept_; }
  // The bytes of the numbered files written after their page was taken.
  int64_t laterBytes() const { return laterBytes_; }
  int32_t skipped() const { return skipped_; }
  ProgressLine &progress() { return progress_; }

private:
  PdfDocument::Settings PdfSettings() const;
  std::string PageFile() const;
  Page Write(const ToolkitBitmap &bitmap);
  // CommitFile for one of the run's files: replacing an earlier file only
  // with --overwrite; a name taken meanwhile is said as the output checks
  // say it.
  std::string Commit(const std::string &file,
                     const std::function<std::string(FILE *out)> &write) const;
  // A page for standard output, written by the library's TIFF writer.
  Page StageForStdout(ToolkitBitmap &pixels, int32_t tiffFormat) const;

  const Options &options_;
  bool writes_;
  int32_t kept_ = 0;
  int32_t skipped_ = 0;
  struct OneFile;
  std::string AddToOneFile(Raster &raster, const PageText *text);
  // Writes a page into file in a format isisscan writes itself; recognised
  // holds its text, or is null.
  std::string Store(Raster &raster, const std::string &file, const RecognisedPage *recognised);
  // Writes the pages recognition is done with; "" or the first problem.
  std::string StoreRecognised(std::vector<RecognisedPage> &done);
  std::string FinishOneFile();
  std::unique_ptr<OneFile> oneFile_; // --one-file's PDF, once it has a page
  std::unique_ptr<OcrWorkers> ocr_;  // with --ocr or --auto-rotate
  int64_t laterBytes_ = 0;
  bool storeFailed_ = false; // a recognised page was not written
  ProgressLine progress_;
  Report warnings_; // for the pages written without their text
};

} // namespace isisscan

#endif
