// A small long-option parser over the option table: --name, --name=value,
// --name value, a unique prefix of a name, and single letters grouped as
// -qj. Every mistake gives a message, never a crash.
#include "options.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "isisacq.h"
#include "option_table.h"
#include "option_values.h"

namespace isisscan {

namespace {

// The option's name that is name, or nullptr.
const char *Named(const OptionRow &row, const std::string &name) {
  for (const char *known : {row.name, row.aliases[0], row.aliases[1]}) {
    if (known != nullptr && name == known) {
      return known;
    }
  }
  return nullptr;
}

// The first of the option's names that begins with prefix, or nullptr.
const char *NameWithPrefix(const OptionRow &row, const std::string &prefix) {
  if (prefix.empty()) {
    return nullptr;
  }
  for (const char *name : {row.name, row.aliases[0], row.aliases[1]}) {
    if (name != nullptr && std::strncmp(name, prefix.c_str(), prefix.size()) == 0) {
      return name;
    }
  }
  return nullptr;
}

// An option by one of its names or, as getopt_long takes them, by a prefix
// of exactly one option's names. *ambiguous lists the options a prefix of
// several fits ("--re": "--resolution, --reset"); *full is the name in full.
const OptionRow *FindLong(const std::string &name, std::string *ambiguous, const char **full) {
  for (size_t i = 0; i < kOptionRowCount; ++i) {
    if ((*full = Named(kOptionRows[i], name)) != nullptr) {
      return &kOptionRows[i];
    }
  }
  const OptionRow *found = nullptr;
  std::string names;
  int count = 0;
  for (size_t i = 0; i < kOptionRowCount; ++i) {
    if (const char *match = NameWithPrefix(kOptionRows[i], name); match != nullptr) {
      names += std::string(names.empty() ? "" : ", ") + "--" + match;
      if (found == nullptr) {
        found = &kOptionRows[i];
        *full = match;
      }
      ++count;
    }
  }
  if (count > 1) {
    ambiguous->assign(names);
    return nullptr;
  }
  return found;
}

// The argument after a device's --NAME is its value unless it is an
// option: one that begins with '-' is a value only as a number.
bool DeviceValue(const char *argument) {
  if (argument[0] != '-' || argument[1] == '\0') {
    return true;
  }
  char *end = nullptr;
  std::strtod(argument, &end);
  return end != argument && *end == '\0';
}

const OptionRow *FindLetter(char letter) {
  for (size_t i = 0; i < kOptionRowCount; ++i) {
    if (kOptionRows[i].letter != 0 && kOptionRows[i].letter == letter) {
      return &kOptionRows[i];
    }
  }
  return nullptr;
}

// The edit distance of two option names, for "did you mean".
size_t Distance(const std::string &a, const std::string &b) {
  // One row replaces the usual matrix. After round i, row[j] is the number of edits between the
  // first i letters of a and the first j letters of b; the starting row is j insertions into an
  // empty text.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (size_t i = 1; i <= a.size(); ++i) {
    // diagonal holds the previous round's value for j - 1, which the loop has already overwritten.
    // That is why above is saved before row[j] changes and becomes the next diagonal.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The three candidates are a deletion, an insertion, and a replacement that costs nothing
      // when the letters match. Two swapped neighbours are not a single edit: resolutoin against
      // resolution counts 2.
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
  const char *best = nullptr;
  size_t bestDistance = SIZE_MAX;
  int prefixes = 0;
  const char *prefixed = nullptr;
  for (size_t i = 0; i < kOptionRowCount; ++i) {
    const OptionRow &row = kOptionRows[i];
    for (const char *option : {row.name, row.aliases[0], row.aliases[1]}) {
      if (option == nullptr) {
        continue;
      }
      const size_t distance = Distance(name, option);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = option;
      }
    }
    if (const char *match = NameWithPrefix(row, name); match != nullptr) {
      ++prefixes;
      prefixed = match;
    }
  }
  std::string message = "unknown option '--" + name + "'";
  if (prefixes == 1) {
    best = prefixed;
  } else if (bestDistance > std::max<size_t>(1, name.size() / 3)) {
    best = nullptr;
  }
  if (best != nullptr) {
    message += std::string(" (did you mean '--") + best + "'?)";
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

std::string ParseOptions(int argc, char **argv, Options &options) {
  options = Options{};
  options.format = FILE_FORMAT_AUTO;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i] != nullptr ? argv[i] : "";
    const OptionRow *option = nullptr;
    std::string value;
    bool hasInlineValue = false;
    std::string shown;          // the option as the messages name it
    const char *full = nullptr; // the long name it was given by
    if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
      std::string name = argument.substr(2);
      size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        hasInlineValue = true;
      }
      std::string ambiguous;
      option = FindLong(name, &ambiguous, &full);
      if (!ambiguous.empty()) {
        return "option '--" + name + "' is ambiguous (" + ambiguous + ")";
      }
      if (option == nullptr && options.hasScanner && !name.empty() && name[0] != '-') {
        // After the scanner, as scanimage takes a device's own options:
        // --NAME VALUE or --NAME=VALUE, known once the driver is loaded.
        if (!hasInlineValue) {
          // A value may be negative (-5), but an option (--quiet, -o) is no value.
          if (i + 1 >= argc || argv[i + 1] == nullptr || !DeviceValue(argv[i + 1])) {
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
      shown = "--" + name;
      if (option->argument == Argument::None && hasInlineValue) {
        return "option '--" + name + "' takes no value";
      }
      if (option->argument == Argument::InlineOrNext && hasInlineValue && value.empty()) {
        return std::string("--") + option->name + " needs a file name";
      }
    } else if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-') {
      // -q, -j, -h grouped as -qj; a letter that takes a value ends the group
      // and takes the rest of the argument or the next one (-dNAME, -d NAME).
      for (size_t k = 1; k < argument.size(); ++k) {
        option = FindLetter(argument[k]);
        if (option == nullptr) {
          return std::string("unknown option '-") + argument[k] + "'";
        }
        shown = std::string("--") + option->name;
        full = option->name;
        if (option->argument == Argument::Required || option->argument == Argument::InlineOrNext) {
          if (k + 1 < argument.size()) {
            value = argument.substr(k + 1);
            hasInlineValue = true;
          }
          break;
        }
        if (k + 1 < argument.size()) {
          std::string error = option->apply(option->name, "", options);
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
    if (option->argument == Argument::InlineOrNext && !hasInlineValue) {
      // A pattern is the next argument only when it is no option.
      if (i + 1 < argc && argv[i + 1] != nullptr &&
          (argv[i + 1][0] != '-' || std::strcmp(argv[i + 1], "-") == 0)) {
        value = argv[++i];
        if (value.empty()) {
          return std::string("--") + option->name + " needs a file name";
        }
      }
      hasInlineValue = true;
    }
    if (option->argument == Argument::Required && !hasInlineValue) {
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        return "option '" + shown + "' needs a value";
      }
      value = argv[++i];
    }
    std::string error = option->apply(full, value, options);
    if (!error.empty()) {
      return error;
    }
  }
  return CheckCombinations(options);
}

bool WantsJson(int argc, char **argv) {
  std::string flags; // the letters that take no value, as grouped in -qj
  for (size_t i = 0; i < kOptionRowCount; ++i) {
    if (kOptionRows[i].letter != 0 && kOptionRows[i].argument == Argument::None) {
      flags += kOptionRows[i].letter;
    }
  }
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string argument = argv[i];
    if (argument == "--json" || (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-' &&
                                 argument.find_first_not_of(flags, 1) == std::string::npos &&
                                 argument.find('j') != std::string::npos)) {
      return true;
    }
  }
  return false;
}

std::string UsageText() { return HelpText(); }

} // namespace isisscan
