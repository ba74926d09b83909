// The virtual scanner's tags and message names: one descriptor table.
#ifndef ISISACQ_DRIVERS_VIRTUAL_VIRTUAL_TAGS_H
#define ISISACQ_DRIVERS_VIRTUAL_VIRTUAL_TAGS_H

#include <cstdint>
#include <span>
#include <string>

namespace virtual_scanner {

inline constexpr int32_t kNoChoice = INT32_MIN;

struct TagInfo {
  uint16_t number;
  const char *name;
  bool rational; // travels as numerator and denominator
  bool readOnly; // MSG_SET_TAG refused
  int32_t min, max;
  int32_t builtin;           // the built-in scanner's value and default
  int32_t builtinChoices[8]; // kNoChoice-padded; first kNoChoice: no list
};

std::span<const TagInfo> AllTags();
const TagInfo *FindTag(uint16_t number);
// A message by its name ("MSG_SET_TAG", "open", "zoneBegin"), or 0.
uint32_t MessageNumber(const std::string &name);

} // namespace virtual_scanner

#endif
