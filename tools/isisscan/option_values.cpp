/*
 * Turns the text of option values into settings and numbers. The parsers that return a string give
 * an empty one on success and a complete usage message otherwise; those that return bool leave the
 * wording to their caller and write their result only on success. The scan mode is set through
 * SetMode, which keeps the first mode and refuses another, and the rest leans on Lower for letter
 * case and ParseInteger for whole numbers.
 */
#include "option_values.h"

#include <cctype>
#include <charconv>
#include <cstdint>

#include "imaging_toolkit.h"
#include "isisacq.h"
#include "output_names.h"
#include "tag_table.h"

namespace isisscan {

namespace {

// The pattern of --batch without one, as scanimage's out%d.pnm: the format's
// extension follows.
constexpr char kDefaultBatchPattern[] = "out%d";

} // namespace

// ModeOption builds option names from these words, so apart from "none" they must stay equal to
// the long names in the option table.
const char *ModeName(ScanMode mode) {
  switch (mode) {
  case ScanMode::Single:
    return "single";
  case ScanMode::Batch:
    return "batch";
  case ScanMode::OneFile:
    return "one-file";
  case ScanMode::NoFiles:
    return "no-files";
  case ScanMode::None:
    break;
  }
  return "none";
}

std::string ModeOption(ScanMode mode) {
  return mode == ScanMode::None ? "" : std::string("--") + ModeName(mode);
}

std::string SetMode(Options &options, ScanMode mode, const std::string &output) {
  // Tested first, so the earlier choice survives: --single a.tif --no-files gives "--no-files and
  // --single exclude each other: give one scan mode".
  if (options.mode != ScanMode::None) {
    return ModeOption(mode) + " and " + ModeOption(options.mode) +
           " exclude each other: give one scan mode";
  }
  if (mode != ScanMode::NoFiles && output.empty()) {
    return ModeOption(mode) + " needs a file name";
  }
  options.mode = mode;
  options.output = output;
  return "";
}

std::string ParseSet(const std::string &value, Options &options) {
  // Splits at the first '=', so the value itself may contain more of them: "name=a=b" has the
  // value "a=b".
  size_t equals = value.find('=');
  if (equals == std::string::npos) {
    return "--set needs TAG=VALUE, not '" + value + "'";
  }
  std::string tagText = value.substr(0, equals);
  std::string valueText = value.substr(equals + 1);
  // Keeps the whole TAG=VALUE text beside the parsed numbers.
  TagSetting setting{0, 0, value};
  if (!ParseTagName(tagText, setting.tag)) {
    // Not a tag: a device option, which the driver knows once it is loaded.
    if (tagText.empty() || std::isalpha(static_cast<unsigned char>(tagText[0])) == 0 ||
        tagText.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") != std::string::npos) {
      return "--set: unknown tag '" + tagText +
             "' (give a tag number or a name that --show prints)";
    }
    // The value stays text and is not checked here, not even for being empty.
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
  // Appended in the order given, which the help promises as the order of setting.
  options.sets.push_back(setting);
  return "";
}

// What the scanner takes is its own limit, which the tag steps apply.
bool ParseLength(std::string text, bool inches, double &millimetres) {
  // The size tests want at least one character before the suffix, so "mm" alone keeps its letters
  // and fails as a number. With inches on, "8.5in" becomes 8.5 * 25.4 = 215.9 mm.
  double scale = 1;
  if (inches && text.size() > 2 && Lower(text.substr(text.size() - 2)) == "in") {
    scale = 25.4;
    text.resize(text.size() - 2);
  } else if (text.size() > 2 && Lower(text.substr(text.size() - 2)) == "mm") {
    text.resize(text.size() - 2);
  }
  double value = 0;
  // from_chars ignores the locale, so the decimal sign is always a point, and last must reach the
  // end or trailing text would pass. It also reads "nan" and "inf": !(value > 0) catches the
  // first, where value <= 0 would not, and the upper limit the second.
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
  // The one suffix counts for both numbers, so it is put back on the width: "8.5x11in" is read as
  // "8.5in" and "11in", giving 215.9 x 279.4 mm.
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
      // A prefix may fit several names if they mean the same: "g" fits gray and grey, both 1 x 8.
      // Names with different settings now differ in their first letter, so this matters once a new
      // one shares it.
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
  // A lone "-" is let through here.
  if (!value.empty() && value[0] == '-' && value != "-") {
    return "--batch: '" + value + "' is an option, not a file pattern (give --batch=PATTERN)";
  }
  bool hasField = false;
  const std::string problem = CheckNumberField(value, hasField);
  if (!problem.empty()) {
    return "--batch: " + problem;
  }
  // Reached only with a pattern that passed the check, so a bad one leaves the mode unset.
  return SetMode(options, ScanMode::Batch, value.empty() ? kDefaultBatchPattern : value);
}

std::string Lower(std::string text) {
  for (char &c : text) {
    // tolower is undefined for negative values, which a plain char above 127 can have; hence the
    // cast to unsigned char.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

bool ParseInteger(const std::string &text, int64_t minimum, int64_t maximum, int64_t &value) {
  // The sign and the 0x are taken off by hand, as from_chars knows no such prefix: "-0x10" gives
  // -16. A bare "0x" is too short for the hex case, is read as decimal 0 and fails on the leftover
  // 'x'.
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
  // The cap of 2^40 lies far beyond the 32-bit limits the callers here pass, and keeps the cast to
  // int64_t and the negation below from overflowing.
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
      {"tiff", FILE_FORMAT_TIFF},
      {"tif", FILE_FORMAT_TIFF},
      {"none", FILE_FORMAT_TIFF},
      {"lzw", FILE_FORMAT_TIFF_LZW},
      {"rle", FILE_FORMAT_TIFF_CCITT_RLE},
      {"g3", FILE_FORMAT_TIFF_CCITT_G3},
      {"g4", FILE_FORMAT_TIFF_CCITT_G4},
      {"rlew", FILE_FORMAT_TIFF_CCITT_RLEW},
  };
  std::string word = Lower(text);
  for (const FormatName &entry : kFormats) {
    if (word == entry.name) {
      format = entry.id;
      return true;
    }
  }
  int64_t number = 0;
  // Any whole number from 0 up is taken, in decimal or hex, without comparing it with the
  // identifiers above.
  if (!ParseInteger(text, 0, INT32_MAX, number)) {
    return false;
  }
  format = static_cast<int32_t>(number);
  return true;
}

} // namespace isisscan
