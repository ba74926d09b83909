/*
 * Holds the constant tables that describe the virtual scanner's tags and messages, and answers
 * lookups in them by number or by text. Each lookup is a linear scan that stops at the first
 * match, so numbers and names must stay unique within their table. Nothing here changes at run
 * time: a tag's current value is kept in Profile::tags, while these rows give its limits and
 * built-in value.
 */
#include "virtual_tags.h"

#include <cstdlib>

#include "isis_driver.h"
#include "virtual_scanner.h"

namespace virtual_scanner {

namespace {

// Pads the choice lists below to their eight slots. The longest list has five entries, so every
// row still ends in padding.
constexpr int32_t N = kNoChoice;
// One above INT32_MIN, so that a tag without real limits still cannot take the value that marks an
// empty choice slot.
constexpr int32_t kAny = INT32_MIN + 1;
// Built-in values in the table depend on each other: 1700 by 2200 pixels at 200 dpi is 8.5 by 11
// inches. At 100 dpi the same width would be 17 inches, beyond the 8.5 that Profile allows by
// default.
constexpr int32_t kAll = INT32_MAX;

// clang-format off
constexpr TagInfo kTags[] = {
  {256,  "ImageWidth",                false, false, 1, 100000, 1700, {N, N, N, N, N, N, N, N}},
  {257,  "ImageLength",               false, false, 1, 100000, 2200, {N, N, N, N, N, N, N, N}},
  {258,  "BitsPerSample",             false, false, 1, 16,     8,    {1, 4, 8, 16, N, N, N, N}},
  {259,  "Compression",               false, false, 0, 65535,  1,    {1, N, N, N, N, N, N, N}},
  {262,  "PhotometricInterpretation", false, false, 0, 65535,  0,    {N, N, N, N, N, N, N, N}},
  {275,  "275",                       false, false, kAny, kAll, 0,   {N, N, N, N, N, N, N, N}},
  {277,  "SamplesPerPixel",           false, false, 1, 4,      1,    {1, 3, N, N, N, N, N, N}},
  {282,  "XResolution",               true,  false, 1, 10000,  200,  {100, 150, 200, 300, 400, N, N, N}},
  {283,  "YResolution",               true,  false, 1, 10000,  200,  {100, 150, 200, 300, 400, N, N, N}},
  {284,  "PlanarConfiguration",       false, false, 0, 65535,  1,    {1, 2, 5000, N, N, N, N, N}},
  {286,  "XPosition",                 false, false, 0, 1000000, 0,   {N, N, N, N, N, N, N, N}},
  {287,  "YPosition",                 false, false, 0, 1000000, 0,   {N, N, N, N, N, N, N, N}},
  {1281, "1281",                      false, false, kAny, kAll, 0,   {N, N, N, N, N, N, N, N}},
  {1282, "1282",                      false, false, kAny, kAll, 0,   {N, N, N, N, N, N, N, N}},
  {1283, "1283",                      false, true,  kAny, kAll, 0,   {N, N, N, N, N, N, N, N}},
  {1284, "1284",                      false, false, kAny, kAll, 0,   {N, N, N, N, N, N, N, N}},
  {1293, "1293",                      false, false, kAny, kAll, 0,   {0, 1, N, N, N, N, N, N}},
  {1295, "1295",                      false, false, kAny, kAll, 0,   {N, N, N, N, N, N, N, N}},
  {1300, "1300",                      false, false, kAny, kAll, 0,   {N, N, N, N, N, N, N, N}},
  {1404, "1404",                      false, false, kAny, kAll, 0,   {N, N, N, N, N, N, N, N}},
};

struct MessageName {
  const char *name;
  uint32_t number;
};

// The lifecycle messages have short names of their own; the others are spelled exactly like their
// constants.
constexpr MessageName kMessages[] = {
  {"open", ISIS_DRIVER_OPEN},           {"init", ISIS_DRIVER_INIT},
  {"close", ISIS_DRIVER_CLOSE},         {"zoneBegin", ISIS_DRIVER_ZONE_BEGIN},
  {"zoneRead", ISIS_DRIVER_ZONE_READ},  {"zoneEnd", ISIS_DRIVER_ZONE_END},
  {"MSG_ATTACH_ELEMENT", MSG_ATTACH_ELEMENT},     {"MSG_SETTINGS_DIALOG", MSG_SETTINGS_DIALOG},
  {"MSG_DECLARE_TAG", MSG_DECLARE_TAG},           {"MSG_GET_TAG", MSG_GET_TAG},
  {"MSG_GET_TAG_RATIONAL", MSG_GET_TAG_RATIONAL}, {"MSG_SET_TAG", MSG_SET_TAG},
  {"MSG_SET_TAG_RATIONAL", MSG_SET_TAG_RATIONAL}, {"MSG_GET_TAG_DEFAULT", MSG_GET_TAG_DEFAULT},
  {"MSG_GET_TAG_DEFAULT_RATIONAL", MSG_GET_TAG_DEFAULT_RATIONAL},
  {"MSG_SET_TAG_DEFAULT", MSG_SET_TAG_DEFAULT},   {"MSG_STORE_SETTINGS", MSG_STORE_SETTINGS},
  {"MSG_RESTORE_SETTINGS", MSG_RESTORE_SETTINGS}, {"MSG_GET_CHOICE_COUNT", MSG_GET_CHOICE_COUNT},
  {"MSG_GET_CHOICE", MSG_GET_CHOICE},             {"MSG_NEXT_PAGE", MSG_NEXT_PAGE},
  {"MSG_CANCEL_PAGES", MSG_CANCEL_PAGES},
};
// clang-format on

} // namespace

// The span views the static table itself, so it stays valid for the whole run and nobody frees it.
std::span<const TagInfo> AllTags() { return kTags; }

// The result points into the static table, or is null for a number without a row, so callers must
// check it before use.
const TagInfo *FindTag(uint16_t number) {
  for (const TagInfo &info : kTags) {
    if (info.number == number) {
      return &info;
    }
  }
  return nullptr;
}

uint16_t TagNumber(const std::string &name) {
  for (const TagInfo &info : kTags) {
    // Both spellings must match exactly, including case: "ImageWidth" and "256" give 256, but
    // "imagewidth" and "0256" give 0.
    if (name == info.name || name == std::to_string(info.number)) {
      return info.number;
    }
  }
  // No row has number 0, so 0 can stand for an unknown name.
  return 0;
}

// Unlike TagNumber, this takes names only; a message number written as text gives 0.
uint32_t MessageNumber(const std::string &name) {
  for (const MessageName &message : kMessages) {
    if (name == message.name) {
      return message.number;
    }
  }
  // Fault::message also uses 0 for no message, so a caller has to catch an unknown name before
  // storing the result there.
  return 0;
}

} // namespace virtual_scanner
