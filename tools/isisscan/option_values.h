// The values of isisscan's options: lengths, paper sizes, modes, --set's
// TAG=VALUE and --batch's pattern, each parsed into Options with a one-line
// message for a value that does not fit.
#ifndef ISISSCAN_OPTION_VALUES_H
#define ISISSCAN_OPTION_VALUES_H

#include <string>

#include "options.h"

namespace isisscan {

// "single", "batch", "one-file", "no-files" ("none" for none), as the
// summary names the mode; ModeOption is the option that chose it
// ("--single"; "" for none).
const char *ModeName(ScanMode mode);
std::string ModeOption(ScanMode mode);

// Chooses the scan mode and its file or pattern; a second mode, or a mode
// without its file name, is refused.
std::string SetMode(Options &options, ScanMode mode, const std::string &output);

// --set TAG=VALUE, or NAME=VALUE of a device's own option.
std::string ParseSet(const std::string &value, Options &options);

// A length in millimetres, or in inches with an "in" suffix when inches is
// allowed: a decimal number above 0 and at most 100 metres.
bool ParseLength(std::string text, bool inches, double &millimetres);

// --page-size: a4, letter, legal or WxH.
std::string ParsePageSize(const std::string &value, Shortcuts &shortcuts);

// --mode: the words users type for a mode, or a prefix that means one.
std::string ParseMode(const std::string &value, Shortcuts &shortcuts);

// --batch's pattern; "" gives the default pattern.
std::string ParseBatchPattern(const std::string &value, Options &options);

} // namespace isisscan

#endif
