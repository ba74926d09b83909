// isisscan's options, one row each: the names, the value, the help and what
// the option does. The parser, --help and the man page's check all read
// this table.
#ifndef ISISSCAN_OPTION_TABLE_H
#define ISISSCAN_OPTION_TABLE_H

#include <cstddef>
#include <string>

#include "options.h"

namespace isisscan {

enum class Argument {
  None,        // --name
  Required,    // --name VALUE, --name=VALUE, -x VALUE, -xVALUE
  Inline,      // --name or --name=VALUE
  InlineOrNext // as Inline, or the next argument when it is not an option
};

struct OptionRow {
  const char *heading; // --help's text before the option (a section's title), or nullptr
  const char *name;
  const char *aliases[2]; // other long names, or nullptr
  char letter;            // 0: long names only
  Argument argument;
  const char *valueName; // "DPI" in --help; "" without a value
  const char *help;      // --help's lines, '\n' between them
  // Takes the value into options; "" or the usage message. name is the
  // long name the option was given by, for the message.
  std::string (*apply)(const char *name, const std::string &value, Options &options);
};

extern const OptionRow kOptionRows[];
extern const size_t kOptionRowCount;

// The help text, generated from the table: usage line, the options by
// section, then the exit statuses.
std::string HelpText();

} // namespace isisscan

#endif
