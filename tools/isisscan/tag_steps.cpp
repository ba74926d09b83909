#include "tag_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "device_values.h"
#include "isis_toolkit.h"
#include "isisacq.h"
#include "tag_table.h"

namespace isisscan {

// value goes in as well as out: TAG_VALUE_DEFAULT on entry asks for the driver's default, anything
// else for the current value. Callers must therefore set it before the call.
int32_t GetTag(uint32_t tag, int32_t &value) {
  return AccessorFor(tag) == TagAccessor::Long ? D_ISISGetTagLong(tag, &value)
                                               : D_ISISGetTagShort(tag, &value);
}

int32_t SetTag(uint32_t tag, int32_t value) {
  return AccessorFor(tag) == TagAccessor::Long ? D_ISISSetTagLong(tag, value)
                                               : D_ISISSetTagShort(tag, value);
}

std::string TagLabel(uint32_t tag) {
  const TagInfo *info = FindTag(tag);
  std::string label = std::to_string(tag);
  if (info != nullptr && info->name != nullptr) {
    label = std::string(info->name) + " (" + label + ")";
  }
  return label;
}

namespace {

Json JsonTagName(uint32_t tag) {
  const TagInfo *info = FindTag(tag);
  return info != nullptr && info->name != nullptr ? Json(info->name) : Json();
}

std::string ShortName(uint32_t tag) {
  const TagInfo *info = FindTag(tag);
  return info != nullptr && info->name != nullptr ? info->name : std::to_string(tag);
}

// The tag's current value: false when the library cannot read it back.
bool ReadCurrent(uint32_t tag, int32_t &value) {
  const TagInfo *info = FindTag(tag);
  if (info == nullptr || !info->readable) {
    return false;
  }
  value = 0; // anything but TAG_VALUE_DEFAULT asks for the current value
  return GetTag(tag, value) == RC_SUCCESS;
}

std::string Millimetres(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g mm", value);
  return text;
}

const char *ModeWord(int32_t samples, int32_t bits) {
  // Three samples are color whatever the depth; only then does a depth of 1 decide between lineart
  // and gray.
  return samples == 3 ? "color" : bits == 1 ? "lineart" : "gray";
}

// Whole pixels of a length, as SANE backends count the millimetres that
// scanimage sends: the part a pixel covers whole (50 mm at 300 dpi: 590).
int32_t Pixels(double millimetres, int32_t dpi) {
  return static_cast<int32_t>(std::floor(millimetres / 25.4 * dpi + 1e-6));
}

// The tag's range from the driver, false when it gives none.
bool ReadRange(uint32_t tag, int32_t &minimum, int32_t &maximum) {
  return D_ISISGetTagRange(tag, &minimum, &maximum) == RC_SUCCESS;
}

std::string JoinNumbers(const std::vector<int32_t> &numbers, const char *separator) {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i) {
    text += (i == 0 ? "" : separator) + std::to_string(numbers[i]);
  }
  return text;
}

// What a tag accepts, as the loaded driver answers through the library: its
// list of choices, and for ImageWidth the step a width is rounded up to.
struct Accepted {
  bool hasChoices = false;
  std::vector<int32_t> choices;
  int32_t step = 0; // 0: none
};

// false when the driver could not be asked at all.
bool ReadAccepted(uint32_t tag, Accepted &accepted) {
  // Cleared first, so that a reused object carries no choices or step over from another tag.
  accepted = Accepted{};
  int32_t step = 0;
  // The library rounds only widths to the step.
  if (tag == 256 && D_ISISGetTagStep(tag, &step) == RC_SUCCESS) {
    accepted.step = step;
  }
  int32_t count = 0;
  const int32_t counted = D_ISISGetTagChoiceCount(tag, &count);
  if (counted == RC_TAG_FAILED) {
    return true; // no list: the driver takes any value it can
  }
  if (counted != RC_SUCCESS) {
    return false;
  }
  // Set even when the count is 0: an empty list means that no value is accepted, while no list at
  // all leaves the value to the driver.
  accepted.hasChoices = true;
  for (int32_t index = 0; index < count; ++index) {
    int32_t choice = 0;
    if (D_ISISGetTagChoice(tag, index, &choice) != RC_SUCCESS) {
      // A choice that cannot be read ends the list; the ones before it are kept.
      break;
    }
    accepted.choices.push_back(choice);
  }
  return true;
}

// "1, 4, 8 or 16", "multiples of 8", "any value the driver takes".
std::string AcceptedText(const Accepted &accepted) {
  std::string text;
  if (accepted.hasChoices) {
    text = accepted.choices.empty() ? "no value" : JoinNumbers(accepted.choices, ", ");
    // Turns the last separator into a word, "1, 4, 8, 16" into "1, 4, 8 or 16". This comes before
    // the step is added, so the separator found is one between choices.
    const size_t last = text.rfind(", ");
    if (last != std::string::npos) {
      text.replace(last, 2, " or ");
    }
  }
  if (accepted.step > 0) {
    text += (text.empty() ? "" : "; ") + std::string("multiples of ") +
            std::to_string(accepted.step) + " (others are rounded up)";
  }
  return text;
}

Json AcceptedJson(const Accepted &accepted, bool known) {
  if (!known) {
    return {{"choices", nullptr}, {"step", nullptr}, {"accepts", "unknown"}};
  }
  return {{"choices", accepted.hasChoices ? Json(accepted.choices) : Json()},
          {"step", accepted.step > 0 ? Json(accepted.step) : Json()}};
}

// A shortcut's value brought within what the scanner takes, as scanimage
// does for a device's range: a width or length past the largest area is the
// largest, a resolution off the list the nearest listed one, one past the
// range its end. Returns the warning, or "" when the value stands.
std::string Clamp(TagSetting &setting) {
  int32_t minimum = 0;
  int32_t maximum = 0;
  const int32_t asked = setting.value;
  if (setting.tag == 256 || setting.tag == 257) {
    if (!ReadRange(setting.tag, minimum, maximum) || asked <= maximum) {
      return "";
    }
    int32_t dpi = 0;
    GetTag(setting.tag == 256 ? 282 : 283, dpi);
    setting.value = maximum;
    const std::string used = dpi > 0 ? Millimetres(std::round(maximum * 254.0 / dpi) / 10) + " (" +
                                           std::to_string(maximum) + " px at " +
                                           std::to_string(dpi) + " dpi)"
                                     : std::to_string(maximum) + " px";
    return setting.given + " is beyond the scanner's largest " +
           (setting.tag == 256 ? "width" : "length") + ": using " + used;
  }
  if (setting.tag != 282 && setting.tag != 283) {
    return "";
  }
  Accepted accepted;
  if (ReadAccepted(setting.tag, accepted) && accepted.hasChoices && !accepted.choices.empty()) {
    if (std::find(accepted.choices.begin(), accepted.choices.end(), asked) !=
        accepted.choices.end()) {
      return "";
    }
    int32_t nearest = accepted.choices.front();
    for (int32_t choice : accepted.choices) {
      if (std::llabs(int64_t{choice} - asked) < std::llabs(int64_t{nearest} - asked)) {
        nearest = choice;
      }
    }
    setting.value = nearest;
  } else if (ReadRange(setting.tag, minimum, maximum)) {
    setting.value = std::clamp(asked, minimum, maximum);
  }
  if (setting.value == asked) {
    return "";
  }
  return setting.given + ": the scanner has no " + std::to_string(asked) + " dpi: using " +
         std::to_string(setting.value) + " dpi";
}

// A value as -A shows it: the feeder tag as its source word.
std::string ValueText(uint32_t tag, int32_t value) {
  if (tag == 1283) {
    return std::string((static_cast<uint32_t>(value) & ISIS_FEED_HAS_FEEDER) != 0 ? "adf"
                                                                                  : "flatbed") +
           " (" + std::to_string(value) + ")";
  }
  return std::to_string(value);
}

// What -A says a tag accepts: a range as "1..1200 (step 1)" rather than its
// every value, and of the layout tags only the values that some choice of
// the other makes a depth the library scans.
std::string ReadableAccepts(uint32_t tag, Accepted accepted) {
  if ((tag == 258 || tag == 277) && accepted.hasChoices) {
    Accepted partner;
    if (ReadAccepted(tag == 258 ? 277 : 258, partner) && partner.hasChoices) {
      std::vector<int32_t> usable;
      for (int32_t choice : accepted.choices) {
        if (std::any_of(partner.choices.begin(), partner.choices.end(), [choice](int32_t other) {
              return LibraryScansDepth(int64_t{choice} * other);
            })) {
          usable.push_back(choice);
        }
      }
      accepted.choices = usable;
    }
  }
  int32_t minimum = 0;
  int32_t maximum = 0;
  const bool ranged = ReadRange(tag, minimum, maximum);
  const std::vector<int32_t> &choices = accepted.choices;
  if (accepted.hasChoices && choices.size() > 12) {
    // A long list is shown as its range and its step when it has one.
    const int32_t step = choices[1] - choices[0];
    bool even = step > 0;
    for (size_t i = 1; even && i < choices.size(); ++i) {
      even = choices[i] - choices[i - 1] == step;
    }
    const auto [low, high] = std::minmax_element(choices.begin(), choices.end());
    return std::to_string(*low) + ".." + std::to_string(*high) +
           (even ? " (step " + std::to_string(step) + ")"
                 : " (" + std::to_string(choices.size()) + " values)");
  }
  std::string text = AcceptedText(accepted);
  if (ranged && !accepted.hasChoices) {
    text = std::to_string(minimum) + ".." + std::to_string(maximum) +
           (text.empty() ? "" : ", " + text);
  }
  return text;
}

// A device's own option as the driver describes it (MSG_GET_TAG_TEXT).
struct DeviceOption {
  uint32_t tag = 0;
  std::string name, title, type, unit, accepts, value, state;
};

// Every option of the loaded device that no ISIS tag stands for; none for a
// driver that has no such options.
std::vector<DeviceOption> ReadDeviceOptions() {
  std::vector<DeviceOption> all;
  for (uint32_t tag = ISIS_DEVICE_OPTION_TAG + 1; tag <= 0xFFFF; ++tag) {
    char text[ISIS_TAG_TEXT_SIZE];
    if (D_ISISGetTagText(tag, text, sizeof(text)) != RC_SUCCESS) {
      break;
    }
    std::vector<std::string> fields(1);
    for (const char *c = text; *c != '\0'; ++c) {
      if (*c == '\t') {
        fields.emplace_back();
      } else {
        fields.back() += *c;
      }
    }
    if (fields.size() < 7 || fields[0].empty() || fields[2] == "group") {
      continue;
    }
    all.push_back(DeviceOption{tag, fields[0], fields[1], fields[2], fields[3], fields[4],
                               fields[5], fields[6]});
  }
  return all;
}

const DeviceOption *FindDeviceOption(const std::vector<DeviceOption> &all,
                                     const std::string &name) {
  for (const DeviceOption &option : all) {
    if (Lower(option.name) == Lower(name)) {
      return &option;
    }
  }
  return nullptr;
}

std::string DeviceAccepts(const DeviceOption &option) {
  std::string accepts = option.accepts;
  for (size_t at = accepts.find('|'); at != std::string::npos; at = accepts.find('|', at + 2)) {
    accepts.replace(at, 1, ", ");
  }
  return accepts.empty() ? "any " + option.type : accepts;
}

} // namespace

bool LibraryScansDepth(int64_t bitsPerPixel) {
  // Only the product counts: 3 samples of 8 bits make 24 and pass, 3 samples of 4 bits make 12 and
  // do not. It is 64 bits wide so that the product of two 32-bit tag values cannot overflow.
  return bitsPerPixel == 1 || bitsPerPixel == 3 || bitsPerPixel == 4 || bitsPerPixel == 8 ||
         bitsPerPixel == 24;
}

std::vector<TagSetting> ShortcutSettings(const Shortcuts &shortcuts, int32_t xResolution,
                                         int32_t feedStatus) {
  std::vector<TagSetting> sets;
  const auto add = [&](uint32_t tag, int32_t value, const std::string &given) {
    sets.push_back(TagSetting{tag, value, given});
  };
  if (shortcuts.resolution != 0) {
    const std::string given = "--resolution " + std::to_string(shortcuts.resolution);
    add(282, shortcuts.resolution, given);
    add(283, shortcuts.resolution, given);
  }
  if (shortcuts.samplesPerPixel != 0) {
    const std::string given =
        std::string("--mode ") + ModeWord(shortcuts.samplesPerPixel, shortcuts.bitsPerSample);
    add(277, shortcuts.samplesPerPixel, given);
    if (shortcuts.depth == 0) {
      add(258, shortcuts.bitsPerSample, given);
    }
  }
  if (shortcuts.depth != 0) {
    add(258, shortcuts.depth, "--depth " + std::to_string(shortcuts.depth));
  }
  if (shortcuts.feeder >= 0) {
    const uint32_t bits = static_cast<uint32_t>(feedStatus);
    const uint32_t wanted =
        shortcuts.feeder != 0 ? bits | ISIS_FEED_HAS_FEEDER : bits & ~ISIS_FEED_HAS_FEEDER;
    if (wanted != bits) { // a scanner already on that source is left alone
      add(1283, static_cast<int32_t>(wanted),
          shortcuts.feeder != 0 ? "--source adf" : "--source flatbed");
    }
  }
  const int32_t dpi = shortcuts.resolution != 0 ? shortcuts.resolution : xResolution;
  // The area's corner before its size: a scanner moves the area keeping its
  // size, and the size then runs from the corner.
  if (shortcuts.leftMm >= 0 && dpi > 0) {
    add(286, Pixels(shortcuts.leftMm, dpi), "-l " + Millimetres(shortcuts.leftMm));
  }
  if (shortcuts.topMm >= 0 && dpi > 0) {
    add(287, Pixels(shortcuts.topMm, dpi), "-t " + Millimetres(shortcuts.topMm));
  }
  if (shortcuts.widthMm > 0 && dpi > 0) {
    add(256, Pixels(shortcuts.widthMm, dpi), "the width " + Millimetres(shortcuts.widthMm));
  }
  if (shortcuts.heightMm > 0 && dpi > 0) {
    add(257, Pixels(shortcuts.heightMm, dpi), "the height " + Millimetres(shortcuts.heightMm));
  }
  return sets;
}

int TagSteps::Reset() {
  int kept = 0;
  for (int i = 0; i < kTagCount; ++i) {
    const uint32_t tag = kTags[i].number;
    const int32_t result = SetTag(tag, TAG_VALUE_DEFAULT);
    if (report_.json()) {
      report_.JsonLine(
          {{"type", "reset"}, {"tag", tag}, {"name", JsonTagName(tag)}, {"result", result}});
    } else if (result != RC_SUCCESS) {
      ++kept;
      report_.Info("left " + TagLabel(tag) + " as it is: the driver does not reset it");
    }
  }
  report_.Info("reset " + std::to_string(kTagCount - kept) + " tags to the driver's defaults");
  return kExitSuccess;
}

// A refused value: which values the tag accepts, and that nothing changed.
int TagSteps::Refused(const TagSetting &setting, int32_t result) {
  // The driver is asked only now, after the refusal, and if it cannot answer the message simply
  // leaves out the accepted values.
  Accepted accepted;
  const bool known = ReadAccepted(setting.tag, accepted);
  std::string what = setting.given + " was refused";
  const std::string accepts = known ? AcceptedText(accepted) : "";
  if (!accepts.empty()) {
    what += " (" + ShortName(setting.tag) + " accepts " + accepts + ")";
  }
  // ApplyAll prints this before the rollback; Apply then puts back the tags set earlier, and the
  // text depends on that step.
  what += ", no tag was changed";
  const ExitStatus status = ClassifyResult(result);
  report_.Failure(what, result, status, AcceptedJson(accepted, known));
  return status;
}

// Last set first, the resolutions before the rest: a scanner keeps the
// area, so a width goes back in pixels at the resolution it was read at.
void TagSteps::PutBack(std::vector<Earlier> &done) {
  for (const bool resolutions : {true, false}) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      if ((it->tag == 282 || it->tag == 283) == resolutions) {
        SetTag(it->tag, it->value);
      }
    }
  }
  done.clear();
}

void TagSteps::ReadEarlier(const std::vector<TagSetting> &sets) {
  for (const TagSetting &setting : sets) {
    int32_t before = TAG_VALUE_DEFAULT;
    if (earlier_.count(setting.tag) == 0) {
      earlier_[setting.tag] = ReadCurrent(setting.tag, before) ? before : TAG_VALUE_DEFAULT;
    }
  }
}

int TagSteps::ApplyAll(const std::vector<TagSetting> &sets, const char *kind,
                       std::vector<Earlier> &done) {
  ReadEarlier(sets);  // those the run's first reading missed
  std::string warned; // --resolution sets two tags: one warning
  for (TagSetting setting : sets) {
    if (std::string(kind) == "shortcut") {
      const std::string clamped = Clamp(setting);
      if (!clamped.empty() && clamped != warned) {
        report_.Warning(clamped);
        warned = clamped;
      }
    }
    const int32_t result = SetTag(setting.tag, setting.value);
    if (result != RC_SUCCESS) {
      return Refused(setting, result);
    }
    // A value that cannot be read goes back as the driver's default.
    done.push_back(Earlier{setting.tag, earlier_[setting.tag]});
    // The driver may round: report the value it holds now.
    int32_t now = setting.value;
    const bool readBack = setting.value != TAG_VALUE_DEFAULT && ReadCurrent(setting.tag, now);
    std::string shown = setting.value == TAG_VALUE_DEFAULT ? "default" : std::to_string(now);
    if (readBack && now != setting.value) {
      shown += " (" + std::to_string(setting.value) + " rounded by the driver)";
    }
    if (report_.json()) {
      report_.JsonLine({{"type", "set"},
                        {"kind", kind},
                        {"tag", setting.tag},
                        {"name", JsonTagName(setting.tag)},
                        {"value", setting.value == TAG_VALUE_DEFAULT ? setting.value : now},
                        {"given", setting.value},
                        {"result", 1}});
    } else {
      report_.Info("set " + TagLabel(setting.tag) + " to " + shown);
    }
  }
  return kExitSuccess;
}

int TagSteps::Apply(const Options &options) {
  int32_t xResolution = 0;
  int32_t feed = 0;
  if (options.shortcuts.any()) {
    ReadCurrent(282, xResolution);
    ReadCurrent(1283, feed);
  }
  const std::vector<TagSetting> shortcuts = ShortcutSettings(options.shortcuts, xResolution, feed);
  std::vector<TagSetting> sets = options.sets;
  for (TagSetting &setting : sets) {
    setting.given = "--set " + setting.given;
  }

  // The pages' layout after every setting, refused before anything is set.
  // A layout value outside the driver's list is its refusal, not the
  // library's. Other values are left to the driver (a refusal puts back
  // what was set before it).
  int32_t samples = 0;
  int32_t bits = 0;
  bool known = ReadCurrent(277, samples) && ReadCurrent(258, bits);
  const TagSetting *layout = nullptr; // the last setting of the layout
  const std::vector<TagSetting> *lists[] = {&sets, &shortcuts};
  for (const std::vector<TagSetting> *list : lists) {
    for (const TagSetting &setting : *list) {
      if (setting.tag != 277 && setting.tag != 258) {
        continue;
      }
      Accepted accepted;
      if (setting.value != TAG_VALUE_DEFAULT && ReadAccepted(setting.tag, accepted) &&
          accepted.hasChoices &&
          std::find(accepted.choices.begin(), accepted.choices.end(), setting.value) ==
              accepted.choices.end()) {
        return Refused(setting, RC_TAG_FAILED);
      }
      int32_t value = setting.value;
      if (value == TAG_VALUE_DEFAULT) {
        known = known && GetTag(setting.tag, value) == RC_SUCCESS;
      }
      (setting.tag == 277 ? samples : bits) = value;
      layout = &setting;
    }
  }
  if (known && layout != nullptr && !LibraryScansDepth(int64_t{samples} * bits)) {
    const std::string what =
        layout->given + " was refused, no tag was changed: the library cannot scan " +
        std::to_string(samples) + " x " + std::to_string(bits) +
        " bits per pixel (SamplesPerPixel x BitsPerSample); it scans 1, 3, 4, 8 and 24";
    report_.Failure(what, kExitRefused,
                    {{"result", RC_BAD_BITS_PER_PIXEL},
                     {"name", D_ISISResultName(RC_BAD_BITS_PER_PIXEL)},
                     {"samplesPerPixel", samples},
                     {"bitsPerSample", bits}});
    return kExitRefused;
  }

  // The resolutions first: a scanner keeps the area, so --set ImageWidth
  // with --resolution is a width in pixels at the new resolution.
  std::vector<TagSetting> resolutions;
  std::vector<TagSetting> rest;
  for (const TagSetting &setting : shortcuts) {
    (setting.tag == 282 || setting.tag == 283 ? resolutions : rest).push_back(setting);
  }
  ReadEarlier(resolutions);
  ReadEarlier(sets);
  ReadEarlier(rest);
  int status = ApplyAll(resolutions, "shortcut", shortcuts_);
  if (status == kExitSuccess) {
    status = ApplyAll(sets, "set", sets_);
  }
  if (status == kExitSuccess) {
    status = ApplyAll(rest, "shortcut", shortcuts_);
  }
  if (status == kExitSuccess) {
    status = ApplyDevice(options);
  }
  if (status != kExitSuccess) {
    // All together, every resolution before any size: each size goes back
    // in pixels at the resolution it was read at.
    std::vector<Earlier> all = shortcuts_;
    all.insert(all.end(), sets_.begin(), sets_.end());
    PutBack(all);
    shortcuts_.clear();
    sets_.clear();
  }
  return status;
}

// The device's own options by name, in the order given: an option that is
// off or read-only says so, a value it does not take says what it takes.
int TagSteps::ApplyDevice(const Options &options) {
  if (options.deviceSets.empty()) {
    return kExitSuccess;
  }
  // Read again after each set: one option's value turns others on or off.
  std::vector<DeviceOption> all = ReadDeviceOptions();
  for (const DeviceSetting &setting : options.deviceSets) {
    const DeviceOption *option = FindDeviceOption(all, setting.name);
    if (option == nullptr) {
      const std::string what =
          setting.keep ? "--set: unknown tag or device option '" + setting.name +
                             "' (give a tag number or a name that --show prints)"
                       : setting.unknown + ", and the scanner has no option of that name";
      report_.Failure(what + "; try 'isisscan --help'", kExitUsage);
      return kExitUsage;
    }
    if (option->state != "active") {
      report_.Failure(
          setting.given + " was refused: " + option->name + " is " + option->state +
              (option->state == "inactive" ? " (another option's value turns it off)" : ""),
          kExitRefused);
      return kExitRefused;
    }
    // A value past the option's range or off its steps or list becomes the
    // nearest it takes, as scanimage's backends do; the rest is the driver's
    // to refuse.
    const DeviceValue constrained =
        ConstrainDeviceValue(option->name, option->type, option->accepts, setting.value);
    if (D_ISISSetTagText(option->tag, constrained.text.c_str()) != RC_SUCCESS) {
      report_.Failure(setting.given + " was refused (" + option->name + " accepts " +
                          DeviceAccepts(*option) + ")",
                      RC_TAG_FAILED, kExitRefused);
      return kExitRefused;
    }
    if (!setting.keep) {
      device_.push_back(EarlierText{option->tag, option->value});
    }
    const std::string name = option->name; // the list is read again
    const uint32_t tag = option->tag;
    all = ReadDeviceOptions();
    const DeviceOption *set = FindDeviceOption(all, name);
    const std::string value = set != nullptr ? set->value : constrained.text;
    if (!constrained.warning.empty()) {
      report_.Warning(
          setting.given + ": " + constrained.warning + ": using " + value +
          (set != nullptr && (set->unit == "mm" || set->unit == "dpi") ? " " + set->unit : ""));
    }
    if (report_.json()) {
      report_.JsonLine({{"type", "set"},
                        {"kind", "option"},
                        {"tag", tag},
                        {"name", name},
                        {"value", value},
                        {"result", 1}});
    } else {
      report_.Info("set " + name + " to " + value);
    }
  }
  return kExitSuccess;
}

void TagSteps::Finish(const Options &options) {
  if (!options.saveSettings) {
    for (auto it = device_.rbegin(); it != device_.rend(); ++it) {
      D_ISISSetTagText(it->tag, it->value.c_str());
    }
    PutBack(shortcuts_);
  }
  device_.clear();
  shortcuts_.clear();
}

// The device's own options after the tags: name, type, value and what it
// takes, then its title.
void TagSteps::ShowDeviceOptions() const {
  const std::vector<DeviceOption> all = ReadDeviceOptions();
  if (all.empty()) {
    return;
  }
  if (!report_.json()) {
    std::printf("\nthe scanner's own options (--set NAME=VALUE, or --NAME VALUE after -d):\n");
  }
  for (const DeviceOption &option : all) {
    if (report_.json()) {
      report_.JsonLine({{"type", "option"},
                        {"tag", option.tag},
                        {"name", option.name},
                        {"title", option.title},
                        {"valueType", option.type},
                        {"unit", option.unit},
                        {"accepts", option.accepts},
                        {"value", option.value},
                        {"state", option.state}});
      continue;
    }
    const std::string value = option.state == "inactive" ? "(inactive)" : option.value;
    std::printf("  --%-24s %-7s %-14s %s%s%s\n      %s\n", option.name.c_str(), option.type.c_str(),
                value.c_str(), DeviceAccepts(option).c_str(), option.unit.empty() ? "" : " ",
                option.unit.c_str(), option.title.c_str());
  }
}

int TagSteps::Show() {
  if (!report_.json()) {
    std::printf("%-26s  %6s  %-5s  %11s  %11s  %s\n", "name", "tag", "get", "value", "default",
                "accepts");
  }
  for (int i = 0; i < kTagCount; ++i) {
    const TagInfo &info = kTags[i];
    if (!info.readable) {
      continue;
    }
    int32_t value = 0; // anything but TAG_VALUE_DEFAULT asks for the current value
    int32_t valueResult = GetTag(info.number, value);
    int32_t defaultValue = TAG_VALUE_DEFAULT;
    int32_t defaultResult = GetTag(info.number, defaultValue);
    if (valueResult == RC_ISIS_UNAVAILABLE || valueResult == RC_DRIVER_NOT_LOADED) {
      report_.Failure("reading tag " + std::to_string(info.number) + " failed", valueResult,
                      kExitScanner);
      return kExitScanner;
    }
    Accepted accepted;
    const bool known = ReadAccepted(info.number, accepted);
    std::string accepts = known ? ReadableAccepts(info.number, accepted) : "unknown";
    if (accepts.empty()) {
      accepts = "any";
    }
    const char *accessor = info.accessor == TagAccessor::Long ? "Long" : "Short";
    bool hasValue = valueResult == RC_SUCCESS;
    bool hasDefault = defaultResult == RC_SUCCESS;
    if (report_.json()) {
      Json line = {{"type", "tag"},
                   {"tag", info.number},
                   {"name", JsonTagName(info.number)},
                   {"accessor", accessor},
                   {"value", hasValue ? Json(value) : Json()},
                   {"default", hasDefault ? Json(defaultValue) : Json()}};
      line.update(AcceptedJson(accepted, known));
      report_.JsonLine(line);
    } else {
      std::printf("%-26s  %6u  %-5s  %11s  %11s  %s\n", info.name != nullptr ? info.name : "-",
                  static_cast<unsigned>(info.number), accessor,
                  hasValue ? ValueText(info.number, value).c_str() : "n/a",
                  hasDefault ? ValueText(info.number, defaultValue).c_str() : "n/a",
                  accepts.c_str());
    }
  }
  ShowLargestArea();
  ShowDeviceOptions();
  std::fflush(stdout);
  return kExitSuccess;
}

// The scanner's largest area at the current resolution, when it says.
void TagSteps::ShowLargestArea() const {
  int32_t low = 0;
  int32_t width = 0;
  int32_t length = 0;
  int32_t xDpi = 0;
  int32_t yDpi = 0;
  if (!ReadRange(256, low, width) || !ReadRange(257, low, length) || !ReadCurrent(282, xDpi) ||
      !ReadCurrent(283, yDpi) || xDpi <= 0 || yDpi <= 0) {
    return;
  }
  const double widthMm = std::round(width * 254.0 / xDpi) / 10;
  const double lengthMm = std::round(length * 254.0 / yDpi) / 10;
  if (report_.json()) {
    report_.JsonLine({{"type", "area"},
                      {"maxWidth", width},
                      {"maxLength", length},
                      {"maxWidthMm", widthMm},
                      {"maxLengthMm", lengthMm}});
    return;
  }
  std::printf("largest area: %g x %g mm (%d x %d px at %d x %d dpi)\n", widthMm, lengthMm,
              static_cast<int>(width), static_cast<int>(length), static_cast<int>(xDpi),
              static_cast<int>(yDpi));
}

} // namespace isisscan
