// JSON text as the virtual scanner reads it (profiles, stored settings):
// bounded in size and depth before it is parsed, and quoted in error texts
// only as a short, flat excerpt.
#ifndef ISISACQ_DRIVERS_VIRTUAL_JSON_TEXT_H
#define ISISACQ_DRIVERS_VIRTUAL_JSON_TEXT_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace virtual_scanner {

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

// Writes text as folder/file, creating the folder and its parents: created
// new beside it under a name nobody can guess (the imaging toolkit's
// file/system/ rule) and renamed into place, so that a reader never sees
// half a file, a failed store leaves none, and a link or FIFO planted in a
// shared folder is never written through or waited on. A file that already holds text is left as it
// is. False with the reason (the folder named when it cannot be made, else
// the system's reason).
bool StoreFile(const std::string &folder, const std::string &file, const std::string &text,
               std::string *reason);

// A value for an error text: numbers, booleans and null as written, text
// quoted, each cut to a few dozen characters; lists and objects only by
// their kind and size.
std::string Excerpt(const nlohmann::json &value);
// A key or a name for an error text: quoted, cut to a few dozen characters.
std::string Quote(const std::string &text);

} // namespace virtual_scanner

#endif
