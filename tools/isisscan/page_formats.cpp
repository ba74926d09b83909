/*
 * Decides which file format a scan's pages take and whether the other page options fit it. The
 * small parsers each check one option's value and store it in PageOutputOptions. ResolveFileType
 * then works on the filled Options: it settles an Auto type, completes a batch pattern and refuses
 * combinations that cannot work. One table, kFormats, supplies the words, message names,
 * extensions and availability; TIFF has no row, so a failed lookup stands for TIFF.
 */
#include "page_formats.h"

#include <cctype>
#include <charconv>

#include "output_names.h"
#include "report.h"

// Set by isisscan's build from the libraries it found; a program that links
// only the option parser (the command-line fuzz target) has none.
#ifndef ISISSCAN_HAVE_PNG
#define ISISSCAN_HAVE_PNG 0
#endif
#ifndef ISISSCAN_HAVE_JPEG
#define ISISSCAN_HAVE_JPEG 0
#endif
#ifndef ISISSCAN_HAVE_PDF
#define ISISSCAN_HAVE_PDF 0
#endif
#ifndef ISISSCAN_HAVE_PDFA
#define ISISSCAN_HAVE_PDFA 0
#endif
#ifndef ISISSCAN_HAVE_OCR
#define ISISSCAN_HAVE_OCR 0
#endif

namespace isisscan {

namespace {

struct FormatEntry {
  const char *word; // --format word, also an extension after the '.'
  FileType format;
  const char *name;      // for messages
  const char *extension; // added to a --batch pattern without one
  bool available;        // this build has its library
};

// A format may have several words, one row each. Find returns the first, so rows of one format
// must agree in name, extension and availability.
constexpr FormatEntry kFormats[] = {
    {"png", FileType::Png, "PNG", ".png", ISISSCAN_HAVE_PNG != 0},
    {"jpeg", FileType::Jpeg, "JPEG", ".jpg", ISISSCAN_HAVE_JPEG != 0},
    {"jpg", FileType::Jpeg, "JPEG", ".jpg", ISISSCAN_HAVE_JPEG != 0},
    {"pdf", FileType::Pdf, "PDF", ".pdf", ISISSCAN_HAVE_PDF != 0},
    {"pnm", FileType::Pnm, "PNM", ".pnm", true},
    {"txt", FileType::Text, "text", ".txt", ISISSCAN_HAVE_OCR != 0},
    {"hocr", FileType::Hocr, "hOCR", ".hocr", ISISSCAN_HAVE_OCR != 0},
};

// Gives nullptr for Tiff and also for Auto; the callers take both as TIFF, with ".tif" as the
// extension.
const FormatEntry *Find(FileType format) {
  for (const FormatEntry &entry : kFormats) {
    if (entry.format == format) {
      return &entry;
    }
  }
  return nullptr;
}

// The format of a file's extension (after the last '.' of its file part);
// TIFF for .tif, .tiff and any other.
FileType FormatOfName(const std::string &file) {
  // Only the file part is searched, so the '.' in "scans.d/page" is not taken for an extension.
  const std::string part = FilePart(file);
  const size_t dot = part.rfind('.');
  FileType format = FileType::Tiff;
  if (dot != std::string::npos) {
    // The result can be ignored because ParseFileType leaves format alone when it knows no such
    // word, so Tiff stands.
    ParseFileType(part.substr(dot + 1), format);
  }
  return format;
}

// The format a file's extension names, false for an extension of none
// (.img): .tif and .tiff are TIFF.
bool NamedFormat(const std::string &file, FileType &format) {
  // Unlike FormatOfName this tells "page.tif" from "page.img": the first names TIFF, the second
  // names nothing and can't contradict --format.
  const std::string part = FilePart(file);
  const size_t dot = part.rfind('.');
  if (dot == std::string::npos) {
    return false;
  }
  std::string extension = part.substr(dot + 1);
  for (char &c : extension) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes outside ASCII can be.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (extension == "tif" || extension == "tiff") {
    format = FileType::Tiff;
    return true;
  }
  return ParseFileType(extension, format);
}

bool ParseNumber(const std::string &text, double &value) {
  const char *end = text.data() + text.size();
  auto [last, error] = std::from_chars(text.data(), end, value);
  // The whole text must be used up: "50%" stops at the '%' and fails, as does a leading space or
  // '+', which from_chars does not skip.
  return !text.empty() && error == std::errc() && last == end;
}

} // namespace

// Letter case does not matter. "tif" and "tiff" are not in the table and give false, so callers
// handle TIFF themselves; format is written only on success.
bool ParseFileType(const std::string &word, FileType &format) {
  const std::string lower = Lower(word);
  for (const FormatEntry &entry : kFormats) {
    if (lower == entry.word) {
      format = entry.format;
      return true;
    }
  }
  return false;
}

std::string ParseJpegQuality(const std::string &value, PageOutputOptions &pages) {
  double quality = 0;
  // The range is tested before the cast, so 1e12 never reaches the conversion to int32_t. 90.5
  // becomes 90, differs and is refused, while "90.0" passes.
  if (!ParseNumber(value, quality) || quality < 1 || quality > 100 ||
      quality != static_cast<int32_t>(quality)) {
    return "--jpeg-quality needs a whole number from 1 to 100, not '" + value + "'";
  }
  pages.jpegQuality = static_cast<int32_t>(quality);
  return "";
}

std::string ParseBlankThreshold(const std::string &value, PageOutputOptions &pages) {
  // Set before the value is looked at, since the option without a value is valid and keeps the
  // default threshold of 0.5 percent.
  pages.skipBlank = true;
  if (value.empty()) {
    return "";
  }
  double threshold = 0;
  if (!ParseNumber(value, threshold) || threshold < 0 || threshold > 100) {
    return "--skip-blank takes a percentage of ink from 0 to 100, not '" + value + "'";
  }
  pages.blankThreshold = threshold;
  return "";
}

// Any name other than the two tested is handled as --ocr, so a further option routed here needs
// its own branch before the else.
std::string ParseArchiveOption(const std::string &name, const std::string &value,
                               PageOutputOptions &pages) {
  if (name == "pdfa") {
    pages.pdfArchival = true;
  } else if (name == "auto-rotate") {
    pages.autoRotate = true;
  } else {
    // Tesseract's language names: letters, digits and '_', joined by '+'.
    bool good = !value.empty() && value.front() != '+' && value.back() != '+' &&
                value.find("++") == std::string::npos;
    for (char c : value) {
      good = good && (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '+');
    }
    if (!good) {
      return "--ocr needs languages such as eng or eng+deu, not '" + value + "'";
    }
    pages.ocr = value;
  }
  return "";
}

const char *FileTypeName(FileType format) {
  const FormatEntry *entry = Find(format);
  return entry != nullptr ? entry->name : "TIFF";
}

bool FileTypeAvailable(FileType format) {
  const FormatEntry *entry = Find(format);
  return entry == nullptr || entry->available;
}

bool WritesToStdout(const Options &options) {
  return options.mode == ScanMode::Single && options.output == "-";
}

bool ToolWritesPages(const Options &options) {
  // The library numbers its files from 1 by 1 in its own way; other numbers
  // are ours.
  bool numberField = false;
  CheckNumberField(options.output, numberField);
  // Auto counts as the library's TIFF here, so before ResolveFileType has run, a name such as
  // "page.png" does not by itself give true.
  return options.pages.skipBlank || WritesToStdout(options) || options.batchStart != 1 ||
         !options.pages.ocr.empty() || options.pages.autoRotate || options.batchIncrement != 1 ||
         options.batchPrompt || (options.mode == ScanMode::Batch && numberField) ||
         (options.pages.fileType != FileType::Tiff && options.pages.fileType != FileType::Auto);
}

std::string ResolveFileType(Options &options, int &status) {
  // Every early return below is a usage error unless it sets another status first; success is set
  // only at the end.
  status = kExitUsage;
  PageOutputOptions &pages = options.pages;
  const bool toStdout = WritesToStdout(options);
  // Refused before the batch step below, which would turn a pattern of "-" into a file named
  // "-.tif".
  if (options.output == "-" && !toStdout) {
    return "output to standard output ('-') takes one page: give --single -";
  }
  if (pages.fileType == FileType::Auto) {
    // An explicit --format is kept. Otherwise standard output gets PNM, a run without files gets
    // TIFF, and the rest follow the name: "scan.pdf" gives PDF, "scan" gives TIFF.
    pages.fileType = toStdout ? FileType::Pnm
                     : options.mode == ScanMode::NoFiles || options.mode == ScanMode::None
                         ? FileType::Tiff
                         : FormatOfName(options.output);
  }
  if (options.mode == ScanMode::Batch) {
    const FormatEntry *entry = Find(pages.fileType);
    // The type must be settled first, as it picks the extension: "out/page" with --format jpeg
    // becomes "out/page.jpg". A pattern that has an extension keeps it and is compared with the
    // type below.
    options.output = BatchPattern(options.output, entry != nullptr ? entry->extension : ".tif");
  }
  if (toStdout && pages.fileType == FileType::Pdf) {
    return std::string(FileTypeName(pages.fileType)) +
           " is not written to standard output: give --format pnm, tiff, png or jpeg";
  }
  if (toStdout && options.json) {
    return "--json and output to standard output exclude each other";
  }
  if (toStdout && options.overwrite) {
    return "--overwrite needs a scan mode that writes files (--single, --batch or --one-file)";
  }
  FileType named = FileType::Auto;
  // "scan.jpg" with --format png is refused, but "scan.img" passes because its extension names no
  // format. A type taken from the name itself can't differ here.
  if (!options.force && !toStdout && options.mode != ScanMode::NoFiles &&
      NamedFormat(options.output, named) && named != pages.fileType) {
    return "--format " + Lower(FileTypeName(pages.fileType)) + " would write " +
           FileTypeName(pages.fileType) + " data into " + FilePart(options.output) +
           ", whose extension says " + FileTypeName(named) +
           ": give a name that fits the format, or --force";
  }
  const bool tiff = pages.fileType == FileType::Tiff;
  if (!tiff && options.append) {
    return "--append adds pages to a TIFF file only";
  }
  const bool pdf = pages.fileType == FileType::Pdf;
  if (pages.pdfLossless && !pdf) {
    return "--pdf-lossless needs PDF output (.pdf or --format pdf)";
  }
  const bool jpegImages = pages.fileType == FileType::Jpeg || (pdf && !pages.pdfLossless);
  // Compared with a fresh PageOutputOptions, so the default is written in one place. A quality
  // equal to that default, 90, counts as not given.
  if (!jpegImages && pages.jpegQuality != PageOutputOptions{}.jpegQuality) {
    return "--jpeg-quality needs JPEG output (.jpg, .jpeg or --format jpeg) or a PDF's JPEG "
           "images";
  }
  const bool text = pages.fileType == FileType::Text || pages.fileType == FileType::Hocr;
  if (text && pages.ocr.empty()) {
    return std::string(FileTypeName(pages.fileType)) + " output needs --ocr LANG";
  }
  if (!pages.ocr.empty() && !pdf && !text) {
    return "--ocr needs PDF, text (.txt) or hOCR (.hocr) output";
  }
  if (pages.autoRotate && (tiff || toStdout)) {
    return "--auto-rotate needs a format isisscan writes itself (PDF, PNG, JPEG, PNM, text "
           "or hOCR files)";
  }
  if (pages.pdfArchival && !pdf) {
    return "--pdfa needs PDF output (.pdf or --format pdf)";
  }
  if ((!pages.ocr.empty() || pages.autoRotate) && options.mode == ScanMode::NoFiles) {
    return "--ocr and --auto-rotate need a scan mode that writes files";
  }
  if (pages.skipBlank && options.mode == ScanMode::None) {
    return "--skip-blank needs a scan mode (--single, --batch, --one-file or --no-files)";
  }
  // Text and hOCR stop here too, even with --ocr given, because --one-file accepts just TIFF and
  // PDF.
  if (options.mode == ScanMode::OneFile && !tiff && pages.fileType != FileType::Pdf) {
    return std::string("--one-file holds its pages in a TIFF or PDF file, not ") +
           FileTypeName(pages.fileType);
  }
  // What the build lacks is tested after the usage rules, so a wrong command line gets the same
  // message in every build. From here on a failure carries kExitOutput.
  if (!FileTypeAvailable(pages.fileType)) {
    status = kExitOutput;
    return std::string(FileTypeName(pages.fileType)) + " output is not available in this build";
  }
  // Tested apart from PDF itself: a build may write PDF files and still lack what the archival
  // kind needs.
  if (pages.pdfArchival && ISISSCAN_HAVE_PDFA == 0) {
    status = kExitOutput;
    return "--pdfa is not available in this build (no sRGB colour profile)";
  }
  // The format's own row does not cover this: a PDF with --ocr or a PNG with --auto-rotate can
  // pass the availability test above in a build without Tesseract.
  if ((!pages.ocr.empty() || pages.autoRotate) && ISISSCAN_HAVE_OCR == 0) {
    status = kExitOutput;
    return "--ocr and --auto-rotate are not available in this build (no Tesseract)";
  }
  status = kExitSuccess;
  return "";
}

} // namespace isisscan
