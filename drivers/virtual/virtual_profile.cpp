// Profiles of the virtual scanner: the built-in one and JSON files.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "isis_driver.h"
#include "json_text.h"
#include "tiff_pages.h"
#include "virtual_scanner.h"
#include "virtual_tags.h"

namespace virtual_scanner {

using driver_common::Excerpt;
using driver_common::ParseJson;
using driver_common::Quote;
using driver_common::ReadSmallFile;

namespace {

using nlohmann::json;

// What a parse step reports: empty when fine.
using Problem = std::string;

// Reads a JSON integer between low and high, both included; 8.0 is refused too, since its JSON
// type is a float. *out is written only when the number passes, so on a problem the caller's
// earlier value stays. The bounds have to lie within int32_t, or the final cast would change the
// number.
Problem ReadInt(const json &value, const std::string &what, int64_t low, int64_t high,
                int32_t *out) {
  if (!value.is_number_integer()) {
    return what + " must be a whole number";
  }
  const int64_t number = value.get<int64_t>();
  if (number < low || number > high) {
    return what + " must be from " + std::to_string(low) + " to " + std::to_string(high);
  }
  *out = static_cast<int32_t>(number);
  return {};
}

// Refuses anything but an object, and any key outside the list, so that a misspelt key is reported
// instead of being ignored. A missing key is no problem here: callers ask contains() before they
// read one, because operator[] on a const json needs the key to exist.
Problem CheckKeys(const json &object, const std::string &what,
                  std::initializer_list<const char *> keys) {
  if (!object.is_object()) {
    return what + " must be an object";
  }
  for (const auto &[key, value] : object.items()) {
    (void)value;
    if (std::none_of(keys.begin(), keys.end(), [&key](const char *k) { return key == k; })) {
      return what + ": unknown key " + Quote(key);
    }
  }
  return {};
}

// The range comes from the tag table, so the same limits hold for a tag's value, its default, its
// choices and the values a dialog sets.
Problem ReadTagValue(const TagInfo &info, const json &value, const std::string &what,
                     int32_t *out) {
  return ReadInt(value, what, info.min, info.max, out);
}

// Changes one tag of the profile, which already holds the built-in settings. The entry is either a
// bare number, which becomes both value and default and leaves no choices, or an object with the
// keys below. On a problem the setting may be half changed; ParseProfile then fails as a whole.
Problem ReadTag(const TagInfo &info, const json &entry, Profile *profile) {
  const std::string what = std::string("tag ") + info.name;
  TagSetting &setting = profile->tags[info.number];
  if (!entry.is_object()) {
    // The built-in step of 4 belongs to the built-in width. Without this reset a profile that asks
    // for a width of 1001 would fail the multiple-of-step test in CheckProfile, as 1001 % 4 is 1.
    if (info.number == 256) {
      profile->widthStep = 0;
    }
    setting.choices.clear();
    setting.hasChoices = false;
    Problem problem = ReadTagValue(info, entry, what, &setting.value);
    setting.defaultValue = setting.value;
    return problem;
  }
  if (Problem problem = CheckKeys(entry, what, {"value", "default", "choices", "step"});
      !problem.empty()) {
    return problem;
  }
  // A tag the profile names has the choices the profile gives, or none.
  setting.choices.clear();
  setting.hasChoices = false;
  if (entry.contains("choices")) {
    const json &choices = entry["choices"];
    // null and an empty list differ: null means the tag has no list at all, while [] sets
    // hasChoices with nothing in it, which MaySendRaw and CheckProfile treat as a case of its own.
    setting.hasChoices = !choices.is_null();
    if (setting.hasChoices) {
      if (!choices.is_array() || choices.size() > 0xFFFF) {
        return what + ": choices must be a list of numbers";
      }
      for (const json &choice : choices) {
        int32_t number = 0;
        if (Problem problem = ReadTagValue(info, choice, what + " choice", &number);
            !problem.empty()) {
          return problem;
        }
        setting.choices.push_back(number);
      }
    }
  }
  const bool hasValue = entry.contains("value");
  const bool hasDefault = entry.contains("default");
  if (hasValue) {
    if (Problem problem = ReadTagValue(info, entry["value"], what + " value", &setting.value);
        !problem.empty()) {
      return problem;
    }
  }
  if (hasDefault) {
    if (Problem problem =
            ReadTagValue(info, entry["default"], what + " default", &setting.defaultValue);
        !problem.empty()) {
      return problem;
    }
  }
  // When only one of value and default is given it serves for both. When neither is given the
  // built-in pair stays, and CheckProfile still requires both to be among any choices listed here.
  if (hasValue && !hasDefault) {
    setting.defaultValue = setting.value;
  } else if (hasDefault && !hasValue) {
    setting.value = setting.defaultValue;
  }
  if (info.number == 256) {
    profile->widthStep = 0; // unless the profile gives one
  }
  // This has to come after the reset above, which would otherwise wipe the step just read. A step
  // of 0 is allowed and means that any width will do.
  if (entry.contains("step")) {
    if (info.number != 256) {
      return what + ": only ImageWidth has a step";
    }
    if (Problem problem = ReadInt(entry["step"], what + " step", 0, 65535, &profile->widthStep);
        !problem.empty()) {
      return problem;
    }
  }
  return {};
}

// Starts from the settings BuiltinProfile made, so tags that the profile does not name keep their
// built-in values. A key has to resolve to an entry of the tag table; the first bad one ends the
// reading.
Problem ReadTags(const json &tags, Profile *profile) {
  if (!tags.is_object()) {
    return "tags must be an object";
  }
  for (const auto &[key, entry] : tags.items()) {
    const TagInfo *info = FindTag(TagNumber(key));
    if (info == nullptr) {
      return "unknown tag " + Quote(key);
    }
    if (Problem problem = ReadTag(*info, entry, profile); !problem.empty()) {
      return problem;
    }
  }
  return {};
}

// Chooses between generated pages and TIFF files. The files are only named here; CheckProfile
// opens them once the rest of the profile is known.
Problem ReadPages(const json &pages, const std::string &folder, Profile *profile) {
  if (pages.is_string() && pages.get<std::string>() == "generated") {
    profile->tiffPages = false;
    return {};
  }
  if (Problem problem = CheckKeys(pages, "pages", {"tiff"}); !problem.empty()) {
    return "pages must be \"generated\" or {\"tiff\": files}";
  }
  // A missing "tiff" key gives null, which is neither text nor a list, so names stays empty and
  // the profile is refused below. The same happens with an empty list.
  const json &files = pages.value("tiff", json());
  std::vector<std::string> names;
  if (files.is_string()) {
    names.push_back(files.get<std::string>());
  } else if (files.is_array()) {
    for (const json &file : files) {
      if (!file.is_string()) {
        return "pages: tiff must name files";
      }
      names.push_back(file.get<std::string>());
    }
  }
  for (const std::string &name : names) {
    // Paths go into reasons whole; no file system takes a longer one.
    if (name.empty() || name.size() > 1024 || name.find('\0') != std::string::npos) {
      return "pages: tiff file names must be 1 to 1024 characters, without NUL";
    }
  }
  if (names.empty()) {
    return "pages: tiff must name at least one file";
  }
  profile->tiffPages = true;
  for (const std::string &name : names) {
    std::filesystem::path path(name);
    // Relative names count from the profile's own folder, not from the process's working
    // directory. With an empty folder the name is kept as it is.
    if (path.is_relative() && !folder.empty()) {
      path = std::filesystem::path(folder) / path;
    }
    profile->tiffFiles.push_back(path.string());
  }
  return {};
}

// Fills the plan that BlockCursor::Next follows. A bare number is short for {"fixed": number};
// otherwise exactly one of the three modes must be given. Sizes are at least 1, and Next later
// cuts each one to the buffer and to what is left of the page.
Problem ReadBlocks(const json &blocks, BlockPlan *plan) {
  if (blocks.is_number()) {
    plan->mode = BlockPlan::kFixed;
    // Makes the one slot that ReadInt writes to. A number such as 2.5 gets this far, and ReadInt
    // then refuses it.
    plan->sizes.assign(1, 0);
    return ReadInt(blocks, "blocks", 1, INT32_MAX, &plan->sizes[0]);
  }
  if (Problem problem = CheckKeys(blocks, "blocks", {"fixed", "list", "random"});
      !problem.empty()) {
    return problem;
  }
  // Together with the key check this proves that exactly one known key is present, which is why
  // "random" can be read further down without asking for it.
  if (blocks.size() != 1) {
    return "blocks must give one of fixed, list or random";
  }
  if (blocks.contains("fixed")) {
    plan->mode = BlockPlan::kFixed;
    plan->sizes.assign(1, 0);
    return ReadInt(blocks["fixed"], "blocks fixed", 1, INT32_MAX, &plan->sizes[0]);
  }
  if (blocks.contains("list")) {
    const json &list = blocks["list"];
    if (!list.is_array() || list.empty()) {
      return "blocks list must be a list of sizes";
    }
    // Next goes round the list: sizes 100 and 200 give blocks of 100, 200, 100, 200 and so on
    // until the page ends.
    plan->mode = BlockPlan::kList;
    plan->sizes.clear();
    for (const json &size : list) {
      int32_t number = 0;
      if (Problem problem = ReadInt(size, "blocks list size", 1, INT32_MAX, &number);
          !problem.empty()) {
        return problem;
      }
      plan->sizes.push_back(number);
    }
    return {};
  }
  const json &random = blocks["random"];
  if (Problem problem = CheckKeys(random, "blocks random", {"seed", "min", "max"});
      !problem.empty()) {
    return problem;
  }
  plan->mode = BlockPlan::kRandom;
  // The seed is fixed at 1 unless given, so the same profile yields the same block sizes on each
  // run.
  int32_t seed = 1;
  if (random.contains("seed")) {
    if (Problem problem = ReadInt(random["seed"], "blocks random seed", 0, INT32_MAX, &seed);
        !problem.empty()) {
      return problem;
    }
  }
  plan->seed = static_cast<uint64_t>(seed);
  plan->min = 1;
  plan->max = 8192;
  if (random.contains("min")) {
    if (Problem problem = ReadInt(random["min"], "blocks random min", 1, INT32_MAX, &plan->min);
        !problem.empty()) {
      return problem;
    }
  }
  if (random.contains("max")) {
    if (Problem problem = ReadInt(random["max"], "blocks random max", 1, INT32_MAX, &plan->max);
        !problem.empty()) {
      return problem;
    }
  }
  // Next takes a remainder by max - min + 1, which would be 0 for a max one below min. The test
  // also sees the default bounds: {"min": 10000} alone is refused because max is still 8192.
  if (plan->min > plan->max) {
    return "blocks random: min is above max";
  }
  return {};
}

// A file name that stays in its folder: no separator, no NUL, not "." or
// "..", short enough for any file system.
bool PlainFileName(const std::string &name) {
  // The length 3 is needed so that the NUL counts as one of the forbidden characters; a plain
  // literal would end before it.
  return !name.empty() && name.size() <= 200 && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

Problem ReadStatus(const json &value, const std::string &what, int32_t *status) {
  return ReadInt(value, what, INT32_MIN, INT32_MAX, status);
}

// Reads how the scripted dialog ends and which tags it changes. A key that is left out keeps what
// DialogScript starts with.
Problem ReadDialog(const json &dialog, Profile *profile) {
  if (Problem problem = CheckKeys(dialog, "dialog", {"answer", "set"}); !problem.empty()) {
    return problem;
  }
  DialogScript &script = profile->dialog;
  if (dialog.contains("answer")) {
    const json &answer = dialog["answer"];
    if (answer.is_string() && answer.get<std::string>() == "accept") {
      script.answer = DialogScript::kAccept;
    } else if (answer.is_string() && answer.get<std::string>() == "cancel") {
      script.answer = DialogScript::kCancel;
    } else if (answer.is_number_integer()) {
      // A whole number stands for a status to answer with, and the full int32_t range is allowed.
      script.answer = DialogScript::kStatus;
      if (Problem problem = ReadStatus(answer, "dialog answer", &script.status); !problem.empty()) {
        return problem;
      }
    } else {
      return "dialog answer must be \"accept\", \"cancel\" or a status";
    }
  }
  if (dialog.contains("set")) {
    const json &set = dialog["set"];
    if (!set.is_object()) {
      return "dialog set must be an object of tag values";
    }
    for (const auto &[key, value] : set.items()) {
      const TagInfo *info = FindTag(TagNumber(key));
      if (info == nullptr) {
        return "dialog set: unknown tag " + Quote(key);
      }
      // The value is tested against the tag's range only, not against the choices the profile
      // lists for that tag.
      int32_t number = 0;
      if (Problem problem =
              ReadTagValue(*info, value, std::string("dialog set ") + info->name, &number);
          !problem.empty()) {
        return problem;
      }
      script.changes.emplace_back(info->number, number);
    }
  }
  return {};
}

// Reads each entry into a fresh Fault and appends it in list order. The rules on combinations
// stand at the end of the loop, so they see the whole entry whatever order its keys have in the
// file.
Problem ReadFaults(const json &faults, Profile *profile) {
  if (!faults.is_array()) {
    return "faults must be a list";
  }
  for (const json &entry : faults) {
    if (Problem problem = CheckKeys(entry, "fault",
                                    {"message", "tag", "zone", "status", "cutAfter", "failAfter",
                                     "compressionZero", "endless", "stallAfter", "times"});
        !problem.empty()) {
      return problem;
    }
    Fault fault;
    if (entry.contains("message")) {
      const json &message = entry["message"];
      // Text is looked up by name and a whole number is taken as it is. Any other type leaves 0,
      // which is reported as an unknown message.
      fault.message = message.is_string() ? MessageNumber(message.get<std::string>()) : 0;
      if (message.is_number_integer()) {
        int32_t number = 0;
        if (Problem problem = ReadInt(message, "fault message", 1, 0xFFFF, &number);
            !problem.empty()) {
          return problem;
        }
        fault.message = static_cast<uint32_t>(number);
      }
      if (fault.message == 0) {
        return "fault: unknown message " + Excerpt(message);
      }
    }
    if (entry.contains("tag")) {
      const json &tag = entry["tag"];
      const uint16_t number = tag.is_string()           ? TagNumber(tag.get<std::string>())
                              : tag.is_number_integer() ? static_cast<uint16_t>(tag.get<int64_t>())
                                                        : 0;
      if (number == 0) {
        return "fault: bad tag " + Excerpt(tag);
      }
      fault.tag = number;
    }
    if (entry.contains("zone")) {
      if (Problem problem = ReadInt(entry["zone"], "fault zone", 1, INT32_MAX, &fault.zone);
          !problem.empty()) {
        return problem;
      }
    }
    if (entry.contains("status")) {
      fault.hasStatus = true;
      if (Problem problem = ReadStatus(entry["status"], "fault status", &fault.status);
          !problem.empty()) {
        return problem;
      }
    }
    // The three counts below are stored only when their key is present. 0 is a real count, as in a
    // cut before the first byte, so the tests further down ask for >= 0 and take a negative field
    // as not given.
    int32_t count = 0;
    if (entry.contains("cutAfter")) {
      if (Problem problem = ReadInt(entry["cutAfter"], "fault cutAfter", 0, INT32_MAX, &count);
          !problem.empty()) {
        return problem;
      }
      fault.cutAfter = count;
    }
    if (entry.contains("failAfter")) {
      if (Problem problem = ReadInt(entry["failAfter"], "fault failAfter", 0, INT32_MAX, &count);
          !problem.empty()) {
        return problem;
      }
      fault.failAfter = count;
    }
    // Each pair ties a key to the flag it sets. An explicit false counts the same as leaving the
    // key out, so {"endless": false} alone is refused below as a fault that does nothing.
    for (const auto &[key, flag] :
         {std::pair<const char *, bool *>{"compressionZero", &fault.compressionZero},
          {"endless", &fault.endless}}) {
      if (entry.contains(key)) {
        if (!entry[key].is_boolean()) {
          return std::string("fault ") + key + " must be true or false";
        }
        *flag = entry[key].get<bool>();
      }
    }
    if (entry.contains("stallAfter")) {
      if (Problem problem = ReadInt(entry["stallAfter"], "fault stallAfter", 0, INT32_MAX, &count);
          !problem.empty()) {
        return problem;
      }
      fault.stallAfter = count;
    }
    if (entry.contains("times")) {
      if (Problem problem = ReadInt(entry["times"], "fault times", 1, INT32_MAX, &fault.times);
          !problem.empty()) {
        return problem;
      }
    }
    const bool zoneFault = fault.cutAfter >= 0 || fault.failAfter >= 0 || fault.compressionZero ||
                           fault.endless || fault.stallAfter >= 0;
    if (fault.message != 0 && zoneFault) {
      return "fault: a message fault cannot also change a zone";
    }
    // A fault that answers a message or fails partway has to know what to answer. The other zone
    // changes can do without a status.
    if ((fault.message != 0 || fault.failAfter >= 0) && !fault.hasStatus) {
      return "fault: a status is needed";
    }
    // A read answers the bytes it wrote: a positive answer that writes
    // nothing would be a page that never ends.
    if (fault.message == ISIS_DRIVER_ZONE_READ && fault.status > 0) {
      return "fault: a zoneRead status must be 0 or negative (a positive answer is a byte count)";
    }
    // Without a message or a zone change, only a zone number together with a status makes a fault:
    // {"zone": 3, "status": -5} passes, while the zone or the status alone is refused.
    if (fault.message == 0 && !zoneFault && !(fault.zone > 0 && fault.hasStatus)) {
      return "fault: give a message, or a zone with a status, cutAfter, failAfter, "
             "compressionZero, endless or stallAfter";
    }
    profile->faults.push_back(fault);
  }
  return {};
}

// A length of the "area" key: "210mm", "8.5in", or a number of pixels at
// the given resolution. In inches.
Problem ReadLength(const json &value, const std::string &what, int32_t dpi, double *inches) {
  double number = 0;
  // scale is the number of inches in one unit. 0 marks a unit that cannot be used, including
  // pixels when the resolution is not above 0, and the test at the end turns it into a problem.
  double scale = dpi > 0 ? 1.0 / dpi : 0;
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    char *end = nullptr;
    number = std::strtod(text.c_str(), &end);
    // Whatever strtod did not use must be exactly the unit, so "210 mm" with its space is refused,
    // as is text without a unit. "210mm" gives 210 / 25.4, about 8.27 inches.
    const std::string unit = end != nullptr ? std::string(end) : "";
    if (unit == "mm") {
      scale = 1 / 25.4;
    } else if (unit == "in") {
      scale = 1;
    } else {
      scale = 0;
    }
  }
  // The comparisons are negated so that NaN, which strtod accepts as text, fails them as well. The
  // limit of 1000 inches also stops infinity.
  if (!(number > 0) || !(scale > 0) || number * scale > 1000) {
    return what + " must be a length above 0: \"210mm\", \"8.5in\" or pixels at the resolution";
  }
  *inches = number * scale;
  return {};
}

// "area": the page and the largest area, as lengths. The page's width and
// length become ImageWidth and ImageLength at the profile's resolution.
Problem ReadArea(const json &area, Profile *profile) {
  if (Problem problem = CheckKeys(area, "area", {"width", "length", "maxWidth", "maxLength"});
      !problem.empty()) {
    return problem;
  }
  struct Axis {
    const char *key;
    const char *maxKey;
    uint16_t tag;
    uint16_t resolution;
    double *max;
  };
  const Axis axes[] = {{"width", "maxWidth", 256, 282, &profile->maxWidthInches},
                       {"length", "maxLength", 257, 283, &profile->maxLengthInches}};
  // Needs the tags to be read first: the resolution comes from them, and a width or length given
  // here replaces the one they set.
  for (const Axis &axis : axes) {
    const int32_t dpi = profile->tags[axis.resolution].defaultValue;
    double inches = 0;
    if (area.contains(axis.key)) {
      if (Problem problem =
              ReadLength(area[axis.key], std::string("area ") + axis.key, dpi, &inches);
          !problem.empty()) {
        return problem;
      }
      int32_t pixels = static_cast<int32_t>(std::lround(inches * dpi));
      // Rounds down to a multiple of the step, but to no less than one step: 8.5in at 300 dpi is
      // 2550 pixels, and with a step of 4 that becomes 637 * 4 = 2548. Otherwise CheckProfile
      // would refuse the width.
      if (axis.tag == 256 && profile->widthStep > 0) {
        pixels = std::max(profile->widthStep, pixels / profile->widthStep * profile->widthStep);
      }
      profile->tags[axis.tag].value = profile->tags[axis.tag].defaultValue = std::max(1, pixels);
    }
    // The largest area is kept in inches, apart from the tags. CheckProfile raises it when the
    // page turns out to be larger.
    if (area.contains(axis.maxKey)) {
      if (Problem problem =
              ReadLength(area[axis.maxKey], std::string("area ") + axis.maxKey, dpi, axis.max);
          !problem.empty()) {
        return problem;
      }
    }
  }
  return {};
}

// Whether tag 259 can ever be other than 1, which makes TIFF pages go raw.
bool MaySendRaw(const TagSetting &compression) {
  // Without a list of choices nothing here rules out another value, so the answer is yes. With an
  // empty list and 1 as value and default the answer is no.
  if (compression.value != 1 || compression.defaultValue != 1 || !compression.hasChoices) {
    return true;
  }
  return std::any_of(compression.choices.begin(), compression.choices.end(),
                     [](int32_t choice) { return choice != 1; });
}

// Checks what can only be judged once all keys are read, and completes the profile: it raises the
// largest area to fit the page, scans the TIFF files and settles the number of sheets.
Problem CheckProfile(Profile *profile) {
  for (const auto &[number, setting] : profile->tags) {
    const TagInfo *info = FindTag(number);
    // An empty list offers nothing to set; the value stands as given.
    if (setting.hasChoices && !setting.choices.empty()) {
      auto listed = [&setting](int32_t value) {
        return std::find(setting.choices.begin(), setting.choices.end(), value) !=
               setting.choices.end();
      };
      if (!listed(setting.value) || !listed(setting.defaultValue)) {
        return std::string("tag ") + info->name + ": value and default must be among its choices";
      }
    }
  }
  // The largest area holds at least the page at the profile's resolution.
  for (auto [tag, resolution, max] :
       {std::tuple{uint16_t{256}, uint16_t{282}, &profile->maxWidthInches},
        std::tuple{uint16_t{257}, uint16_t{283}, &profile->maxLengthInches}}) {
    const TagSetting &extent = profile->tags[tag];
    // A double keeps the divisions below from dropping the fraction: 2550 pixels at 300 dpi are
    // 8.5 inches, and a given maxWidth of 8 inches is raised to that.
    const double dpi = profile->tags[resolution].defaultValue;
    *max = std::max({*max, extent.value / dpi, extent.defaultValue / dpi});
  }
  if (profile->widthStep > 0 && (profile->tags[256].value % profile->widthStep != 0 ||
                                 profile->tags[256].defaultValue % profile->widthStep != 0)) {
    return "tag ImageWidth: value and default must be multiples of its step";
  }
  const int64_t bytes = PageBytes(FormatOf(*profile));
  if (bytes > kMaxPageBytes) {
    return "impossible geometry: a page of " + std::to_string(bytes) + " bytes";
  }
  if (profile->tiffPages) {
    // Compressed pages that cannot be sent as stored are encoded again, only
    // when the scanner can send raw data at all.
    const bool reencode = MaySendRaw(profile->tags[259]);
    int32_t total = 0;
    // Rebuilt file by file, so entry i is the page count of tiffFiles[i], and page.file holds the
    // same index for each one-strip page.
    profile->tiffPageCounts.clear();
    profile->oneStripPages.clear();
    for (size_t file = 0; file < profile->tiffFiles.size(); ++file) {
      int32_t count = 0;
      std::string error;
      std::vector<OneStripPage> pages;
      if (!ScanTiffFile(profile->tiffFiles[file], reencode, &count, &pages, &error)) {
        return error;
      }
      for (OneStripPage &page : pages) {
        page.file = file;
        profile->oneStripPages.push_back(std::move(page));
      }
      profile->tiffPageCounts.push_back(count);
      total += count;
    }
    // A negative count means one sheet per TIFF page: files of 2 and 3 pages give 5 sheets. A
    // count that the profile set itself stays, 0 included.
    if (profile->sheets < 0) {
      profile->sheets = total;
    }
  }
  return {};
}

} // namespace

// Builds the profile from the tag table. It is also the starting point of ParseProfile, so a
// change here reaches each JSON profile that leaves the setting out.
Profile BuiltinProfile() {
  Profile profile;
  for (const TagInfo &info : AllTags()) {
    TagSetting setting;
    setting.value = setting.defaultValue = info.builtin;
    // The table's choices are a fixed array with kNoChoice in unused slots; one in the first slot
    // means that the tag has no list.
    if (info.builtinChoices[0] != kNoChoice) {
      setting.hasChoices = true;
      for (int32_t choice : info.builtinChoices) {
        if (choice != kNoChoice) {
          setting.choices.push_back(choice);
        }
      }
    }
    profile.tags[info.number] = setting;
  }
  profile.widthStep = 4;
  profile.settingsFile = SettingsFileName(profile.name);
  return profile;
}

// Overwrites *profile with the built-in one, then applies the keys in a fixed order, whatever
// their order in the text: pages before feeder, tags before area, name before settings. On false
// *error holds the first problem and *profile is only partly filled.
bool ParseProfile(const std::string &text, const std::string &folder, Profile *profile,
                  std::string *error) {
  *profile = BuiltinProfile();
  json root;
  if (!ParseJson(text, &root, error)) {
    return false;
  }
  Problem problem = CheckKeys(root, "profile",
                              {"name", "description", "pages", "feeder", "tags", "area", "blocks",
                               "settings", "dialog", "faults"});
  // Keeps the first problem. The blocks below also test problem themselves, so later keys are not
  // read after a failure.
  auto step = [&problem](Problem next) {
    if (problem.empty()) {
      problem = std::move(next);
    }
  };
  try {
    if (problem.empty() && root.contains("name")) {
      const json &name = root["name"];
      if (!name.is_string() || name.get<std::string>().empty() ||
          name.get<std::string>().size() > 255) {
        step("name must be text of 1 to 255 characters");
      } else if (name.get<std::string>().find('\0') != std::string::npos) {
        step("name must not hold a NUL character (\\u0000)");
      } else {
        profile->name = name.get<std::string>();
      }
    }
    // The default file follows the profile's name, so it is worked out after the name is read and
    // before "settings" can replace it.
    profile->settingsFile = SettingsFileName(profile->name);
    if (problem.empty() && root.contains("pages")) {
      step(ReadPages(root["pages"], folder, profile));
    }
    if (problem.empty() && root.contains("feeder")) {
      const json &feeder = root["feeder"];
      // null and false both mean no feeder at all, while the number 0 leaves hasFeeder alone and
      // only sets an empty stack.
      if (feeder.is_null() || (feeder.is_boolean() && !feeder.get<bool>())) {
        profile->hasFeeder = false;
        profile->sheets = 0;
      } else if (feeder.is_boolean()) {
        // This depends on tiffPages, which is why "pages" is read earlier. CheckProfile replaces
        // the -1 with the page total.
        profile->sheets = profile->tiffPages ? -1 : kBuiltinSheets;
      } else {
        step(ReadInt(feeder, "feeder", 0, INT32_MAX, &profile->sheets));
      }
    } else if (profile->tiffPages) {
      profile->sheets = -1; // one sheet per TIFF page
    }
    if (problem.empty() && root.contains("tags")) {
      step(ReadTags(root["tags"], profile));
    }
    if (problem.empty() && root.contains("area")) {
      step(ReadArea(root["area"], profile));
    }
    if (problem.empty() && root.contains("blocks")) {
      step(ReadBlocks(root["blocks"], &profile->blocks));
    }
    if (problem.empty() && root.contains("settings")) {
      const json &settings = root["settings"];
      step(CheckKeys(settings, "settings", {"file", "restoreStatus"}));
      if (problem.empty() && settings.contains("file")) {
        const json &file = settings["file"];
        if (!file.is_string() || !PlainFileName(file.get<std::string>())) {
          step("settings file must be a plain file name (no folder, not \".\" or \"..\", at "
               "most 200 characters)");
        } else {
          profile->settingsFile = file.get<std::string>();
        }
      }
      if (problem.empty() && settings.contains("restoreStatus")) {
        step(ReadStatus(settings["restoreStatus"], "settings restoreStatus",
                        &profile->restoreStatus));
      }
    }
    if (problem.empty() && root.contains("dialog")) {
      step(ReadDialog(root["dialog"], profile));
    }
    if (problem.empty() && root.contains("faults")) {
      step(ReadFaults(root["faults"], profile));
    }
  } catch (const json::exception &failure) {
    // Turns an exception of the JSON library into an ordinary problem, so that it does not reach
    // the caller.
    step(failure.what());
  }
  // Runs only on a fully read profile, since it relies on the values read above and may open
  // files.
  if (problem.empty()) {
    problem = CheckProfile(profile);
  }
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  return true;
}

// Reads and parses one profile file, with a limit on its size. Reasons from the lower steps get
// the path put in front, so the user can tell which file is meant.
bool LoadProfile(const std::string &path, Profile *profile, std::string *error) {
  std::string text;
  if (!ReadSmallFile(path, kMaxProfileBytes, &text, error)) {
    *error = "cannot read profile " + path + ": " + *error;
    return false;
  }
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!ParseProfile(text, folder, profile, error)) {
    *error = "profile " + path + ": " + *error;
    return false;
  }
  // Must follow ParseProfile, which replaces the whole profile and would lose a path set earlier.
  profile->path = path;
  return true;
}

// Gathers the page's layout from the tags' current values, not their defaults. A tag that is
// absent from the map counts as 0.
PageFormat FormatOf(const Profile &profile) {
  auto value = [&profile](uint16_t tag) {
    // find is used because operator[] would add missing tags and cannot be called on a const map.
    auto found = profile.tags.find(tag);
    return found != profile.tags.end() ? found->second.value : 0;
  };
  PageFormat format;
  format.width = value(256);
  format.height = value(257);
  format.bitsPerSample = value(258);
  format.samplesPerPixel = value(277);
  format.planarConfig = value(284);
  format.compression = value(259);
  format.photometric = value(262);
  format.xResolution = value(282);
  format.yResolution = value(283);
  format.xPosition = value(286);
  format.yPosition = value(287);
  return format;
}

} // namespace virtual_scanner
