/*
 * Fits a given value to the text that says what a setting accepts: a range "min..max", the same
 * with " step ", or words separated by "|". ConstrainDeviceValue picks the numeric or the word
 * path by type. Both return the value to use and a second text, filled only when a number was
 * replaced by another. Input that cannot be read or matched comes back as given with that text
 * empty, just as an accepted value does.
 */
#include "device_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "options.h"

namespace isisscan {

namespace {

// A whole decimal number, as the driver writes and reads them ("-42.17").
bool Number(const std::string &text, double &value) {
  const char *end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use and also reads "inf" and "nan", so
  // "12px" fails on the end and "nan" on isfinite.
  return !text.empty() && error == std::errc() && last == end && std::isfinite(value);
}

// A number as the driver shows it: whole, or six significant digits.
std::string NumberText(double value, bool whole) {
  char text[32];
  // A negative zero would print as "-0".
  std::snprintf(text, sizeof(text), whole ? "%.0f" : "%.6g", value == 0 ? 0.0 : value);
  return text;
}

std::vector<std::string> Split(const std::string &text, char separator) {
  // Starting with one part makes an empty text one empty word, not an empty list.
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// "1, 8 or 16".
std::string ListText(const std::vector<std::string> &words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return text;
}

DeviceValue ConstrainNumber(const std::string &name, bool whole, const std::string &accepts,
                            const std::string &given) {
  double value = 0;
  if (!Number(given, value) || (whole && value != std::floor(value))) {
    return {given, ""}; // no number: nothing is near it
  }
  const size_t dots = accepts.find("..");
  if (dots != std::string::npos) {
    // "min..max" or "min..max step quant".
    const size_t step = accepts.find(" step ", dots);
    double minimum = 0;
    double maximum = 0;
    double quant = 0;
    // In "0..100 step 25" dots is 1 and step is 6: the maximum is the 3 characters from 3, the
    // quant starts at 12. Without a step the count is npos, which takes the rest.
    if (!Number(accepts.substr(0, dots), minimum) ||
        !Number(accepts.substr(dots + 2, step == std::string::npos ? step : step - dots - 2),
                maximum) ||
        (step != std::string::npos && !Number(accepts.substr(step + 6), quant))) {
      return {given, ""};
    }
    if (value > maximum) {
      return {NumberText(maximum, whole), name + " goes up to " + NumberText(maximum, whole)};
    }
    if (value < minimum) {
      return {NumberText(minimum, whole), name + " goes down to " + NumberText(minimum, whole)};
    }
    if (quant > 0) {
      // The nearest step from the minimum, half a step rounding up.
      const double steps = std::floor((value - minimum) / quant + 0.5 + 1e-9);
      // The maximum may lie between steps: with "0..100 step 40", 100 rounds to 3 steps, 120, and
      // is capped back to 100, while 50 rounds to 1 step and becomes 40.
      const double stepped = std::fmin(minimum + steps * quant, maximum);
      if (std::fabs(stepped - value) > 1e-9 * std::fmax(1.0, std::fabs(value))) {
        return {NumberText(stepped, whole), name + " takes steps of " + NumberText(quant, whole) +
                                                " from " + NumberText(minimum, whole)};
      }
    }
    return {given, ""};
  }
  // A word list: the nearest word, the first of two as near.
  const std::vector<std::string> words = Split(accepts, '|');
  const std::string *nearest = nullptr;
  double distance = 0;
  for (const std::string &word : words) {
    double number = 0;
    if (!Number(word, number)) {
      return {given, ""};
    }
    // With "1|8|16", 12 is 4 away from both 8 and 16; the strict comparison keeps 8.
    if (nearest == nullptr || std::fabs(number - value) < distance) {
      nearest = &word;
      distance = std::fabs(number - value);
    }
  }
  // A match within rounding keeps the spelling given, so "8.0" is not rewritten as "8".
  if (nearest == nullptr || distance <= 1e-9 * std::fmax(1.0, std::fabs(value))) {
    return {given, ""};
  }
  return {*nearest, name + " takes " + ListText(words)};
}

// The one choice given is a prefix of, in any case; an exact choice wins
// over longer ones it begins.
DeviceValue ConstrainWord(const std::string &accepts, const std::string &given) {
  const std::string *found = nullptr;
  int count = 0;
  const std::vector<std::string> words = Split(accepts, '|');
  for (const std::string &word : words) {
    const std::string start = Lower(word.substr(0, given.size()));
    if (!given.empty() && start == Lower(given)) {
      if (word.size() == given.size()) {
        return {word, ""};
      }
      found = &word;
      ++count;
    }
  }
  // With "Gray|Graphic", "gr" fits both and stays as given, while "grap" becomes "Graphic".
  return {count == 1 ? *found : given, ""};
}

} // namespace

DeviceValue ConstrainDeviceValue(const std::string &name, const std::string &type,
                                 const std::string &accepts, const std::string &given) {
  if (accepts.empty()) {
    return {given, ""};
  }
  if (type == "int" || type == "fixed") {
    return ConstrainNumber(name, type == "int", accepts, given);
  }
  if (type == "string") {
    return ConstrainWord(accepts, given);
  }
  return {given, ""};
}

} // namespace isisscan
