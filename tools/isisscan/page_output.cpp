/*
 * Brings each scanned page to its output. Take passes the page to Write, which leaves out blank
 * pages and then uses the library's TIFF writer, standard output, the recognition workers or
 * Store. With recognition a page is stored later, by StoreRecognised, called from a following
 * Write or from Finish. kept_ counts the pages kept so far and numbers the next file, so it is
 * raised only after a page has its name. Finish has to follow the last page: it stores the pages
 * still under way and gives the one-file PDF its final name.
 */
#include "page_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "file_commit.h"
#include "isisacq.h"
#include "output_checks.h"
#include "output_names.h"
#include "page_formats.h"
#include "page_raster.h"
#include "page_writers.h"
#include "temporary_files.h"

namespace isisscan {

#if ISISSCAN_HAVE_PDFA
extern const unsigned char kSrgbProfile[];
extern const size_t kSrgbProfileSize;
#endif

namespace {

// Why standard output took the page only in part, with the system's reason.
std::string StdoutFailure() {
  // errno may be 0 when a writer fails without a system error; EIO then stands in, so the message
  // has a reason.
  return "writing the page to standard output failed: " + SystemReason(errno != 0 ? errno : EIO);
}

std::string FlushStdout() {
  // ferror also catches an earlier failed write that this flush no longer reports.
  return std::fflush(stdout) != 0 || std::ferror(stdout) != 0 ? StdoutFailure() : "";
}

// Copies a file to standard output.
std::string CopyToStdout(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> chunk(1 << 16);
  while (in) {
    // The last read usually comes up short and sets the stream's fail state, yet its bytes count:
    // a file of 70000 bytes is copied as 65536 and then 4464.
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto count = static_cast<size_t>(in.gcount());
    if (count > 0 && std::fwrite(chunk.data(), 1, count, stdout) != count) {
      return StdoutFailure();
    }
  }
  return in.bad() ? "reading the page back failed" : FlushStdout();
}

} // namespace

PageOutput::PageOutput(const Options &options)
    : options_(options), writes_(ToolWritesPages(options)),
      // --quiet keeps the line off unless --progress asks for it.
      progress_(options.quiet && options.pages.progress < 0 ? 0 : options.pages.progress),
      warnings_(options.quiet || WritesToStdout(options), options.json) {
  if (writes_ && (!options.pages.ocr.empty() || options.pages.autoRotate)) {
    OcrSettings settings;
    settings.languages = options.pages.ocr;
    settings.autoRotate = options.pages.autoRotate;
    // Twice as many workers as cores, up to 32: with only as many as cores
    // the pages past the last multiple of the cores would wait for a whole
    // round while most cores idle; the kernel shares the cores out among
    // the extra pages.
    const unsigned cores = std::thread::hardware_concurrency();
    // 4 cores give 8 workers and 32 cores give 32; hardware_concurrency returns 0 when it cannot
    // tell, which gives 4.
    ocr_ = std::make_unique<OcrWorkers>(settings, cores == 0 ? 4 : 2 * std::min(cores, 16u));
  }
#if defined(_WIN32)
  if (WritesToStdout(options)) {
    // In text mode Windows would put a carriage return before every byte 10 of the image.
    _setmode(_fileno(stdout), _O_BINARY);
  }
#endif
}

// The one PDF file of --one-file, written as the pages come.
struct PageOutput::OneFile {
  OneFile(const std::string &name, const PdfDocument::Settings &settings)
      : file(name), settings(settings) {}
  FileInProgress file;
  PdfDocument::Settings settings;
  // Declared after file, so it is destroyed first, while the stream it writes to still exists.
  std::unique_ptr<PdfDocument> document; // once the file is begun
};

// Defined here because OneFile is a complete type only in this file, and deleting one needs that.
PageOutput::~PageOutput() = default;

std::string PageOutput::AddToOneFile(Raster &raster, const PageText *text) {
  // The file is begun with the first page that is stored, so a run that keeps no page creates
  // none. oneFile_ is set only once Begin succeeded.
  if (oneFile_ == nullptr) {
    auto one = std::make_unique<OneFile>(options_.output, PdfSettings());
    std::string problem = one->file.Begin();
    if (!problem.empty()) {
      return problem;
    }
    one->document = std::make_unique<PdfDocument>(one->settings, one->file.stream());
    oneFile_ = std::move(one);
  }
  std::string problem = oneFile_->document->AddPage(raster, text);
  return problem.empty() ? ""
                         : "adding page " + std::to_string(kept_ + 1) + " to " + options_.output +
                               " failed: " + problem;
}

PdfDocument::Settings PageOutput::PdfSettings() const {
  PdfDocument::Settings settings;
  settings.jpegQuality = options_.pages.jpegQuality;
  settings.lossless = options_.pages.pdfLossless;
#if ISISSCAN_HAVE_PDFA
  settings.archival = options_.pages.pdfArchival;
  if (settings.archival) {
    // The length is passed because the profile is binary data and may contain zero bytes.
    settings.colourProfile.assign(reinterpret_cast<const char *>(kSrgbProfile), kSrgbProfileSize);
  }
#endif
  return settings;
}

std::string PageOutput::PageFile() const {
  switch (options_.mode) {
  case ScanMode::Batch:
    // kept_ does not yet count this page: with a start of 10, an increment of 5 and two pages
    // kept, the third is named with 20. Skipped blank pages leave no gap.
    return PageFileName(options_.output, options_.batchStart + kept_ * options_.batchIncrement);
  case ScanMode::Single:
  case ScanMode::OneFile:
    return WritesToStdout(options_) ? "" : options_.output;
  case ScanMode::NoFiles:
  case ScanMode::None:
    break;
  }
  return "";
}

PageOutput::Page PageOutput::Take(const ToolkitBitmap *bitmap, const char *libraryFile) {
  progress_.Clear();
  Page page;
  // The library has already written the page into its own file, so only the name and the count are
  // taken over.
  if (!writes_) {
    page.file = libraryFile != nullptr ? libraryFile : "";
    ++kept_;
    return page;
  }
  if (bitmap == nullptr) {
    page.problem = "the page came without a bitmap";
    return page;
  }
  page = Write(*bitmap);
  if (page.kept && page.problem.empty()) {
    ++kept_;
  }
  return page;
}

PageOutput::Page PageOutput::Write(const ToolkitBitmap &bitmap) {
  Page page;
  const FileType format = options_.pages.fileType;
  // The library saves TIFF straight from its bitmap, so a TIFF page is made into a raster only for
  // the blank test.
  const bool needPixels = options_.pages.skipBlank || format != FileType::Tiff;
  Raster raster;
  if (needPixels) {
    std::string problem = RasterOf(bitmap, raster);
    if (!problem.empty()) {
      const std::string needs = format != FileType::Tiff
                                    ? std::string(FileTypeName(format)) + " output needs"
                                    : std::string("--skip-blank needs");
      page.problem = needs + " the page's pixels, and " + problem;
      return page;
    }
  }
  // The comparison is strict: with a threshold of 0.5 a page with 0.4 percent ink is skipped and
  // one with exactly 0.5 is kept.
  if (options_.pages.skipBlank && InkPercent(raster) < options_.pages.blankThreshold) {
    page.kept = false;
    ++skipped_;
    return page;
  }
  page.file = PageFile();
  // Comes after the blank test, so blank pages are skipped and counted even when no files are
  // written.
  if (options_.mode == ScanMode::NoFiles) {
    return page;
  }
  // The library's own TIFF writer, as for --single: the same files as the
  // library's batch writes.
  ToolkitBitmap &pixels = const_cast<ToolkitBitmap &>(bitmap);
  const int32_t tiffFormat =
      options_.format == FILE_FORMAT_AUTO ? FILE_FORMAT_TIFF : options_.format;
  if (WritesToStdout(options_)) {
    // FileSaveBitmap takes a file name and not a stream, so TIFF reaches standard output by way of
    // a temporary file.
    if (format == FileType::Tiff) {
      return StageForStdout(pixels, tiffFormat);
    }
    // Cleared so that StdoutFailure does not report a reason left over from an earlier call.
    errno = 0;
    const std::string written = format == FileType::Png ? WritePng(raster, stdout)
                                : format == FileType::Jpeg
                                    ? WriteJpeg(raster, options_.pages.jpegQuality, stdout)
                                    : WritePnm(raster, stdout);
    page.problem = written.empty() ? FlushStdout() : StdoutFailure();
    return page;
  }
  if (format == FileType::Tiff) {
    // In one-file mode each page is appended to the same TIFF; otherwise every page is a file of
    // its own.
    const int32_t flag = options_.mode == ScanMode::OneFile ? FILE_SAVE_APPEND : 0;
    page.result = FileSaveBitmap(page.file.c_str(), &pixels, tiffFormat, 0, 2, flag, 0, 0, 0);
    if (page.result != 1) {
      page.problem = SaveFailure(options_, page.file, page.result);
    }
    return page;
  }
  if (ocr_ != nullptr) {
    // The page's pixels go with it to a worker thread; it is written once
    // its text is known, and the pages done by then are written now.
    std::vector<RecognisedPage> done;
    // The number counts kept pages from 1, whatever the batch starts at: with a start of 10, the
    // first page is number 1 in messages although its file is named with 10.
    ocr_->Submit(std::make_unique<PageCopy>(raster), kept_ + 1, page.file, done);
    page.later = true;
    // A problem found here may belong to an earlier page that has just become ready; the message
    // names the page it is about.
    page.problem = StoreRecognised(done);
    return page;
  }
  page.problem = Store(raster, page.file, nullptr);
  return page;
}

std::string PageOutput::Store(Raster &raster, const std::string &file,
                              const RecognisedPage *recognised) {
  // There are words only when a language was given and recognition succeeded. A page that was
  // merely turned, or not recognised, goes into a PDF as an image alone.
  const PageText *text =
      recognised != nullptr && !options_.pages.ocr.empty() && recognised->unrecognised.empty()
          ? &recognised->words
          : nullptr;
  switch (options_.pages.fileType) {
  case FileType::Png:
    return Commit(file, [&](FILE *out) { return WritePng(raster, out); });
  case FileType::Jpeg:
    return Commit(file,
                  [&](FILE *out) { return WriteJpeg(raster, options_.pages.jpegQuality, out); });
  case FileType::Pdf:
    // Here the page joins the shared document, and file is not used.
    if (options_.mode == ScanMode::OneFile) {
      return AddToOneFile(raster, text);
    }
    return Commit(file, [&](FILE *out) {
      // Each page gets a whole document, and it is finished only if the page could be added.
      PdfDocument document(PdfSettings(), out);
      std::string problem = document.AddPage(raster, text);
      return problem.empty() ? document.Finish() : problem;
    });
  case FileType::Pnm:
    return Commit(file, [&](FILE *out) { return WritePnm(raster, out); });
  case FileType::Text:
  case FileType::Hocr:
    if (recognised != nullptr) {
      // A page that was not recognised has empty text, which gives an empty file: writing 0 bytes
      // returns 0 and passes the test below.
      const std::string &words =
          options_.pages.fileType == FileType::Text ? recognised->text : recognised->hocr;
      return Commit(file, [&](FILE *out) {
        return std::fwrite(words.data(), 1, words.size(), out) == words.size()
                   ? ""
                   : "the file could not be written";
      });
    }
    break;
  case FileType::Tiff:
  case FileType::Auto:
    break;
  }
  // Text and hOCR arrive here when there is no recognition result. Write gives TIFF to the library
  // before Store is called.
  return "no writer for the format";
}

std::string PageOutput::StoreRecognised(std::vector<RecognisedPage> &done) {
  std::string first;
  for (RecognisedPage &page : done) {
    // This problem means recognition is impossible altogether, and the page is not stored.
    // unrecognised concerns this page alone, which is stored after a warning.
    std::string problem = page.problem;
    if (problem.empty() && !page.unrecognised.empty()) {
      progress_.Clear();
      warnings_.Warning("page " + std::to_string(page.number) +
                        (options_.pages.ocr.empty() ? " is written without turning it upright: "
                                                    : " is written without its text: ") +
                        page.unrecognised);
    }
    if (problem.empty()) {
      // The view is used only before page.page is reset at the end of the loop, which frees the
      // pixels.
      Raster raster = page.page->View();
      problem = Store(raster, page.file, &page);
    }
    // The one-file PDF is still a temporary at this point, so there is no finished file to
    // measure.
    if (problem.empty() && options_.mode != ScanMode::OneFile) {
      std::error_code error;
      const auto size = std::filesystem::file_size(page.file, error);
      laterBytes_ += error ? 0 : static_cast<int64_t>(size);
    }
    // The run's first failure is its error; every later page that is not
    // written is named too, so that none goes unmentioned.
    if (!problem.empty()) {
      const std::string failure = "page " + std::to_string(page.number) + ": " + problem;
      // storeFailed_ lasts across calls. If pages 3 and 5 fail, page 3 is returned as the error
      // and page 5 becomes a warning, even when they come in different calls.
      if (!storeFailed_) {
        storeFailed_ = true;
        first = failure;
      } else {
        progress_.Clear();
        warnings_.Warning(failure);
      }
    }
    page.page.reset(); // its pixels are not needed any more
  }
  done.clear();
  return first;
}

std::string PageOutput::Finish() {
  progress_.Clear();
  std::string recognised;
  if (ocr_ != nullptr) {
    // Each page is written as soon as it and the pages before it are
    // recognised, not after the last.
    ocr_->Ending();
    std::vector<RecognisedPage> done;
    bool more = true;
    while (more) {
      // Waits for the oldest page and also takes the finished ones right behind it;
      // StoreRecognised empties done for the next round.
      more = ocr_->Collect(true, done);
      const std::string problem = StoreRecognised(done);
      recognised = recognised.empty() ? problem : recognised;
    }
  }
  // Runs even after a page failed, so the pages already added to the PDF are still written out.
  std::string problem = FinishOneFile();
  return !recognised.empty() ? recognised : problem;
}

std::string PageOutput::FinishOneFile() {
  // Without any page, for instance when all were blank, no output file is made.
  if (oneFile_ == nullptr || oneFile_->document->pages() == 0) {
    oneFile_.reset(); // the temporary goes
    return "";
  }
  // The document has to be completed before Commit, which puts the file under its final name.
  std::string problem = oneFile_->document->Finish();
  if (!problem.empty()) {
    oneFile_.reset();
    return "writing " + options_.output + " failed: " + problem;
  }
  bool taken = false;
  problem = oneFile_->file.Commit(options_.overwrite, &taken);
  // Dropped only now because Commit is a call on it; the result is already in taken and problem.
  oneFile_.reset();
  return taken ? TakenMessage(options_, options_.output) : problem;
}

std::string PageOutput::Commit(const std::string &file,
                               const std::function<std::string(FILE *out)> &write) const {
  bool taken = false;
  std::string problem = CommitFile(file, options_.overwrite, &taken, write);
  return taken ? TakenMessage(options_, file) : problem;
}

PageOutput::Page PageOutput::StageForStdout(ToolkitBitmap &pixels, int32_t tiffFormat) const {
  // The library's TIFF writer writes the page into a folder of this run's
  // own, which nobody else can put a name into, and it is copied out.
  Page page;
  std::error_code error;
  std::string parent = std::filesystem::temp_directory_path(error).string();
  // The folder name is joined to parent as text, so a separator is added unless one of either kind
  // is there.
  if (!parent.empty() && parent.back() != '/' && parent.back() != '\\') {
    parent += '/';
  }
  std::string folder;
  const int made = CreatePrivateFolderIn(parent, ".isisscan-page", &folder);
  if (made != 0) {
    page.problem = "cannot make a folder for the page in " + parent + ": " + SystemReason(made);
    return page;
  }
  const std::string staged = folder + "/page.tif";
  page.result = FileSaveBitmap(staged.c_str(), &pixels, tiffFormat, 0, 2, 0, 0, 0, 0);
  if (page.result == 1) {
    page.problem = CopyToStdout(staged);
  } else {
    page.problem = "saving the page for standard output failed";
  }
  // Done whether or not saving worked, and the file goes first, since remove does not delete a
  // folder that still has something in it. Errors here do not change the page's result.
  std::filesystem::remove(staged, error);
  std::filesystem::remove(folder, error);
  return page;
}

} // namespace isisscan
