// Checks made before the driver is loaded, so that a scan that could not
// keep its pages feeds no sheet: the output folder takes new files, and the
// run replaces no file it was not told it may.
#ifndef ISISSCAN_OUTPUT_CHECKS_H
#define ISISSCAN_OUTPUT_CHECKS_H

#include <cstdint>
#include <string>

#include "options.h"

namespace isisscan {

// The first file the scan would write: the --single or --one-file file, or
// the first numbered file of --batch; "" when it writes none.
std::string FirstOutputFile(const Options &options);

// "" when the scan may start, else a message saying what is wrong with the
// output and how to go on.
std::string CheckOutput(const Options &options);

// What to say of file, an output of the scan, when it exists and the run
// may not replace it: "<file> already exists: give --overwrite ...".
std::string TakenMessage(const Options &options, const std::string &file);

// For a file-library result of creating file: TakenMessage when the run may
// not replace files and file now exists (another run made it meanwhile), so
// that the file library's refusal says how to go on; else "".
std::string TakenMeanwhile(const Options &options, const std::string &file, int32_t result);
// What to say when isisscan's own save of file failed with result:
// TakenMeanwhile's message, else "saving <file> failed".
std::string SaveFailure(const Options &options, const std::string &file, int32_t result);

} // namespace isisscan

#endif
