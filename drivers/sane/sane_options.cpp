/*
 * Keeps a snapshot of a device's option descriptors, indexed by option number, beside a table from
 * name to that number. Lookups by name go through the table to the descriptor, which decides
 * whether a value may be read or written and how its word is converted. Values pass through
 * sane_control_option, and a successful write may rebuild both tables, so nothing pointing into
 * them may be kept across a set. The text interface works by option number: one side writes an
 * option as a tab-separated line, the other parses a value in the same notation and hands it to
 * the typed setters.
 */
#include "sane_options.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sane_bridge {

namespace {

// The size test keeps arrays out: the backend reads or writes size bytes, and the callers hand it
// the address of a single SANE_Word, which an array would overrun.
bool OneWordNumber(const SANE_Option_Descriptor &d) {
  return (d.type == SANE_TYPE_INT || d.type == SANE_TYPE_FIXED || d.type == SANE_TYPE_BOOL) &&
         d.size == static_cast<SANE_Int>(sizeof(SANE_Word));
}

} // namespace

// FIXED is a 16.16 number, so 1.5 becomes 98304. Other types round to the nearest whole number,
// halves away from zero: 2.5 becomes 3.
SANE_Word ToWord(const SANE_Option_Descriptor &descriptor, double value) {
  if (descriptor.type == SANE_TYPE_FIXED) {
    return SANE_FIX(value);
  }
  return static_cast<SANE_Word>(std::lround(value));
}

// The inverse of ToWord: a FIXED word of 98304 gives 1.5, an INT word its own value.
double FromWord(const SANE_Option_Descriptor &descriptor, SANE_Word word) {
  return descriptor.type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
}

void SaneOptions::Reload() {
  names_.clear();
  descriptors_.clear();
  // Option 0 holds the number of options.
  SANE_Int count = 0;
  // A failed, zero or implausible count falls back to 1. The loop then visits option 0 alone,
  // names_ stays empty and each lookup by name finds nothing.
  if (sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD ||
      count < 1 || count > 100000) {
    count = 1;
  }
  for (SANE_Int i = 0; i < count; ++i) {
    const SANE_Option_Descriptor *d = sane_get_option_descriptor(handle_, i);
    // A null descriptor is stored too, so that a position in descriptors_ is always the option
    // number.
    descriptors_.push_back(d);
    // Groups and unnamed options get no entry in names_, but stay in descriptors_, where Describe
    // still reaches them by number.
    if (i > 0 && d != nullptr && d->name != nullptr && d->name[0] != '\0' &&
        d->type != SANE_TYPE_GROUP) {
      names_.emplace_back(d->name, static_cast<int>(i));
    }
  }
}

std::optional<int> SaneOptions::IndexOf(const std::string &name) const {
  // A linear search in backend order; if two options share a name, the first one is found.
  for (const auto &[known, index] : names_) {
    if (known == name) {
      return index;
    }
  }
  return std::nullopt;
}

const SANE_Option_Descriptor *SaneOptions::Active(const std::string &name) const {
  const std::optional<int> index = IndexOf(name);
  if (!index) {
    return nullptr;
  }
  // No bounds check is needed: Reload fills both tables in the same pass, so an index from names_
  // has its place in descriptors_.
  const SANE_Option_Descriptor *d = descriptors_[static_cast<size_t>(*index)];
  return d != nullptr && SANE_OPTION_IS_ACTIVE(d->cap) ? d : nullptr;
}

bool SaneOptions::Settable(const std::string &name) const {
  const SANE_Option_Descriptor *d = Active(name);
  return d != nullptr && SANE_OPTION_IS_SETTABLE(d->cap);
}

std::optional<double> SaneOptions::Number(const std::string &name) const {
  const SANE_Option_Descriptor *d = Active(name);
  if (d == nullptr || !OneWordNumber(*d)) {
    return std::nullopt;
  }
  SANE_Word word = 0;
  // IndexOf can be dereferenced here because Active has already found the name; the same holds in
  // Text, SetNumber and SetText.
  if (sane_control_option(handle_, *IndexOf(name), SANE_ACTION_GET_VALUE, &word, nullptr) !=
      SANE_STATUS_GOOD) {
    return std::nullopt;
  }
  return FromWord(*d, word);
}

std::optional<std::string> SaneOptions::Text(const std::string &name) const {
  const SANE_Option_Descriptor *d = Active(name);
  // The descriptor's size is the number of bytes the backend may write, so it sizes the buffer;
  // the upper bound limits what a descriptor can make us allocate.
  if (d == nullptr || d->type != SANE_TYPE_STRING || d->size < 1 || d->size > 65536) {
    return std::nullopt;
  }
  std::vector<char> text(static_cast<size_t>(d->size) + 1, '\0');
  if (sane_control_option(handle_, *IndexOf(name), SANE_ACTION_GET_VALUE, text.data(), nullptr) !=
      SANE_STATUS_GOOD) {
    return std::nullopt;
  }
  return std::string(text.data()); // the backend may leave it unterminated: one byte more is 0
}

// The one place where a value is written, so that no setter can miss a reload. The pointer is not
// const because SANE lets the backend write back the value it really took; that stays in the
// caller's local buffer, and Number or Text reads it afresh.
SANE_Status SaneOptions::Set(int index, void *value) {
  SANE_Int info = 0;
  const SANE_Status status =
      sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, value, &info);
  // Descriptors are read again only after a successful set; a failed one leaves both tables as
  // they were.
  if (status == SANE_STATUS_GOOD && (info & SANE_INFO_RELOAD_OPTIONS) != 0) {
    Reload();
  }
  return status;
}

SANE_Status SaneOptions::SetNumber(const std::string &name, double value) {
  const SANE_Option_Descriptor *d = Active(name);
  if (d == nullptr || !SANE_OPTION_IS_SETTABLE(d->cap) || !OneWordNumber(*d)) {
    return SANE_STATUS_INVAL;
  }
  // A BOOL does not go through ToWord, which would round 0.3 down to 0; here anything but zero is
  // SANE_TRUE.
  SANE_Word word =
      d->type == SANE_TYPE_BOOL ? (value != 0 ? SANE_TRUE : SANE_FALSE) : ToWord(*d, value);
  return Set(*IndexOf(name), &word);
}

SANE_Status SaneOptions::SetText(const std::string &name, const std::string &value) {
  const SANE_Option_Descriptor *d = Active(name);
  // The size counts the terminating zero, hence >= : an option of size 8 takes at most 7
  // characters.
  if (d == nullptr || !SANE_OPTION_IS_SETTABLE(d->cap) || d->type != SANE_TYPE_STRING ||
      d->size < 1 || value.size() >= static_cast<size_t>(d->size)) {
    return SANE_STATUS_INVAL;
  }
  // The buffer has the descriptor's full size, not the text's, since the backend may read all of
  // it. The zero fill supplies the terminator.
  std::vector<char> text(static_cast<size_t>(d->size), '\0');
  std::memcpy(text.data(), value.data(), value.size());
  return Set(*IndexOf(name), text.data());
}

std::vector<double> SaneOptions::NumberChoices(const std::string &name, size_t limit) const {
  std::vector<double> choices;
  const SANE_Option_Descriptor *d = Active(name);
  if (d == nullptr || !OneWordNumber(*d) || d->type == SANE_TYPE_BOOL) {
    return choices;
  }
  if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr) {
    const SANE_Word *list = d->constraint.word_list;
    // Element 0 of a SANE word list is its length: {3, 75, 150, 300} gives 75, 150 and 300. A list
    // longer than limit is cut short, unlike a range, which then gives nothing.
    for (SANE_Word i = 1; i <= list[0] && choices.size() < limit; ++i) {
      choices.push_back(FromWord(*d, list[i]));
    }
    return choices;
  }
  double min = 0, max = 0, quant = 0;
  if (Range(name, &min, &max, &quant)) {
    // A quant of 0 means the range has no step, so whole steps are taken; without this the
    // division and the loop below would break.
    if (quant <= 0) {
      quant = 1;
    }
    // Counted before anything is stored: 50 to 600 by 50 is 550 / 50 + 1 = 12 values, so a limit
    // of 11 returns an empty list.
    if ((max - min) / quant + 1 > static_cast<double>(limit)) {
      return choices;
    }
    // The slack of a thousandth of a step keeps the last value when rounding puts it a hair above
    // max. From 0 to 10 by 2 the bound is 10.002: 10 is listed, 12 is not.
    for (double v = min; v <= max + quant / 1000; v += quant) {
      choices.push_back(v);
    }
  }
  return choices;
}

std::vector<std::string> SaneOptions::TextChoices(const std::string &name) const {
  std::vector<std::string> choices;
  const SANE_Option_Descriptor *d = Active(name);
  if (d != nullptr && d->type == SANE_TYPE_STRING &&
      d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list != nullptr) {
    // The list ends with a null pointer. The strings are copied, so the result outlives a later
    // reload.
    for (const SANE_String_Const *s = d->constraint.string_list; *s != nullptr; ++s) {
      choices.emplace_back(*s);
    }
  }
  return choices;
}

bool SaneOptions::Range(const std::string &name, double *min, double *max, double *quant) const {
  const SANE_Option_Descriptor *d = Active(name);
  if (d == nullptr || d->constraint_type != SANE_CONSTRAINT_RANGE ||
      d->constraint.range == nullptr) {
    return false;
  }
  *min = FromWord(*d, d->constraint.range->min);
  *max = FromWord(*d, d->constraint.range->max);
  *quant = FromWord(*d, d->constraint.range->quant);
  // Reversed ends count as no range, which also gives SetFromText the min <= max that std::clamp
  // requires. The outputs are already written by then; the earlier return leaves them untouched.
  return *min <= *max;
}

std::vector<std::string> SaneOptions::Names() const {
  std::vector<std::string> names;
  for (const auto &[name, index] : names_) {
    names.push_back(name);
  }
  return names;
}

namespace {

const char *TypeName(SANE_Value_Type type) {
  switch (type) {
  case SANE_TYPE_BOOL:
    return "bool";
  case SANE_TYPE_INT:
    return "int";
  case SANE_TYPE_FIXED:
    return "fixed";
  case SANE_TYPE_STRING:
    return "string";
  case SANE_TYPE_BUTTON:
    return "button";
  case SANE_TYPE_GROUP:
    return "group";
  }
  return "unknown";
}

const char *UnitName(SANE_Unit unit) {
  switch (unit) {
  case SANE_UNIT_PIXEL:
    return "pixel";
  case SANE_UNIT_BIT:
    return "bit";
  case SANE_UNIT_MM:
    return "mm";
  case SANE_UNIT_DPI:
    return "dpi";
  case SANE_UNIT_PERCENT:
    return "%";
  case SANE_UNIT_MICROSECOND:
    return "us";
  case SANE_UNIT_NONE:
    break;
  }
  return "";
}

// An INT whole (1073741824), a FIXED in six digits at most.
std::string NumberText(double value, SANE_Value_Type type = SANE_TYPE_FIXED) {
  char text[32];
  // An INT word needs at most 11 characters and %g stays short as well, so 32 bytes hold both
  // forms.
  std::snprintf(text, sizeof(text), type == SANE_TYPE_INT ? "%.0f" : "%g", value);
  return text;
}

// Text of a field: tabs and line ends would split the line.
std::string Field(const char *text) {
  // A null pointer becomes an empty field, so the line keeps its number of tabs.
  std::string field = text != nullptr ? text : "";
  for (char &c : field) {
    c = c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
  }
  return field;
}

// value is exact as NumberText shows it (or a fixed word's 1/65536 apart).
bool AsShown(double value, double exact) {
  // Six significant digits are off by at most 5e-6 of the value. A word of 215.899994 is shown as
  // 215.9, a difference of 0.000006 against about 0.00108 allowed. Below about 3.05 the 1/65536
  // floor is the larger bound.
  return std::fabs(value - exact) <= std::max(std::fabs(exact) * 5e-6, 1.0 / 65536);
}

bool EqualNoCase(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

} // namespace

std::optional<std::string> SaneOptions::Describe(int index) const {
  if (index < 1 || static_cast<size_t>(index) >= descriptors_.size()) {
    return std::nullopt;
  }
  const SANE_Option_Descriptor *d = descriptors_[static_cast<size_t>(index)];
  if (d == nullptr) {
    // The same seven fields as the full line, all empty but type and state. Returning nothing
    // instead would look like the end of the options to a caller counting upwards.
    return std::string("\t\tgroup\t\t\t\tinactive");
  }
  std::string accepts;
  if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr) {
    const SANE_Range &range = *d->constraint.range;
    accepts = NumberText(FromWord(*d, range.min), d->type) + ".." +
              NumberText(FromWord(*d, range.max), d->type);
    if (range.quant != 0) {
      accepts += " step " + NumberText(FromWord(*d, range.quant), d->type);
    }
  } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST &&
             d->constraint.word_list != nullptr) {
    // The word list {3, 75, 150, 300} is written as 75|150|300.
    for (SANE_Word i = 1; i <= d->constraint.word_list[0]; ++i) {
      accepts += (i > 1 ? "|" : "") + NumberText(FromWord(*d, d->constraint.word_list[i]), d->type);
    }
  } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST &&
             d->constraint.string_list != nullptr) {
    for (const SANE_String_Const *s = d->constraint.string_list; *s != nullptr; ++s) {
      accepts += (s == d->constraint.string_list ? "" : "|") + Field(*s);
    }
  } else if (d->type == SANE_TYPE_BOOL) {
    accepts = "yes|no";
  }
  const bool active = SANE_OPTION_IS_ACTIVE(d->cap);
  std::string value;
  // The value is read only where the backend can report it. The name is needed because Text and
  // Number look options up by it; a failed read leaves the field empty.
  if (active && (d->cap & SANE_CAP_SOFT_DETECT) != 0 && d->name != nullptr) {
    if (d->type == SANE_TYPE_STRING) {
      value = Field(Text(d->name).value_or("").c_str());
    } else if (OneWordNumber(*d)) {
      const std::optional<double> number = Number(d->name);
      value = !number                     ? ""
              : d->type == SANE_TYPE_BOOL ? (*number != 0 ? "yes" : "no")
                                          : NumberText(*number, d->type);
    } else if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
      // Arrays show only their length: an INT option of 1024 bytes gives "(256 values)" here and
      // the type int[256] below.
      value = "(" + std::to_string(d->size / static_cast<SANE_Int>(sizeof(SANE_Word))) + " values)";
    }
  }
  std::string type = TypeName(d->type);
  if ((d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) && !OneWordNumber(*d)) {
    type += "[" + std::to_string(d->size / static_cast<SANE_Int>(sizeof(SANE_Word))) + "]";
  }
  // Inactive is tested first, so an option that is both inactive and not settable is reported as
  // inactive.
  const char *state = !active                           ? "inactive"
                      : SANE_OPTION_IS_SETTABLE(d->cap) ? "active"
                                                        : "read-only";
  return Field(d->name) + "\t" + Field(d->title) + "\t" + type + "\t" + UnitName(d->unit) + "\t" +
         accepts + "\t" + value + "\t" + state;
}

SANE_Status SaneOptions::SetFromText(int index, const std::string &text) {
  if (index < 1 || static_cast<size_t>(index) >= descriptors_.size()) {
    return SANE_STATUS_INVAL;
  }
  const SANE_Option_Descriptor *d = descriptors_[static_cast<size_t>(index)];
  if (d == nullptr || d->name == nullptr || !SANE_OPTION_IS_ACTIVE(d->cap) ||
      !SANE_OPTION_IS_SETTABLE(d->cap)) {
    return SANE_STATUS_INVAL;
  }
  const std::string name = d->name;
  switch (d->type) {
  case SANE_TYPE_BUTTON: {
    // A button carries no value, so the text is ignored. Set is called directly because SetNumber
    // refuses this type.
    SANE_Word unused = 0;
    return Set(index, &unused);
  }
  case SANE_TYPE_BOOL:
    for (const char *yes : {"yes", "true", "on", "1"}) {
      if (EqualNoCase(text, yes)) {
        return SetNumber(name, 1);
      }
    }
    for (const char *no : {"no", "false", "off", "0"}) {
      if (EqualNoCase(text, no)) {
        return SetNumber(name, 0);
      }
    }
    return SANE_STATUS_INVAL;
  case SANE_TYPE_STRING:
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
      // The match ignores case, but the backend gets its own spelling: "flatbed" sets "Flatbed" if
      // that is the listed word.
      for (const std::string &word : TextChoices(name)) {
        if (EqualNoCase(text, word.c_str())) {
          return SetText(name, word);
        }
      }
      return SANE_STATUS_INVAL;
    }
    return SetText(name, text);
  case SANE_TYPE_INT:
  case SANE_TYPE_FIXED: {
    char *end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "150dpi" fails on the rest. Empty text
    // needs its own test, as it would pass for 0. An INT refuses "2.5" rather than rounding it.
    if (text.empty() || end == nullptr || *end != '\0' || !OneWordNumber(*d) ||
        (d->type == SANE_TYPE_INT && value != std::floor(value))) {
      return SANE_STATUS_INVAL;
    }
    // A fixed range's ends and list's words are read as Describe writes
    // them, six digits at most: a value within that rounding is the exact one.
    const bool fixed = d->type == SANE_TYPE_FIXED;
    const auto near = [fixed](double a, double b) { return fixed ? AsShown(a, b) : a == b; };
    double min = 0, max = 0, quant = 0;
    if (Range(name, &min, &max, &quant)) {
      // With a max of 215.899994, shown as 215.9, the text "215.9" lies just above the end but
      // within rounding. It is let through, and the clamp below brings it back to the exact end.
      if ((value < min && !near(value, min)) || (value > max && !near(value, max))) {
        return SANE_STATUS_INVAL;
      }
      value = std::clamp(value, min, max);
    }
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      const std::vector<double> words = NumberChoices(name, 100000);
      const auto word =
          std::find_if(words.begin(), words.end(), [&](double word) { return near(value, word); });
      if (word == words.end()) {
        return SANE_STATUS_INVAL;
      }
      // The exact listed number replaces the typed one, so that ToWord yields the very word in the
      // backend's list and not a neighbour 1/65536 away.
      value = *word;
    }
    return SetNumber(name, value);
  }
  case SANE_TYPE_GROUP:
    break;
  }
  return SANE_STATUS_INVAL;
}

} // namespace sane_bridge
