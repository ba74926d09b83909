#include "page_output.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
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

namespace {

// Why standard output took the page only in part, with the system's reason.
std::string StdoutFailure() {
  return "writing the page to standard output failed: " + SystemReason(errno != 0 ? errno : EIO);
}

std::string FlushStdout() {
  return std::fflush(stdout) != 0 || std::ferror(stdout) != 0 ? StdoutFailure() : "";
}

// Copies a file to standard output.
std::string CopyToStdout(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> chunk(1 << 16);
  while (in) {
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
      progress_(options.quiet && options.pages.progress < 0 ? 0 : options.pages.progress) {
  if (writes_ && options.mode == ScanMode::OneFile && options.pages.format == PageFormat::Pdf) {
    oneFile_ = std::make_unique<PdfDocument>();
  }
#if defined(_WIN32)
  if (WritesToStdout(options)) {
    _setmode(_fileno(stdout), _O_BINARY);
  }
#endif
}

PageOutput::~PageOutput() = default;

std::string PageOutput::PageFile() const {
  switch (options_.mode) {
  case ScanMode::Batch:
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
  const PageFormat format = options_.pages.format;
  const bool needPixels = options_.pages.skipBlank || format != PageFormat::Tiff;
  Raster raster;
  if (needPixels) {
    std::string problem = RasterOf(bitmap, raster);
    if (!problem.empty()) {
      const std::string needs = format != PageFormat::Tiff
                                    ? std::string(PageFormatName(format)) + " output needs"
                                    : std::string("--skip-blank needs");
      page.problem = needs + " the page's pixels, and " + problem;
      return page;
    }
  }
  if (options_.pages.skipBlank && InkPercent(raster) < options_.pages.blankThreshold) {
    page.kept = false;
    ++skipped_;
    return page;
  }
  page.file = PageFile();
  if (options_.mode == ScanMode::NoFiles) {
    return page;
  }
  // The library's own TIFF writer, as for --single: the same files as the
  // library's batch writes.
  ToolkitBitmap &pixels = const_cast<ToolkitBitmap &>(bitmap);
  const int32_t tiffFormat =
      options_.format == FILE_FORMAT_AUTO ? FILE_FORMAT_TIFF : options_.format;
  if (WritesToStdout(options_)) {
    if (format == PageFormat::Tiff) {
      return StageForStdout(pixels, tiffFormat);
    }
    errno = 0;
    const std::string written = format == PageFormat::Png ? WritePng(raster, stdout)
                                : format == PageFormat::Jpeg
                                    ? WriteJpeg(raster, options_.pages.jpegQuality, stdout)
                                    : WritePnm(raster, stdout);
    page.problem = written.empty() ? FlushStdout() : StdoutFailure();
    return page;
  }
  switch (format) {
  case PageFormat::Tiff: {
    const int32_t flag = options_.mode == ScanMode::OneFile ? FILE_SAVE_APPEND : 0;
    page.result = FileSaveBitmap(page.file.c_str(), &pixels, tiffFormat, 0, 2, flag, 0, 0, 0);
    if (page.result != 1) {
      page.problem = SaveFailure(options_, page.file, page.result);
    }
    return page;
  }
  case PageFormat::Png:
    page.problem = Commit(page.file, [&](FILE *out) { return WritePng(raster, out); });
    return page;
  case PageFormat::Jpeg:
    page.problem = Commit(
        page.file, [&](FILE *out) { return WriteJpeg(raster, options_.pages.jpegQuality, out); });
    return page;
  case PageFormat::Pdf:
    if (oneFile_ != nullptr) {
      page.problem = oneFile_->AddPage(raster);
      if (!page.problem.empty()) {
        page.problem = "adding page " + std::to_string(kept_ + 1) + " to " + page.file +
                       " failed: " + page.problem;
      }
      return page;
    }
    page.problem = Commit(page.file, [&](FILE *out) {
      PdfDocument document;
      std::string problem = document.AddPage(raster);
      return problem.empty() ? document.Save(out) : problem;
    });
    return page;
  case PageFormat::Pnm:
    page.problem = Commit(page.file, [&](FILE *out) { return WritePnm(raster, out); });
    return page;
  case PageFormat::Auto:
    break;
  }
  page.problem = "no writer for the format";
  return page;
}

std::string PageOutput::Finish() {
  progress_.Clear();
  if (oneFile_ == nullptr || oneFile_->pages() == 0) {
    return "";
  }
  std::string problem = Commit(options_.output, [&](FILE *out) { return oneFile_->Save(out); });
  oneFile_.reset();
  return problem;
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
  std::filesystem::remove(staged, error);
  std::filesystem::remove(folder, error);
  return page;
}

} // namespace isisscan
