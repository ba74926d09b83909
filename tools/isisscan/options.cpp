// A small long-option parser: --name, --name=value, --name value, and a few
// single-letter forms. Every mistake gives a message, never a crash.
#include "options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "isisacq.h"
#include "output_names.h"
#include "page_formats.h"
#include "tag_table.h"

namespace isisscan {

namespace {

enum class Id {
  Help,
  Version,
  List,
  Select,
  Scanner,
  Settings,
  Show,
  Set,
  Single,
  Batch,
  OneFile,
  NoFiles,
  Format,
  MaxPages,
  Overwrite,
  Append,
  Quiet,
  Json,
  Resolution,
  Mode,
  Source,
  PageSize,
  Width,
  Height,
  BatchCount,
  BatchStart,
  SaveSettings,
  Reset,
  JpegQuality,
  PdfLossless,
  PdfArchival,
  Ocr,
  AutoRotate,
  SkipBlank,
  Progress,
  NoProgress,
  BatchIncrement,
  BatchDouble,
  DontScan,
  Verbose,
  Depth,
  Left,
  Top,
  Force,
  BatchPrompt
};

struct OptionEntry {
  const char *name;
  char letter; // 0: long form only
  bool takesValue;
  Id id;
};

constexpr OptionEntry kOptions[] = {
    {"help", 'h', false, Id::Help},
    {"version", 'V', false, Id::Version},
    {"list", 'L', false, Id::List},
    {"list-devices", 0, false, Id::List},
    {"select", 0, false, Id::Select},
    {"scanner", 'd', true, Id::Scanner},
    {"device-name", 0, true, Id::Scanner},
    {"settings", 0, false, Id::Settings},
    {"show", 0, false, Id::Show},
    {"set", 0, true, Id::Set},
    {"single", 0, true, Id::Single},
    {"output", 0, true, Id::Single}, // --output - writes the page to standard output
    {"output-file", 'o', true, Id::Single},
    {"batch", 'b', true, Id::Batch}, // an optional =PATTERN
    {"one-file", 0, true, Id::OneFile},
    {"no-files", 0, false, Id::NoFiles},
    {"format", 0, true, Id::Format},
    {"max-pages", 0, true, Id::MaxPages},
    {"overwrite", 0, false, Id::Overwrite},
    {"append", 0, false, Id::Append},
    {"quiet", 'q', false, Id::Quiet},
    {"json", 'j', false, Id::Json},
    {"resolution", 0, true, Id::Resolution},
    {"res", 0, true, Id::Resolution}, // as scanimage's users type it; --reset begins so too
    {"mode", 0, true, Id::Mode},
    {"source", 0, true, Id::Source},
    {"page-size", 0, true, Id::PageSize},
    {"width", 'x', true, Id::Width},
    {"height", 'y', true, Id::Height},
    {"batch-count", 0, true, Id::BatchCount},
    {"batch-start", 0, true, Id::BatchStart},
    {"save-settings", 0, false, Id::SaveSettings},
    {"reset", 0, false, Id::Reset},
    {"all-options", 'A', false, Id::Show},
    {"jpeg-quality", 0, true, Id::JpegQuality},
    {"pdf-lossless", 0, false, Id::PdfLossless},
    {"pdfa", 0, false, Id::PdfArchival},
    {"ocr", 0, true, Id::Ocr},
    {"auto-rotate", 0, false, Id::AutoRotate},
    {"skip-blank", 0, false, Id::SkipBlank}, // an optional =PERCENT
    {"progress", 'p', false, Id::Progress},
    {"no-progress", 0, false, Id::NoProgress},
    {"batch-increment", 0, true, Id::BatchIncrement},
    {"batch-double", 0, false, Id::BatchDouble},
    {"dont-scan", 'n', false, Id::DontScan},
    {"verbose", 'v', false, Id::Verbose},
    {"depth", 0, true, Id::Depth},
    {"left", 'l', true, Id::Left},
    {"top", 't', true, Id::Top},
    {"force", 0, false, Id::Force},
    {"batch-prompt", 0, false, Id::BatchPrompt},
};

// The pattern of --batch without one, as scanimage's out%d.pnm: the format's
// extension follows.
constexpr char kDefaultBatchPattern[] = "out%d";

// An option by its name or, as getopt_long takes them, by a prefix of
// exactly one option's name. *ambiguous lists the names a prefix of several
// fits ("--res": "--resolution, --reset").
const OptionEntry *FindLong(const std::string &name, std::string *ambiguous) {
  const OptionEntry *found = nullptr;
  std::string names;
  for (const OptionEntry &option : kOptions) {
    if (name == option.name) {
      return &option;
    }
    if (!name.empty() && std::string(option.name).compare(0, name.size(), name) == 0) {
      // Two names of one option (--list, --list-devices) are one option.
      if (found == nullptr || found->id != option.id) {
        names += std::string(names.empty() ? "" : ", ") + "--" + option.name;
        found = found == nullptr ? &option : found;
        if (found->id != option.id) {
          ambiguous->assign(names);
        }
      }
    }
  }
  return ambiguous->empty() ? found : nullptr;
}

const OptionEntry *FindLetter(char letter) {
  for (const OptionEntry &option : kOptions) {
    if (option.letter != 0 && option.letter == letter) {
      return &option;
    }
  }
  return nullptr;
}

const char *ModeOption(ScanMode mode) {
  switch (mode) {
  case ScanMode::Single:
    return "--single";
  case ScanMode::Batch:
    return "--batch";
  case ScanMode::OneFile:
    return "--one-file";
  case ScanMode::NoFiles:
    return "--no-files";
  case ScanMode::None:
    break;
  }
  return "";
}

std::string SetMode(Options &options, ScanMode mode, const std::string &output) {
  if (options.mode != ScanMode::None) {
    return std::string(ModeOption(mode)) + " and " + ModeOption(options.mode) +
           " exclude each other: give one scan mode";
  }
  if (mode != ScanMode::NoFiles && output.empty()) {
    return std::string(ModeOption(mode)) + " needs a file name";
  }
  options.mode = mode;
  options.output = output;
  return "";
}

std::string ParseSet(const std::string &value, Options &options) {
  size_t equals = value.find('=');
  if (equals == std::string::npos) {
    return "--set needs TAG=VALUE, not '" + value + "'";
  }
  std::string tagText = value.substr(0, equals);
  std::string valueText = value.substr(equals + 1);
  TagSetting setting{0, 0, value};
  if (!ParseTagName(tagText, setting.tag)) {
    // Not a tag: a device option, which the driver knows once it is loaded.
    if (tagText.empty() || std::isalpha(static_cast<unsigned char>(tagText[0])) == 0 ||
        tagText.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") != std::string::npos) {
      return "--set: unknown tag '" + tagText +
             "' (give a tag number or a name that --show prints)";
    }
    options.deviceSets.push_back(DeviceSetting{tagText, valueText, true, "--set " + value, ""});
    return "";
  }
  int64_t number = 0;
  if (Lower(valueText) == "default") {
    setting.value = TAG_VALUE_DEFAULT;
  } else if (ParseInteger(valueText, INT32_MIN, INT32_MAX, number)) {
    setting.value = static_cast<int32_t>(number);
  } else {
    return "--set: '" + valueText + "' is not a number or 'default'";
  }
  options.sets.push_back(setting);
  return "";
}

// A length in millimetres, or in inches with an "in" suffix when inches is
// allowed: a decimal number above 0 and at most 100 metres. What the
// scanner takes is its own limit, which the tag steps apply.
bool ParseLength(std::string text, bool inches, double &millimetres) {
  double scale = 1;
  if (inches && text.size() > 2 && Lower(text.substr(text.size() - 2)) == "in") {
    scale = 25.4;
    text.resize(text.size() - 2);
  } else if (text.size() > 2 && Lower(text.substr(text.size() - 2)) == "mm") {
    text.resize(text.size() - 2);
  }
  double value = 0;
  auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || last != text.data() + text.size() || !(value > 0) ||
      value * scale > 100000) {
    return false;
  }
  millimetres = value * scale;
  return true;
}

std::string ParsePageSize(const std::string &value, Shortcuts &shortcuts) {
  struct PaperSize {
    const char *name;
    double width;
    double height;
  };
  static constexpr PaperSize kPapers[] = {
      {"a4", 210, 297}, {"letter", 215.9, 279.4}, {"legal", 215.9, 355.6}};
  const std::string word = Lower(value);
  for (const PaperSize &paper : kPapers) {
    if (word == paper.name) {
      shortcuts.widthMm = paper.width;
      shortcuts.heightMm = paper.height;
      return "";
    }
  }
  // WxH in millimetres, or with one "in" suffix for both: 8.5x11in.
  const size_t cross = word.find('x');
  const bool inches = word.size() > 2 && word.compare(word.size() - 2, 2, "in") == 0;
  if (cross != std::string::npos &&
      ParseLength(word.substr(0, cross) + (inches ? "in" : ""), inches, shortcuts.widthMm) &&
      ParseLength(word.substr(cross + 1), inches, shortcuts.heightMm)) {
    return "";
  }
  return "--page-size: '" + value +
         "' is not a4, letter, legal or WxH (millimetres, or "
         "inches with an 'in' suffix: 210x297, 8.5x11in)";
}

// The words users type for a mode, as SANE backends name theirs, and any
// prefix of them that means one mode ("col", "g", "bin").
std::string ParseMode(const std::string &value, Shortcuts &shortcuts) {
  struct ModeName {
    const char *name;
    int32_t samples;
    int32_t bits;
  };
  static constexpr ModeName kModes[] = {{"lineart", 1, 1}, {"binary", 1, 1}, {"gray", 1, 8},
                                        {"grey", 1, 8},    {"color", 3, 8},  {"colour", 3, 8}};
  const std::string word = Lower(value);
  const ModeName *found = nullptr;
  for (const ModeName &mode : kModes) {
    if (!word.empty() && std::string(mode.name).compare(0, word.size(), word) == 0) {
      if (found != nullptr && (found->samples != mode.samples || found->bits != mode.bits)) {
        found = nullptr;
        break;
      }
      found = &mode;
    }
  }
  if (found == nullptr) {
    return "--mode: '" + value + "' is not lineart (binary), gray (grey) or color (colour)";
  }
  shortcuts.samplesPerPixel = found->samples;
  shortcuts.bitsPerSample = found->bits;
  return "";
}

// --batch's pattern: scanimage's printf-style number field or the library's
// numbering; never an option's name, which a missing pattern would take.
std::string ParseBatchPattern(const std::string &value, Options &options) {
  if (!value.empty() && value[0] == '-' && value != "-") {
    return "--batch: '" + value + "' is an option, not a file pattern (give --batch=PATTERN)";
  }
  bool hasField = false;
  const std::string problem = CheckNumberField(value, hasField);
  if (!problem.empty()) {
    return "--batch: " + problem;
  }
  return SetMode(options, ScanMode::Batch, value.empty() ? kDefaultBatchPattern : value);
}

std::string Apply(const OptionEntry &option, const std::string &value, Options &options) {
  int64_t number = 0;
  switch (option.id) {
  case Id::Help:
    options.help = true;
    return "";
  case Id::Version:
    options.version = true;
    return "";
  case Id::List:
    options.list = true;
    return "";
  case Id::Select:
    options.select = true;
    return "";
  case Id::Scanner:
    if (value.empty()) {
      return "--scanner needs a scanner name";
    }
    options.hasScanner = true;
    options.scanner = value;
    return "";
  case Id::Settings:
    options.settingsDialog = true;
    return "";
  case Id::Show:
    options.show = true;
    return "";
  case Id::Set:
    return ParseSet(value, options);
  case Id::Single:
    return SetMode(options, ScanMode::Single, value);
  case Id::Batch:
    // The extension a pattern may lack follows the format (ResolvePageFormat).
    return ParseBatchPattern(value, options);
  case Id::OneFile:
    return SetMode(options, ScanMode::OneFile, value);
  case Id::NoFiles:
    return SetMode(options, ScanMode::NoFiles, "");
  case Id::Format:
    if (ParsePageFormat(value, options.pages.format)) {
      options.hasFormat = true;
      return "";
    }
    if (!ParseFormat(value, options.format)) {
      return "--format: unknown format '" + value +
             "' (auto, tiff, lzw, rle, g3, g4, rlew, png, jpeg, pdf, pnm or an identifier number)";
    }
    if (Lower(value) != "auto") {
      options.pages.format = PageFormat::Tiff;
    }
    options.hasFormat = true;
    return "";
  case Id::JpegQuality:
    return ParseJpegQuality(value, options.pages);
  case Id::PdfLossless:
    options.pages.pdfLossless = true;
    return "";
  case Id::PdfArchival:
  case Id::Ocr:
  case Id::AutoRotate:
    return ParseArchiveOption(option.name, value, options.pages);
  case Id::SkipBlank:
    return ParseBlankThreshold(value, options.pages);
  case Id::Progress:
    options.pages.progress = 1;
    return "";
  case Id::NoProgress:
    options.pages.progress = 0;
    return "";
  case Id::MaxPages:
    if (!ParseInteger(value, 1, INT32_MAX, number)) {
      return "--max-pages needs a page count of 1 or more, not '" + value + "'";
    }
    options.maxPages = static_cast<int32_t>(number);
    return "";
  case Id::Overwrite:
    options.overwrite = true;
    return "";
  case Id::Append:
    options.append = true;
    return "";
  case Id::Quiet:
    options.quiet = true;
    return "";
  case Id::Json:
    options.json = true;
    return "";
  case Id::Resolution:
    if (!ParseInteger(value, 1, 100000, number)) {
      return "--resolution needs dots per inch from 1 to 100000, not '" + value + "'";
    }
    options.shortcuts.resolution = static_cast<int32_t>(number);
    return "";
  case Id::Mode:
    return ParseMode(value, options.shortcuts);
  case Id::Source: {
    // Also SANE backends' words, as scanimage users type them.
    const std::string word = Lower(value);
    if (word == "flatbed" || word == "adf" || word == "automatic document feeder") {
      options.shortcuts.feeder = word == "flatbed" ? 0 : 1;
      return "";
    }
    return "--source: '" + value + "' is not flatbed or adf (Automatic Document Feeder)";
  }
  case Id::PageSize:
    return ParsePageSize(value, options.shortcuts);
  case Id::Width:
  case Id::Height:
    if (!ParseLength(value, false,
                     option.id == Id::Width ? options.shortcuts.widthMm
                                            : options.shortcuts.heightMm)) {
      return std::string("-") + option.letter + " needs a length in millimetres, not '" + value +
             "'";
    }
    return "";
  case Id::BatchCount:
    if (!ParseInteger(value, 1, INT32_MAX, number)) {
      return "--batch-count needs a page count of 1 or more, not '" + value + "'";
    }
    options.maxPages = static_cast<int32_t>(number);
    return "";
  case Id::BatchStart:
    if (!ParseInteger(value, 0, 9999999, number)) {
      return "--batch-start needs a file number from 0 to 9999999, not '" + value + "'";
    }
    options.batchStart = static_cast<int32_t>(number);
    return "";
  case Id::BatchIncrement:
    if (!ParseInteger(value, 1, 9999999, number)) {
      return "--batch-increment needs a step from 1 to 9999999, not '" + value + "'";
    }
    options.batchIncrement = static_cast<int32_t>(number);
    return "";
  case Id::BatchDouble:
    options.batchIncrement = 2;
    return "";
  case Id::DontScan:
    options.dontScan = true;
    return "";
  case Id::Force:
    options.force = true;
    return "";
  case Id::BatchPrompt:
    options.batchPrompt = true;
    return "";
  case Id::Verbose:
    options.quiet = false;
    return "";
  case Id::Depth:
    if (!ParseInteger(value, 1, 16, number)) {
      return "--depth needs bits per sample from 1 to 16, not '" + value + "'";
    }
    options.shortcuts.depth = static_cast<int32_t>(number);
    return "";
  case Id::Left:
  case Id::Top: {
    double &edge = option.id == Id::Left ? options.shortcuts.leftMm : options.shortcuts.topMm;
    if (value == "0" || value == "0mm") {
      edge = 0;
    } else if (!ParseLength(value, false, edge)) {
      return std::string("-") + option.letter + " needs a length in millimetres, not '" + value +
             "'";
    }
    return "";
  }
  case Id::SaveSettings:
    options.saveSettings = true;
    return "";
  case Id::Reset:
    options.reset = true;
    return "";
  }
  return "";
}

// The edit distance of two option names, for "did you mean".
size_t Distance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown option '--resolutoin' (did you mean '--resolution'?)": the nearest
// option name when it is close (a third of the name's letters at most), or a
// prefix of exactly one option.
std::string UnknownLong(const std::string &name) {
  const OptionEntry *best = nullptr;
  size_t bestDistance = SIZE_MAX;
  int prefixes = 0;
  const OptionEntry *prefixed = nullptr;
  for (const OptionEntry &option : kOptions) {
    const size_t distance = Distance(name, option.name);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = &option;
    }
    if (!name.empty() && std::string(option.name).compare(0, name.size(), name) == 0) {
      ++prefixes;
      prefixed = &option;
    }
  }
  std::string message = "unknown option '--" + name + "'";
  if (prefixes == 1) {
    best = prefixed;
  } else if (bestDistance > std::max<size_t>(1, name.size() / 3)) {
    best = nullptr;
  }
  if (best != nullptr) {
    message += std::string(" (did you mean '--") + best->name + "'?)";
  }
  return message;
}

// Options that only make sense together with others.
std::string CheckCombinations(const Options &options) {
  if (options.help || options.version) {
    return "";
  }
  if (options.select && options.hasScanner) {
    return "--select and --scanner exclude each other";
  }
  bool batch = options.mode == ScanMode::Batch || options.mode == ScanMode::OneFile ||
               options.mode == ScanMode::NoFiles;
  if (options.maxPages != 0 && !batch) {
    return "--max-pages needs a batch (--batch, --one-file or --no-files)";
  }
  if (options.hasFormat && options.mode == ScanMode::None) {
    return "--format needs a scan mode (--single, --batch, --one-file or --no-files)";
  }
  if (options.settingsDialog && options.mode == ScanMode::None) {
    return "--settings needs a scan mode (--single, --batch, --one-file or --no-files)";
  }
  if (options.append && options.overwrite) {
    return "--append and --overwrite exclude each other";
  }
  if (options.append && options.mode != ScanMode::OneFile) {
    return "--append needs --one-file (pages are added to one multi-page file only)";
  }
  if (options.overwrite && (options.mode == ScanMode::None || options.mode == ScanMode::NoFiles)) {
    return "--overwrite needs a scan mode that writes files (--single, --batch or --one-file)";
  }
  if (options.batchStart != 1 && options.mode != ScanMode::Batch) {
    return "--batch-start needs --batch (it numbers the batch's files)";
  }
  if (options.batchIncrement != 1 && options.mode != ScanMode::Batch) {
    return "--batch-increment and --batch-double need --batch (they number the batch's files)";
  }
  if (options.batchPrompt && options.mode != ScanMode::Batch) {
    return "--batch-prompt needs --batch (it asks for each sheet of the batch)";
  }
  if (options.dontScan && options.mode != ScanMode::None) {
    return std::string("-n (--dont-scan) and ") + ModeOption(options.mode) + " exclude each other";
  }
  if (options.saveSettings && !options.shortcuts.any()) {
    return "--save-settings needs --resolution, --mode, --source, --page-size, -x or -y";
  }
  if (options.shortcuts.any() && !options.saveSettings && options.mode == ScanMode::None &&
      !options.show && !options.dontScan) {
    return "--resolution, --mode, --source, --page-size, -x and -y last for this run only: "
           "give a scan mode or --show, or --save-settings to keep them";
  }
  if (!options.deviceSets.empty() && !options.saveSettings && options.mode == ScanMode::None &&
      !options.show && !options.dontScan &&
      std::any_of(options.deviceSets.begin(), options.deviceSets.end(),
                  [](const DeviceSetting &setting) { return !setting.keep; })) {
    return "a device's options given as --NAME VALUE last for this run only: give a scan mode "
           "or --show, or --set NAME=VALUE to keep them";
  }
  if (!options.list && !options.select && !options.show && options.sets.empty() &&
      options.deviceSets.empty() && !options.reset && !options.shortcuts.any() &&
      options.mode == ScanMode::None && !options.dontScan) {
    return "nothing to do: give --list, --show, --set, --reset or a scan mode";
  }
  return "";
}

} // namespace

std::string Lower(std::string text) {
  for (char &c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

bool ParseInteger(const std::string &text, int64_t minimum, int64_t maximum, int64_t &value) {
  const char *begin = text.data();
  const char *end = begin + text.size();
  bool negative = false;
  if (begin != end && *begin == '-') {
    negative = true;
    ++begin;
  }
  int base = 10;
  if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
    base = 16;
    begin += 2;
  }
  if (begin == end || !std::isxdigit(static_cast<unsigned char>(*begin))) {
    return false;
  }
  uint64_t magnitude = 0;
  auto [last, error] = std::from_chars(begin, end, magnitude, base);
  if (error != std::errc() || last != end || magnitude > (uint64_t{1} << 40)) {
    return false;
  }
  int64_t result = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (result < minimum || result > maximum) {
    return false;
  }
  value = result;
  return true;
}

bool ParseFormat(const std::string &text, int32_t &format) {
  struct FormatName {
    const char *name;
    int32_t id;
  };
  // The identifiers of the imaging toolkit's TIFF files.
  static constexpr FormatName kFormats[] = {
      {"auto", FILE_FORMAT_AUTO},
      {"tiff", 3},
      {"tif", 3},
      {"none", 3},
      {"lzw", 17},
      {"rle", 25},
      {"g3", 27},
      {"g4", 29},
      {"rlew", 87},
  };
  std::string word = Lower(text);
  for (const FormatName &entry : kFormats) {
    if (word == entry.name) {
      format = entry.id;
      return true;
    }
  }
  int64_t number = 0;
  if (!ParseInteger(text, 0, INT32_MAX, number)) {
    return false;
  }
  format = static_cast<int32_t>(number);
  return true;
}

std::string ParseOptions(int argc, char **argv, Options &options) {
  options = Options{};
  options.format = FILE_FORMAT_AUTO;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i] != nullptr ? argv[i] : "";
    const OptionEntry *option = nullptr;
    std::string value;
    bool hasInlineValue = false;
    if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
      std::string name = argument.substr(2);
      size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        hasInlineValue = true;
      }
      std::string ambiguous;
      option = FindLong(name, &ambiguous);
      if (!ambiguous.empty()) {
        return "option '--" + name + "' is ambiguous (" + ambiguous + ")";
      }
      if (option == nullptr && options.hasScanner && !name.empty() && name[0] != '-') {
        // After the scanner, as scanimage takes a device's own options:
        // --NAME VALUE or --NAME=VALUE, known once the driver is loaded.
        if (!hasInlineValue) {
          // A value may be negative (-5), but an option is no value.
          if (i + 1 >= argc || argv[i + 1] == nullptr || std::strncmp(argv[i + 1], "--", 2) == 0) {
            return UnknownLong(name);
          }
          value = argv[++i];
        }
        options.deviceSets.push_back(
            DeviceSetting{name, value, false, "--" + name + " " + value, UnknownLong(name)});
        continue;
      }
      if (option == nullptr) {
        return UnknownLong(name);
      }
      if (!option->takesValue && hasInlineValue && option->id != Id::SkipBlank) {
        return "option '--" + name + "' takes no value";
      }
      if (option->id == Id::Batch && hasInlineValue && value.empty()) {
        return "--batch needs a file name";
      }
    } else if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-') {
      // -q, -j, -h grouped as -qj; a letter that takes a value ends the group
      // and takes the rest of the argument or the next one (-dNAME, -d NAME).
      for (size_t k = 1; k < argument.size(); ++k) {
        option = FindLetter(argument[k]);
        if (option == nullptr) {
          return std::string("unknown option '-") + argument[k] + "'";
        }
        if (option->takesValue) {
          if (k + 1 < argument.size()) {
            value = argument.substr(k + 1);
            hasInlineValue = true;
          }
          break;
        }
        if (k + 1 < argument.size()) {
          std::string error = Apply(*option, "", options);
          if (!error.empty()) {
            return error;
          }
          option = nullptr;
        }
      }
      if (option == nullptr) {
        continue;
      }
    } else {
      return "unexpected argument '" + argument + "'";
    }
    if (option->id == Id::Batch && !hasInlineValue) {
      // A pattern is the next argument only when it is no option.
      if (i + 1 < argc && argv[i + 1] != nullptr &&
          (argv[i + 1][0] != '-' || std::strcmp(argv[i + 1], "-") == 0)) {
        value = argv[++i];
        if (value.empty()) {
          return "--batch needs a file name";
        }
      }
      hasInlineValue = true;
    }
    if (option->takesValue && !hasInlineValue) {
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        return std::string("option '--") + option->name + "' needs a value";
      }
      value = argv[++i];
    }
    std::string error = Apply(*option, value, options);
    if (!error.empty()) {
      return error;
    }
  }
  return CheckCombinations(options);
}

bool WantsJson(int argc, char **argv) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string argument = argv[i];
    if (argument == "--json" || (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-' &&
                                 argument.find_first_not_of("hVLqjApnv", 1) == std::string::npos &&
                                 argument.find('j') != std::string::npos)) {
      return true;
    }
  }
  return false;
}

const char *UsageText() {
  return "Usage: isisscan [OPTION]...\n"
         "Scans pages through the isisacq library and the ISIS driver toolkit.\n"
         "\n"
         "Scanner:\n"
         "  -L, --list            list the scanners the toolkit knows ('*' marks the current "
         "one);\n"
         "                        also --list-devices\n"
         "      --select          run the toolkit's scanner choice and use the chosen scanner\n"
         "  -d, --scanner NAME    load the driver of scanner NAME (default: the current choice);\n"
         "                        also --device-name NAME\n"
         "      --settings        before scanning: on a terminal a screen of the tags to change\n"
         "                        (NAME VALUE lines; Enter scans, q cancels), else the\n"
         "                        driver's settings dialog\n"
         "\n"
         "Tags (applied in order, before --show and scanning; kept by the driver):\n"
         "  -A, --show            print every readable tag: number, name, value, default and\n"
         "                        what it accepts (the driver's choices, or the width step);\n"
         "                        also --all-options\n"
         "      --set TAG=VALUE   set a tag given by number or name; VALUE 'default' or -99\n"
         "                        resets it to the driver's default; may be repeated; all of\n"
         "                        them are set or none (a refusal puts back the others)\n"
         "      --reset           put every tag back to the driver's default, and keep that\n"
         "      --set NAME=VALUE  set the scanner's own option NAME (a SANE device's\n"
         "                        test-picture, brightness, ...: -A lists them), kept\n"
         "      --NAME VALUE      after -d: the same for this run only, as scanimage takes a\n"
         "                        device's options; VALUE must be one the option accepts\n"
         "\n"
         "Scan settings (for this run only: the tags are put back after it, unless\n"
         "--save-settings is given):\n"
         "      --resolution DPI  XResolution and YResolution (also --res); the scanner keeps\n"
         "                        the area, so the pixels follow the resolution\n"
         "      --mode MODE       lineart or binary (1 bit), gray or grey (8 bit), color or\n"
         "                        colour (3 x 8 bit), or a prefix of one of them\n"
         "      --depth BITS      BitsPerSample (after --mode's)\n"
         "      --source SOURCE   flatbed or adf (the feeder bit of tag 1283)\n"
         "      --page-size SIZE  a4, letter, legal, or WxH in millimetres (210x297) or\n"
         "                        inches (8.5x11in): ImageWidth and ImageLength\n"
         "  -l, --left MM         the area's left edge in millimetres (XPosition)\n"
         "  -t, --top MM          the area's top edge in millimetres (YPosition)\n"
         "  -x, --width MM        the scan width in millimetres\n"
         "  -y, --height MM       the scan height in millimetres\n"
         "                        Sizes are whole pixels at the resolution; beyond the\n"
         "                        scanner's largest area (-A shows it) they are clamped to it,\n"
         "                        and a resolution it lacks becomes the nearest it has, with\n"
         "                        one warning each\n"
         "  -n, --dont-scan       set the options and the tags, then scan nothing\n"
         "      --save-settings   keep these settings in the driver after the run\n"
         "\n"
         "Scan mode (one of):\n"
         "      --single OUT      scan one page into a bitmap and save it as OUT; OUT '-'\n"
         "                        is standard output (also --output OUT, -o OUT,\n"
         "                        --output-file OUT)\n"
         "  -b, --batch[=PATTERN] scan the feeder into numbered files: a PATTERN with %d or\n"
         "                        %0Nd takes the number there (scan%03d.png: scan001.png;\n"
         "                        %% is a '%'); any other gets it before its last '.'\n"
         "                        (out/page.tif: out/page0001.tif, out/page0002.tif, ...);\n"
         "                        a PATTERN whose file name has no '.' gets the format's\n"
         "                        extension; without PATTERN out%d.tif (out1.tif, ...). The\n"
         "                        next argument is the PATTERN unless it begins with '-'\n"
         "      --one-file OUT    scan the feeder into the one multi-page file OUT\n"
         "      --no-files        scan the feeder and write no files\n"
         "      --format FORMAT   png, jpeg, pdf, pnm; or a TIFF: auto (from the scanner's\n"
         "                        compression; uncompressed for --single), tiff, lzw, rle,\n"
         "                        g3, g4, rlew, or an identifier; default: from OUT's or\n"
         "                        PATTERN's extension (.png, .jpg, .jpeg, .pdf, .pnm, else TIFF)\n"
         "      --max-pages N     stop the batch after N pages (also --batch-count N)\n"
         "      --batch-start N   number --batch's first file N instead of 1\n"
         "      --batch-prompt    scan a sheet at a time (a flatbed): wait for Enter before\n"
         "                        each page; the end of input ends the batch\n"
         "      --batch-increment N\n"
         "                        number --batch's files N apart (--batch-double: 2)\n"
         "\n"
         "File formats (TIFF files are the library's own; isisscan writes the others):\n"
         "                        PNG, JPEG and PNM files hold one page each; a PDF holds\n"
         "                        one page, or with --one-file every page; --single - writes\n"
         "                        the page to standard output as PNM (--format tiff, png or\n"
         "                        jpeg: that format)\n"
         "      --jpeg-quality N  JPEG quality from 1 to 100 (default 90), also of the\n"
         "                        JPEG images of a PDF's grey and colour pages\n"
         "      --pdf-lossless    a PDF's grey and colour pages Flate-compressed, not JPEG\n"
         "      --pdfa            archival PDF (PDF/A-2b: colour profile, XMP metadata)\n"
         "      --ocr LANG        recognise the text (eng, eng+deu): a PDF's text layer,\n"
         "                        or the text of .txt and .hocr files\n"
         "      --auto-rotate     turn pages upright (Tesseract's orientation detection)\n"
         "      --force           write the format into a name whose extension says another\n"
         "                        (refused without it: --batch out%d.tif --format png)\n"
         "      --skip-blank[=PERCENT]\n"
         "                        drop pages with less ink than PERCENT of their pixels\n"
         "                        (default 0.5); they get no file and no number\n"
         "  -p, --progress        show the page being scanned and its bytes on stderr\n"
         "                        (default when stderr is a terminal)\n"
         "      --no-progress     show no such line\n"
         "\n"
         "Existing files (the scan stops before it starts when its first file exists):\n"
         "      --overwrite       replace the files of an earlier run; --batch also removes\n"
         "                        the earlier batch's numbered files after its last page;\n"
         "                        --one-file keeps the old file until a page is written\n"
         "      --append          add the pages to an existing --one-file file\n"
         "\n"
         "Output:\n"
         "  -q, --quiet           print no progress lines and no summary\n"
         "  -v, --verbose         print them (the default)\n"
         "  -j, --json            print JSON instead: one object per line for each page,\n"
         "                        the summary, errors, --list and --show\n"
         "  -h, --help            print this help and exit\n"
         "  -V, --version         print the version and exit\n"
         "Long options may be shortened to a prefix that only one of them has.\n"
         "\n"
         "Ctrl-C during a batch stops it after the page being scanned; pages already\n"
         "written stay on disk.\n"
         "\n"
         "Before the driver is loaded the output folder must take a new file.\n"
         "\n"
         "Exit status, the same for every scan mode:\n"
         "  0    success\n"
         "  1    the scanner, its driver or the library failed\n"
         "  2    usage error: the command line is wrong\n"
         "  3    output error: the folder cannot be written, the first file exists, a file\n"
         "       could not be written, or the format does not fit the pages or is not\n"
         "       available in this build\n"
         "  4    a setting was refused: a tag value the scanner does not accept, or one\n"
         "       the library cannot scan (such as 16 bits per sample)\n"
         "  5    no scanner: the ISIS toolkit is missing, or no scanner has that name\n"
         "  6    --single with --skip-blank: the page was blank, and no file was written\n"
         "  130  interrupted by Ctrl-C\n";
}

} // namespace isisscan
