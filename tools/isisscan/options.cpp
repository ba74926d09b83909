// A small long-option parser: --name, --name=value, --name value, and a few
// single-letter forms. Every mistake gives a message, never a crash.
#include "options.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "isisacq.h"
#include "output_names.h"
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
  Json
};

struct OptionSpec {
  const char *name;
  char letter; // 0: long form only
  bool takesValue;
  Id id;
};

constexpr OptionSpec kSpecs[] = {
    {"help", 'h', false, Id::Help},         {"version", 'V', false, Id::Version},
    {"list", 'L', false, Id::List},         {"select", 0, false, Id::Select},
    {"scanner", 'd', true, Id::Scanner},    {"settings", 0, false, Id::Settings},
    {"show", 0, false, Id::Show},           {"set", 0, true, Id::Set},
    {"single", 0, true, Id::Single},        {"batch", 0, true, Id::Batch},
    {"one-file", 0, true, Id::OneFile},     {"no-files", 0, false, Id::NoFiles},
    {"format", 0, true, Id::Format},        {"max-pages", 0, true, Id::MaxPages},
    {"overwrite", 0, false, Id::Overwrite}, {"append", 0, false, Id::Append},
    {"quiet", 'q', false, Id::Quiet},       {"json", 'j', false, Id::Json},
};

const OptionSpec *FindLong(const std::string &name) {
  for (const OptionSpec &option : kSpecs) {
    if (name == option.name) {
      return &option;
    }
  }
  return nullptr;
}

const OptionSpec *FindLetter(char letter) {
  for (const OptionSpec &option : kSpecs) {
    if (option.letter != 0 && option.letter == letter) {
      return &option;
    }
  }
  return nullptr;
}

std::string Lower(std::string text) {
  for (char &c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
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
    return "--set: unknown tag '" + tagText + "' (give a tag number or a name that --show prints)";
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

std::string Apply(const OptionSpec &option, const std::string &value, Options &options) {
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
  case Id::Batch: {
    std::string error = SetMode(options, ScanMode::Batch, value);
    if (error.empty()) {
      options.output = BatchPattern(value);
    }
    return error;
  }
  case Id::OneFile:
    return SetMode(options, ScanMode::OneFile, value);
  case Id::NoFiles:
    return SetMode(options, ScanMode::NoFiles, "");
  case Id::Format:
    if (!ParseFormat(value, options.format)) {
      return "--format: unknown format '" + value +
             "' (auto, tiff, lzw, rle, g3, g4, rlew or an identifier number)";
    }
    options.hasFormat = true;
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
  }
  return "";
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
  if (!options.list && !options.select && !options.show && options.sets.empty() &&
      options.mode == ScanMode::None) {
    return "nothing to do: give --list, --show, --set or a scan mode";
  }
  return "";
}

} // namespace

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
    const OptionSpec *option = nullptr;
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
      option = FindLong(name);
      if (option == nullptr) {
        return "unknown option '--" + name + "'";
      }
      if (!option->takesValue && hasInlineValue) {
        return "option '--" + name + "' takes no value";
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

const char *UsageText() {
  return "Usage: isisscan [OPTION]...\n"
         "Scans pages through the isisacq library and the ISIS driver toolkit.\n"
         "\n"
         "Scanner:\n"
         "  -L, --list            list the scanners the toolkit knows ('*' marks the current one)\n"
         "      --select          run the toolkit's scanner choice and use the chosen scanner\n"
         "  -d, --scanner NAME    load the driver of scanner NAME (default: the current choice)\n"
         "      --settings        show the driver's settings dialog before scanning\n"
         "\n"
         "Tags (applied in order, before --show and scanning; kept by the driver):\n"
         "      --show            print every readable tag: number, name, value and default\n"
         "      --set TAG=VALUE   set a tag given by number or name; VALUE 'default' or -99\n"
         "                        resets it to the driver's default; may be repeated\n"
         "\n"
         "Scan mode (one of):\n"
         "      --single OUT      scan one page into a bitmap and save it as OUT\n"
         "      --batch PATTERN   scan the feeder into numbered files: out/page.tif gives\n"
         "                        out/page0001.tif, out/page0002.tif, ...; a PATTERN whose\n"
         "                        file name has no '.' gets .tif (out/page: out/page0001.tif)\n"
         "      --one-file OUT    scan the feeder into the one multi-page file OUT\n"
         "      --no-files        scan the feeder and write no files\n"
         "      --format FORMAT   auto (from the scanner's compression; uncompressed TIFF for\n"
         "                        --single), tiff, lzw, rle, g3, g4, rlew, or an identifier\n"
         "      --max-pages N     stop the batch after N pages\n"
         "\n"
         "Existing files (the scan stops before it starts when its first file exists):\n"
         "      --overwrite       replace the files of an earlier run; --batch also removes\n"
         "                        the earlier batch's numbered files after its last page;\n"
         "                        --one-file keeps the old file until a page is written\n"
         "      --append          add the pages to an existing --one-file file\n"
         "\n"
         "Output:\n"
         "  -q, --quiet           print no progress lines and no summary\n"
         "  -j, --json            print JSON instead: one object per line for each page,\n"
         "                        the summary, errors, --list and --show\n"
         "  -h, --help            print this help and exit\n"
         "  -V, --version         print the version and exit\n"
         "\n"
         "Ctrl-C during a batch stops it after the page being scanned; pages already\n"
         "written stay on disk.\n"
         "\n"
         "Before the driver is loaded the output folder must take a new file.\n"
         "\n"
         "Exit status: 0 success; 1 scanner or library error; 2 usage error; 3 output error\n"
         "(the folder cannot be written, the first file exists, a file could not be\n"
         "written, or the format does not fit); 130 interrupted.\n";
}

} // namespace isisscan
