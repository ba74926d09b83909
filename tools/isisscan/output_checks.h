// Checks made before the driver is loaded, so that a scan that could not
// keep its pages feeds no sheet: the output folder takes new files, and the
// run replaces no file it was not told it may.
#ifndef ISISSCAN_OUTPUT_CHECKS_H
#define ISISSCAN_OUTPUT_CHECKS_H

#include <string>

#include "options.h"

namespace isisscan {

// The first file the scan would write: the --single or --one-file file, or
// the first numbered file of --batch; "" when it writes none.
std::string FirstOutputFile(const Options &options);

// "" when the scan may start, else a message saying what is wrong with the
// output and how to go on.
std::string CheckOutput(const Options &options);

} // namespace isisscan

#endif
