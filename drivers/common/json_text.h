// JSON text as the drivers read it (profiles, stored settings):
// bounded in size and depth before it is parsed, and quoted in error texts
// only as a short, flat excerpt.
#ifndef ISISACQ_DRIVERS_COMMON_JSON_TEXT_H
#define ISISACQ_DRIVERS_COMMON_JSON_TEXT_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace driver_common {

// Deepest nesting of lists and objects a file may have. Profiles need four
// levels; the bound keeps every recursive walk of a value (its destruction,
// a dump) shallow.
inline constexpr int32_t kMaxJsonDepth = 64;

// Parses text into *out: false with the reason (nesting deeper than
// kMaxJsonDepth, found before anything is parsed, or the syntax error with
// its position, cut short).
bool ParseJson(const std::string &text, nlohmann::json *out, std::string *error);

// Reads a whole file of at most limit bytes: false with the reason, without
// the file's name (the system's reason it cannot be opened, or its size,
// unread, when it is larger).
bool ReadSmallFile(const std::string &path, int64_t limit, std::string *text, std::string *error);

// A value for an error text: numbers, booleans and null as written, text
// quoted, each cut to a few dozen characters; lists and objects only by
// their kind and size.
std::string Excerpt(const nlohmann::json &value);
// A key or a name for an error text: quoted, cut to a few dozen characters.
std::string Quote(const std::string &text);

} // namespace driver_common

#endif
