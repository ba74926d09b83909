// Takes the input as isisscan's command line: arguments separated by NUL
// bytes, parsed by the tool's own ParseOptions, and each tag setting mapped
// to its accessor as the tool does before it sets it. Nothing is scanned.
// A parse either succeeds with settings the tool can apply or gives one line
// saying what is wrong.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "isisacq.h"
#include "options.h"
#include "tag_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> arguments{"isisscan"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(char(data[i]));
    }
  }
  if (size > 0) {
    arguments.push_back(current);
  }
  std::vector<char *> argv;
  for (std::string &argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  isisscan::Options options;
  std::string error = isisscan::ParseOptions(int(arguments.size()), argv.data(), options);
  if (!error.empty()) {
    // One line, apart from line breaks inside the arguments it quotes.
    size_t given = 0;
    for (const std::string &argument : arguments) {
      given += std::count(argument.begin(), argument.end(), '\n');
    }
    if (size_t(std::count(error.begin(), error.end(), '\n')) > given) {
      fuzz_support::Fail("a parse error of more than one line", int(error.size()));
    }
    return 0;
  }
  for (const isisscan::TagSetting &set : options.sets) {
    if (set.tag < 1 || set.tag > 65535) {
      fuzz_support::Fail("a tag number outside 1..65535", set.tag);
    }
    const isisscan::TagInfo *info = isisscan::FindTag(set.tag);
    isisscan::TagAccessor accessor = isisscan::AccessorFor(set.tag);
    if (info != nullptr ? accessor != info->accessor : accessor != isisscan::TagAccessor::Short) {
      fuzz_support::Fail("an accessor that does not fit the tag table", set.tag);
    }
    uint32_t again = 0;
    if (info != nullptr && info->name != nullptr &&
        (!isisscan::ParseTagName(info->name, again) || again != set.tag)) {
      fuzz_support::Fail("a tag name that does not map back to its number", set.tag);
    }
  }
  // The scan settings stay inside what the tool can turn into tags: a
  // length up to 100 m, which the scanner's own largest area then limits.
  const isisscan::Shortcuts &shortcuts = options.shortcuts;
  for (double length : {shortcuts.widthMm, shortcuts.heightMm}) {
    if (length < 0 || length > 100000) {
      fuzz_support::Fail("a length outside 0..100000 mm", int(length));
    }
  }
  if (shortcuts.resolution < 0 || shortcuts.resolution > 100000 || shortcuts.feeder < -1 ||
      shortcuts.feeder > 1 || (shortcuts.samplesPerPixel != 0) != (shortcuts.bitsPerSample != 0)) {
    fuzz_support::Fail("a scan setting outside its range", shortcuts.resolution);
  }
  // --help and --version print and stop, so the other options are not checked.
  if (options.saveSettings && !shortcuts.any() && !options.help && !options.version) {
    fuzz_support::Fail("--save-settings without a scan setting", 0);
  }
  // The helpers the parser uses, on every argument as given.
  for (const std::string &argument : arguments) {
    int64_t number = 0;
    if (isisscan::ParseInteger(argument, -5, 5, number) && (number < -5 || number > 5)) {
      fuzz_support::Fail("ParseInteger outside its bounds", number);
    }
    int32_t format = 0;
    isisscan::ParseFormat(argument, format);
    uint32_t tag = 0;
    if (isisscan::ParseTagName(argument, tag) && (tag < 1 || tag > 65535)) {
      fuzz_support::Fail("ParseTagName outside 1..65535", tag);
    }
  }
  return 0;
}
