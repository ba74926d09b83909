// isisscan: scans through the isisacq library from the command line. It uses
// only the library's public API, as any application does, plus the imaging
// toolkit to save a single page and to say which file failed and why, and
// the toolkit's scanner list for --list.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <tiffio.h>

#include "exclusive_files.h"
#include "imaging_access.h"
#include "imaging_toolkit.h"
#include "isis_toolkit.h"
#include "isisacq.h"
#include "option_values.h"
#include "options.h"
#include "output_checks.h"
#include "output_names.h"
#include "overwrite.h"
#include "page_formats.h"
#include "page_output.h"
#include "report.h"
#include "scanners.h"
#include "settings_screen.h"
#include "tag_steps.h"
#include "tag_table.h"
#include "toolkit_extras.h"

namespace isisscan {
namespace {

using Clock = std::chrono::steady_clock;

// Set by Ctrl-C; the page callback reads it and stops the batch at the next
// page boundary.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) {
  gInterrupted = 1;
  std::signal(SIGINT, SIG_DFL); // a second Ctrl-C ends the program at once
}

double Seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f", seconds);
  return text;
}

int64_t FileBytes(const std::string &name) {
  std::error_code error;
  auto size = std::filesystem::file_size(name, error);
  return error ? 0 : static_cast<int64_t>(size);
}

// What one page looked like, for the progress line and the summary.
struct PageFacts {
  int32_t page = 0;
  std::string file;
  bool hasPixels = false; // false for pages streamed compressed into their file
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int64_t bytes = 0;      // the page's image storage
  int64_t fileBytes = 0;  // bytes the page added to its file
  bool fileAtEnd = false; // a page of the one PDF file, which is written when the batch ends
  bool fileLater = false; // written once its text is recognised, after this line
  double seconds = 0;
};

PageFacts FactsOf(const ToolkitBitmap *bitmap, int32_t page, const std::string &file) {
  PageFacts facts;
  facts.page = page;
  facts.file = file;
  int32_t stride = 0;
  if (bitmap != nullptr && KernelBitmapHasStorage(bitmap) == 1 &&
      KernelGetBitmapGeometry(bitmap, &facts.width, &facts.height, &facts.bitsPerPixel, &stride) ==
          IMG_OK) {
    facts.hasPixels = true;
    facts.bytes = static_cast<int64_t>(stride) * facts.height;
  }
  return facts;
}

void ReportPage(const Report &report, const PageFacts &facts) {
  if (report.json()) {
    Json page = {{"type", "page"}, {"page", facts.page}};
    AddFileName(page, "file", facts.file);
    page["streamed"] = !facts.hasPixels;
    page["width"] = facts.width;
    page["height"] = facts.height;
    page["bitsPerPixel"] = facts.bitsPerPixel;
    page["bytes"] = facts.bytes;
    page["fileBytes"] = facts.fileAtEnd || facts.fileLater ? Json() : Json(facts.fileBytes);
    page["seconds"] = Milliseconds(facts.seconds);
    report.JsonLine(page);
    return;
  }
  std::string line = "page " + std::to_string(facts.page) + "  " +
                     (facts.file.empty() ? std::string("(no file)") : facts.file) + "  ";
  if (facts.hasPixels) {
    line += std::to_string(facts.width) + "x" + std::to_string(facts.height) + " px, " +
            std::to_string(facts.bitsPerPixel) + " bit, " + std::to_string(facts.bytes) + " bytes";
  } else {
    line += "streamed compressed";
  }
  if (facts.fileAtEnd) {
    line += ", written with the PDF at the end";
  } else if (facts.fileLater) {
    line += ", written once its text is recognised";
  } else if (!facts.file.empty()) {
    line += ", " + std::to_string(facts.fileBytes) + " bytes in file";
  }
  line += ", " + FormatSeconds(facts.seconds) + " s";
  report.Info(line);
}

// Why a scan ended: the summary's "stop".
enum class Stop { Done, MaxPages, Interrupted, Error };

const char *StopName(Stop stop) {
  switch (stop) {
  case Stop::Done:
    break;
  case Stop::MaxPages:
    return "max-pages";
  case Stop::Interrupted:
    return "interrupted";
  case Stop::Error:
    return "error";
  }
  return "done";
}

// Totals of a scan, printed at the end.
struct Summary {
  const char *mode = "";
  std::string scanner;
  std::string output;
  int32_t pages = 0;
  int64_t bytes = 0;
  int64_t fileBytes = 0;
  double seconds = 0;
  int32_t result = RC_SUCCESS;
  int32_t removed = 0; // stale pages of an earlier batch removed (--overwrite)
  int32_t skipped = 0; // blank pages dropped (--skip-blank)
  Stop stop = Stop::Done;
  ExitStatus status = kExitSuccess;
};

void ReportSummary(const Report &report, const Summary &summary) {
  if (report.json()) {
    Json line = {{"type", "summary"}, {"mode", summary.mode}, {"scanner", summary.scanner}};
    AddFileName(line, "output", summary.output);
    line["pages"] = summary.pages;
    line["bytes"] = summary.bytes;
    line["fileBytes"] = summary.fileBytes;
    line["removed"] = summary.removed;
    line["skipped"] = summary.skipped;
    line["seconds"] = Milliseconds(summary.seconds);
    line["result"] = summary.result;
    line["name"] = D_ISISResultName(summary.result);
    line["stop"] = StopName(summary.stop);
    line["exitStatus"] = static_cast<int>(summary.status);
    report.JsonLine(line);
    return;
  }
  std::string line = std::to_string(summary.pages) + (summary.pages == 1 ? " page" : " pages") +
                     " from " + summary.scanner + " in " + FormatSeconds(summary.seconds) + " s, " +
                     std::to_string(summary.bytes) + " bytes of image";
  if (summary.fileBytes > 0) {
    line += ", " + std::to_string(summary.fileBytes) + " bytes written";
  }
  if (summary.removed > 0) {
    line += ", " + std::to_string(summary.removed) +
            (summary.removed == 1 ? " stale page" : " stale pages") +
            " of an earlier batch removed";
  }
  if (summary.skipped > 0) {
    line += ", " + std::to_string(summary.skipped) +
            (summary.skipped == 1 ? " blank page" : " blank pages") + " skipped";
  }
  if (summary.stop == Stop::MaxPages) {
    line += "; stopped at --max-pages";
  } else if (summary.stop == Stop::Interrupted) {
    line += "; interrupted, the pages written are kept";
  } else if (summary.stop == Stop::Error) {
    line += "; failed"; // the error itself follows once, on stderr
  }
  report.Info(line);
}

// ---- Steps of a run -------------------------------------------------------

int RunSelect(const Report &report) {
  int32_t result = D_ISISSelect(nullptr, nullptr);
  if (result != RC_SUCCESS) {
    report.Failure("choosing the scanner failed", result, kExitScanner);
    return kExitScanner;
  }
  char name[256] = "";
  D_ISISSelect(nullptr, name);
  name[sizeof(name) - 1] = '\0';
  const std::string kept = KeepChoice(name);
  if (!kept.empty()) {
    report.Warning("the choice is not kept for the next run (" + kept + ")");
  }
  if (report.json()) {
    report.JsonLine({{"type", "selected"}, {"name", name}});
  } else {
    report.Info(std::string("selected: ") + name);
  }
  return kExitSuccess;
}

int RunSingle(const Report &report, const Options &options, Summary &summary) {
  uint32_t flags = options.settingsDialog ? ACQ_SHOW_SETTINGS : 0u;
  ToolkitBitmap bitmap{};
  Clock::time_point start = Clock::now();
  PageOutput output(options);
  output.progress().Scanning(1, 0, 0);
  output.progress().Follow(true);
  int32_t result = D_ISISAcquire(nullptr, &bitmap, flags);
  output.progress().Follow(false);
  output.progress().Clear();
  if (result != RC_SUCCESS) {
    KernelFreeBitmap(&bitmap); // whatever the element made of a failed page
    summary.result = result;
    summary.stop = Stop::Error;
    summary.status = ClassifyResult(result);
    summary.seconds = Seconds(Clock::now() - start);
    ReportSummary(report, summary);
    report.Failure("scanning the page failed", result, summary.status);
    return summary.status;
  }
  // The page arrives uncompressed; auto saves it as an uncompressed TIFF.
  int32_t format = options.format == FILE_FORMAT_AUTO ? FILE_FORMAT_TIFF : options.format;
  PageOutput::Page page;
  if (output.writesPages()) {
    page = output.Take(&bitmap, "");
    if (page.later && page.problem.empty()) {
      page.problem = output.Finish(); // recognised and written
    }
  } else {
    page.file = options.output;
    page.result = FileSaveBitmap(options.output.c_str(), &bitmap, format, 0, 2, 0, 0, 0, 0);
    page.problem = page.result != IMG_OK ? SaveFailure(options, options.output, page.result) : "";
  }
  PageFacts facts = FactsOf(&bitmap, 1, page.file);
  KernelFreeBitmap(&bitmap);
  facts.seconds = Seconds(Clock::now() - start);
  summary.seconds = facts.seconds;
  if (!page.problem.empty()) {
    summary.result = page.result != IMG_OK ? page.result : RC_SUCCESS;
    summary.stop = Stop::Error;
    summary.status = kExitOutput;
    ReportSummary(report, summary);
    if (page.result != IMG_OK) {
      report.Failure(page.problem, page.result, kExitOutput);
    } else {
      report.Failure(page.problem, kExitOutput);
    }
    return kExitOutput;
  }
  if (!page.kept) {
    // A script tells a blank sheet from a page by the status.
    summary.skipped = 1;
    summary.status = kExitBlank;
    ReportSummary(report, summary);
    char threshold[32];
    std::snprintf(threshold, sizeof(threshold), "%g", options.pages.blankThreshold);
    report.Warning(std::string("the page was blank (less ink than ") + threshold +
                   "% of its pixels): no file was written (--skip-blank, exit status 6)");
    return kExitBlank;
  }
  facts.fileBytes = page.file.empty() ? 0 : FileBytes(page.file);
  ReportPage(report, facts);
  summary.pages = 1;
  summary.bytes = facts.bytes;
  summary.fileBytes = facts.fileBytes;
  ReportSummary(report, summary);
  return kExitSuccess;
}

// State of a batch, shared with the page callback through its user data.
struct BatchState {
  const Report *report;
  const Options *options;
  Summary *summary;
  Clock::time_point last;
  int64_t oneFileBytes = 0; // size of the one multi-page file after the last page
  Stop stop = Stop::Done;
  SetAside *earlierFile = nullptr; // --one-file --overwrite: the file being replaced
  std::string fileProblem = "";    // what went wrong with the earlier run's files
  PageOutput *output = nullptr;    // what becomes of each page
  PageOutput::Page failed = {};    // the page isisscan could not write, which ended the batch
};

// Stops the batch at this page (the callback's 0): the page is then
// isisscan's to free.
int32_t StopAt(ToolkitBitmap *bitmap) {
  KernelFreeBitmap(bitmap);
  return 0;
}

int32_t ISISACQ_CALL OnPage(ToolkitBitmap *bitmap, int32_t pageNumber, const char *fileName,
                            intptr_t userData) {
  auto *state = reinterpret_cast<BatchState *>(userData);
  Clock::time_point now = Clock::now();
  PageOutput::Page page = state->output->Take(bitmap, fileName);
  if (!page.problem.empty()) {
    state->failed = page;
    state->stop = Stop::Error;
    return StopAt(bitmap);
  }
  PageFacts facts = FactsOf(bitmap, state->output->kept(), page.file);
  facts.seconds = Seconds(now - state->last);
  state->last = now;
  Summary &summary = *state->summary;
  summary.skipped = state->output->skipped();
  if (page.kept) { // a blank page dropped is neither reported nor counted
    const bool oneFile = state->options->mode == ScanMode::OneFile;
    if (oneFile && state->options->pages.fileType == FileType::Pdf) {
      facts.fileAtEnd = true; // its bytes are counted in the summary
    } else if (page.later) {
      facts.fileLater = true; // so are its
    } else if (!facts.file.empty()) {
      int64_t size = FileBytes(facts.file);
      if (oneFile) {
        facts.fileBytes = size - state->oneFileBytes;
        state->oneFileBytes = size;
      } else {
        facts.fileBytes = size;
      }
    }
    if (state->earlierFile != nullptr && state->earlierFile->holding()) {
      // The new file holds a page: the old one is not needed any more.
      state->fileProblem = state->earlierFile->Discard();
    }
    summary.pages = state->output->kept();
    summary.bytes += facts.bytes;
    summary.fileBytes += facts.fileBytes;
    ReportPage(*state->report, facts);
  }
  if (gInterrupted != 0) {
    state->stop = Stop::Interrupted;
    return StopAt(bitmap);
  }
  if (page.kept && state->options->maxPages != 0 && summary.pages >= state->options->maxPages) {
    state->stop = Stop::MaxPages;
    return StopAt(bitmap);
  }
  state->output->progress().Scanning(pageNumber + 1, summary.pages, summary.bytes);
  return 1;
}

// After a batch with --overwrite: the earlier multi-page file goes back
// when the batch wrote no page (the page callback drops it at the first),
// and numbered pages of an earlier batch after this batch's last are
// removed, so that the folder holds exactly this run's pages. A batch that
// wrote no page removes none. Returns what went wrong, or "".
std::string FinishEarlierFiles(const Options &options, BatchState &state, SetAside &earlierFile,
                               Summary &summary) {
  std::string problem = state.fileProblem;
  if (earlierFile.holding()) {
    problem = earlierFile.Restore();
  }
  if (options.mode == ScanMode::Batch && options.overwrite && summary.pages > 0) {
    std::string removal =
        RemoveStalePages(options.output, options.batchStart - 1 + summary.pages, summary.removed);
    if (problem.empty()) {
      problem = removal;
    }
  }
  return problem;
}

int RunBatch(const Report &report, const Options &options, Summary &summary) {
  uint32_t flags = options.settingsDialog ? ACQ_SHOW_SETTINGS : 0u;
  const char *fileName = options.output.c_str();
  PageOutput output(options);
  if (options.mode == ScanMode::NoFiles || output.writesPages()) {
    flags |= ACQ_NO_FILE_OUTPUT;
    fileName = nullptr;
  }
  int32_t singleFile = options.mode == ScanMode::OneFile ? 1 : 0;
  BatchState state{&report, &options, &summary, Clock::now()};
  state.output = &output;
  SetAside earlierFile;
  // The one PDF file is written whole at the end, over the earlier one.
  if (singleFile != 0 && options.overwrite && options.pages.fileType != FileType::Pdf) {
    // The batch writes a new file; the old one waits aside for its first page.
    std::string problem = earlierFile.Begin(options.output);
    if (!problem.empty()) {
      report.Failure(problem, kExitOutput);
      return kExitOutput;
    }
    state.earlierFile = &earlierFile;
  }
  if (singleFile != 0) {
    state.oneFileBytes = FileBytes(options.output); // pages are added to an existing file
  }
  int32_t pagesCancelled = 0;
  Clock::time_point start = state.last;

  gInterrupted = 0;
  std::signal(SIGINT, OnInterrupt);
  output.progress().Scanning(1, 0, 0);
  output.progress().Follow(true);
  int32_t result = D_ISISAcquireMulti(nullptr, fileName, flags, options.format, singleFile,
                                      &pagesCancelled, OnPage, reinterpret_cast<intptr_t>(&state));
  output.progress().Follow(false);
  std::signal(SIGINT, SIG_DFL);
  // The pages before a failure or a stop are kept, in the one PDF file too.
  const std::string finishProblem = output.Finish();
  if (singleFile != 0 && options.pages.fileType == FileType::Pdf && finishProblem.empty()) {
    summary.fileBytes = FileBytes(options.output);
  } else {
    summary.fileBytes += output.laterBytes();
  }

  summary.seconds = Seconds(Clock::now() - start);
  std::string fileProblem = FinishEarlierFiles(options, state, earlierFile, summary);
  const Stop stop = state.stop;
  bool stoppedByTool = result == 0 && stop != Stop::Done; // the callback's 0
  if (stoppedByTool) {
    summary.result = RC_SUCCESS;
    summary.stop = state.stop;
    summary.status = stop == Stop::Interrupted ? kExitInterrupted : kExitSuccess;
  } else {
    summary.result = result;
    if (result != RC_SUCCESS) {
      summary.stop = Stop::Error;
      summary.status = ClassifyResult(result);
    }
  }
  if (!state.failed.problem.empty() || !finishProblem.empty()) {
    summary.result = state.failed.result != IMG_OK ? state.failed.result : RC_SUCCESS;
    summary.stop = Stop::Error;
    summary.status = kExitOutput;
  }
  if (!fileProblem.empty() && summary.status == kExitSuccess) {
    summary.status = kExitOutput;
  }
  ReportSummary(report, summary);
  if (state.failed.result != IMG_OK) {
    report.Failure(state.failed.problem, state.failed.result, kExitOutput);
  } else if (!state.failed.problem.empty()) {
    report.Failure(state.failed.problem, kExitOutput);
  }
  if (!finishProblem.empty()) {
    report.Failure(finishProblem, kExitOutput);
  }
  if (stoppedByTool && stop == Stop::Interrupted && !report.verbose()) {
    // The summary line says it when it is printed.
    std::fprintf(stderr, "isisscan: interrupted after page %d; the pages written are kept\n",
                 static_cast<int>(summary.pages));
  }
  if (!stoppedByTool && result != RC_SUCCESS) {
    report.Failure("the batch failed after " + std::to_string(summary.pages) + " page(s)", result,
                   summary.status);
    // The library's file of the page after the last one written.
    const std::string failedFile =
        singleFile != 0 ? options.output : PageFileName(options.output, summary.pages + 1);
    const std::string taken =
        fileName == nullptr ? "" : TakenMeanwhile(options, failedFile, result);
    if (!taken.empty()) {
      report.Failure(taken, summary.status);
    }
  }
  if (!fileProblem.empty()) {
    report.Failure(fileProblem, summary.status);
  }
  return summary.status;
}

// --batch-prompt: as scanimage's, a sheet at a time on a flatbed: before
// each page a prompt on stderr waits for Enter (the end of input ends the
// batch), then one page is scanned and written as the batch's next file.
int RunPromptedBatch(const Report &report, const Options &options, Summary &summary) {
  PageOutput output(options);
  const Clock::time_point start = Clock::now();
  for (int32_t sheet = 1; options.maxPages == 0 || summary.pages < options.maxPages; ++sheet) {
    std::fprintf(stderr,
                 "Place document no. %d on the scanner.\nPress <RETURN> to continue.\n"
                 "Press Control + D to terminate.\n",
                 static_cast<int>(sheet));
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
    if (c == EOF) {
      break;
    }
    ToolkitBitmap bitmap{};
    const Clock::time_point began = Clock::now();
    const int32_t result = D_ISISAcquire(nullptr, &bitmap, 0);
    if (result != RC_SUCCESS) {
      KernelFreeBitmap(&bitmap);
      summary.result = result;
      summary.stop = Stop::Error;
      summary.status = ClassifyResult(result);
      break;
    }
    const PageOutput::Page page = output.Take(&bitmap, "");
    PageFacts facts = FactsOf(&bitmap, output.kept(), page.file);
    KernelFreeBitmap(&bitmap);
    facts.seconds = Seconds(Clock::now() - began);
    if (!page.problem.empty()) {
      summary.stop = Stop::Error;
      summary.status = kExitOutput;
      report.Failure(page.problem, kExitOutput);
      break;
    }
    summary.skipped = output.skipped();
    if (page.kept) {
      facts.fileBytes = FileBytes(page.file);
      ReportPage(report, facts);
      summary.pages = output.kept();
      summary.bytes += facts.bytes;
      summary.fileBytes += facts.fileBytes;
    }
  }
  output.Finish();
  summary.seconds = Seconds(Clock::now() - start);
  ReportSummary(report, summary);
  if (summary.result != RC_SUCCESS) {
    report.Failure("the batch failed after " + std::to_string(summary.pages) + " page(s)",
                   summary.result, summary.status);
  }
  return summary.status;
}

// Before a sheet is used: the CCITT formats take 1-bit pages only, and the
// tags set say what the pages will be.
int CheckCcittPages(const Report &report, const Options &options) {
  const bool ccitt =
      options.format == FILE_FORMAT_TIFF_CCITT_G3 || options.format == FILE_FORMAT_TIFF_CCITT_G4;
  int32_t samples = 0;
  int32_t bits = 0;
  if (!ccitt || options.pages.fileType != FileType::Tiff || GetTag(277, samples) != RC_SUCCESS ||
      GetTag(258, bits) != RC_SUCCESS || int64_t{samples} * bits == 1) {
    return kExitSuccess;
  }
  report.Failure(std::string(options.format == FILE_FORMAT_TIFF_CCITT_G4 ? "G4" : "G3") +
                     " needs 1-bit pages, and the scanner is set to " + std::to_string(samples) +
                     " x " + std::to_string(bits) + " bits: add --mode lineart",
                 kExitOutput);
  return kExitOutput;
}

// Loads the driver, runs the tag and scan steps, and always unloads it again
// (which lets the driver store its settings).
int RunWithDriver(const Report &report, const Options &options) {
  std::string scanner = options.scanner;
  int32_t result = D_ISISLoadDriver(options.hasScanner ? scanner.c_str() : nullptr);
  if (result != RC_SUCCESS && options.hasScanner) {
    // Only now the whole list, which may have to look for devices: the name
    // in another case, or the names there are.
    int status = MatchScannerName(report, options.scanner, scanner);
    if (status != kExitSuccess) {
      return status;
    }
    if (scanner != options.scanner) {
      result = D_ISISLoadDriver(scanner.c_str());
    }
  }
  if (!options.hasScanner) {
    char current[256] = "";
    D_ISISSelect(nullptr, current);
    current[sizeof(current) - 1] = '\0';
    scanner = current;
  }
  if (result != RC_SUCCESS) {
    std::string reason = LastLoadError();
    report.Failure("loading the driver of scanner '" + scanner + "' failed" +
                       (reason.empty() ? std::string() : " (" + reason + ")"),
                   result, kExitScanner);
    return kExitScanner;
  }
  report.Info("scanner: " + scanner);

  TagSteps tags(report);
  int status = options.reset ? tags.Reset() : kExitSuccess;
  if (status == kExitSuccess) {
    status = tags.Apply(options);
  }
  if (status == kExitSuccess && options.show) {
    status = tags.Show();
  }
  // On a terminal --settings is isisscan's own screen of the tags, in place
  // of the driver's dialog.
  Options scan = options;
  if (status == kExitSuccess && options.settingsDialog && SettingsScreenAvailable()) {
    status = RunSettingsScreen(report, tags);
    scan.settingsDialog = false;
  }
  if (status == kExitSuccess && options.mode != ScanMode::None) {
    status = CheckCcittPages(report, options);
  }
  if (status == kExitSuccess && options.mode != ScanMode::None) {
    Summary summary;
    summary.mode = ModeName(options.mode);
    summary.scanner = scanner;
    summary.output = options.output;
    status = options.mode == ScanMode::Single ? RunSingle(report, scan, summary)
             : options.batchPrompt            ? RunPromptedBatch(report, scan, summary)
                                              : RunBatch(report, scan, summary);
  }
  tags.Finish(options);
  // Unloading stores the driver's settings; the library does not report a
  // store that failed, the toolkit does. A --set that did not last is a
  // failure of the run.
  D_ISISUnloadDriver();
  const std::string storeError = LastStoreError();
  const bool keep = !options.sets.empty() || options.reset || options.saveSettings;
  if (!storeError.empty() && !keep) {
    report.Warning("the scanner's settings were not stored (" + storeError + ")");
  } else if (!storeError.empty()) {
    report.Failure("the settings given with --set, --reset or --save-settings were not kept (" +
                       storeError + ")",
                   kExitScanner);
    if (status == kExitSuccess) {
      status = kExitScanner;
    }
  }
  return status;
}

std::string FormatsOfThisBuild(bool available);

// --version: the tool's, the loaded library's, the ISIS toolkit's (when it
// says) and libtiff's, which writes the files.
void PrintVersions() {
  std::printf("isisscan %s\n", ISISSCAN_VERSION);
  std::printf("isisacq %s\n", D_ISISVersion(nullptr));
  std::printf("ISIS toolkit %s\n", ToolkitVersion().c_str());
  const std::string tiff = TIFFGetVersion();
  std::printf("libtiff: %s\n", tiff.substr(0, tiff.find('\n')).c_str());
  std::printf("formats: %s\n", FormatsOfThisBuild(true).c_str());
}

// The file formats this build writes (available) or lacks, "TIFF PNG ...".
std::string FormatsOfThisBuild(bool available) {
  std::string names = available ? "TIFF" : "";
  for (FileType format : {FileType::Png, FileType::Jpeg, FileType::Pdf, FileType::Pnm}) {
    if (FileTypeAvailable(format) == available) {
      names += std::string(names.empty() ? "" : " ") + FileTypeName(format);
    }
  }
  return names;
}

int Run(int argc, char **argv) {
  Options options;
  std::string error = ParseOptions(argc, argv, options);
  if (!error.empty()) {
    Report(false, WantsJson(argc, argv)).Failure(error + "; try 'isisscan --help'", kExitUsage);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    const std::string missing = FormatsOfThisBuild(false);
    if (!missing.empty()) {
      std::printf("\nThis build does not write %s files (the libraries were not found when it "
                  "was built).\n",
                  missing.c_str());
    }
    return kExitSuccess;
  }
  if (options.version) {
    PrintVersions();
    return kExitSuccess;
  }
  int formatStatus = kExitSuccess;
  const std::string formatProblem = ResolveFileType(options, formatStatus);
  if (!formatProblem.empty()) {
    Report(false, options.json)
        .Failure(formatProblem + (formatStatus == kExitUsage ? "; try 'isisscan --help'" : ""),
                 static_cast<ExitStatus>(formatStatus));
    return formatStatus;
  }
  // A page on standard output leaves it to the page: the lines go.
  Report report(options.quiet || WritesToStdout(options), options.json);
  // Before anything else, so that a scan whose pages could not be kept loads
  // no driver and feeds no sheet.
  std::string outputProblem = CheckOutput(options);
  if (!outputProblem.empty()) {
    report.Failure(outputProblem, kExitOutput);
    return kExitOutput;
  }
  if (D_IsISISAvailable() == 0) {
    report.Failure("cannot scan: " + ToolkitSearchText(), RC_ISIS_UNAVAILABLE, kExitNoScanner);
    return kExitNoScanner;
  }
  DisableTrace();
  RestoreChoice();
  if (options.list) {
    int status = RunList(report);
    if (status != kExitSuccess) {
      return status;
    }
  }
  if (options.select) {
    int status = RunSelect(report);
    if (status != kExitSuccess) {
      return status;
    }
  }
  // Without --overwrite (or --append, which adds to whatever file has the
  // name) no page replaces a file, not even one another run makes meanwhile.
  SetExclusiveFiles(!options.overwrite && !options.append);
  if (options.show || !options.sets.empty() || options.reset || options.shortcuts.any() ||
      options.mode != ScanMode::None || options.dontScan || !options.deviceSets.empty()) {
    return RunWithDriver(report, options);
  }
  return kExitSuccess;
}

} // namespace
} // namespace isisscan

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], isisscan::kOcrWorkerArgument) == 0) {
    return isisscan::RunOcrWorker(argc, argv);
  }
  return isisscan::Run(argc, argv);
}
