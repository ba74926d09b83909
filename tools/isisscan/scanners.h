// The scanners the toolkit knows, for --list and for --scanner's name, and
// where the toolkit itself was looked for when it is missing.
#ifndef ISISSCAN_SCANNERS_H
#define ISISSCAN_SCANNERS_H

#include <string>

#include "report.h"

namespace isisscan {

// --list: one line per scanner, '*' for the current one, with its kind; with
// --json an object with its details.
int RunList(const Report &report);

// The toolkit's name for the scanner the user named, once loading it by
// that name failed: the exact name (its load failed for another reason),
// else the one name that matches without regard to case. An unknown or
// ambiguous name is reported with the names there are; the result is then
// kExitNoScanner. A toolkit without a list takes the name as given.
int MatchScannerName(const Report &report, const std::string &given, std::string &name);

// The scanner chosen with --select is kept for the next runs, as a toolkit
// keeps its choice: in the file "isisscan-scanner" of the toolkit's settings
// folder. RestoreChoice makes it the toolkit's current choice again (unless
// ISIS_SCANNER names one for this run); KeepChoice stores it, and returns ""
// or why it could not.
void RestoreChoice();
std::string KeepChoice(const std::string &name);

// "PIXDFLTN.DLL was not found beside the program (/opt/bin) nor on the
// loader's search path (LD_LIBRARY_PATH ...)".
std::string ToolkitSearchText();

} // namespace isisscan

#endif
