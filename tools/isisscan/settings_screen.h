// --settings on a terminal: a screen of the driver's tags and the scanner's
// own options, with their values and what they accept, changed one line at a
// time before the scan.
#ifndef ISISSCAN_SETTINGS_SCREEN_H
#define ISISSCAN_SETTINGS_SCREEN_H

#include "options.h"
#include "report.h"
#include "tag_steps.h"

namespace isisscan {

// Whether the screen can run: standard input, output and error are all
// terminals (POSIX; never on Win32, where the driver shows its dialog).
bool SettingsScreenAvailable();

// Shows the tags and options (-A's table) and reads "NAME VALUE" lines that
// set one of them, each checked as --set checks it; an empty line scans, "q"
// or the end of input cancels. The changes are kept, as --set's are.
// Returns kExitSuccess to scan, or the status that ends the run.
int RunSettingsScreen(const Report &report, TagSteps &tags);

} // namespace isisscan

#endif
