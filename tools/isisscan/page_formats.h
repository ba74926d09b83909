// Which format a scan's files get: from --format, else from the output's
// extension; and the options that go with the formats isisscan writes
// itself (--jpeg-quality, --skip-blank, --progress).
#ifndef ISISSCAN_PAGE_FORMATS_H
#define ISISSCAN_PAGE_FORMATS_H

#include <string>

#include "options.h"

namespace isisscan {

// The --format words of the formats isisscan writes itself: png, jpeg, jpg,
// pdf, pnm. false for any other word.
bool ParseFileType(const std::string &word, FileType &format);

// --jpeg-quality N (1 to 100) and --skip-blank[=PERCENT] (0 to 100). ""
// when the value is good, else the usage message.
std::string ParseJpegQuality(const std::string &value, PageOutputOptions &pages);
std::string ParseBlankThreshold(const std::string &value, PageOutputOptions &pages);

// --pdfa, --ocr LANG and --auto-rotate (name without its dashes). "" when
// the value is good, else the usage message.
std::string ParseArchiveOption(const std::string &name, const std::string &value,
                               PageOutputOptions &pages);

// "PNG", "JPEG", ...
const char *FileTypeName(FileType format);

// This build has the library the format needs.
bool FileTypeAvailable(FileType format);

// The output goes to standard output: "--single -".
bool WritesToStdout(const Options &options);

// isisscan writes the pages from the page callback's bitmap rather than the
// library into its own files: a format other than TIFF, standard output,
// pages that may be skipped as blank, or numbered files that do not start
// at 1.
bool ToolWritesPages(const Options &options);

// After parsing: settles options.pages.fileType (Auto becomes the format of
// the output's extension, TIFF for any other), gives a --batch pattern
// without an extension the format's (BatchPattern), and checks that the output
// options fit the scan mode and this build. "" when they do; else the
// message, with status (OUT) the exit status.
std::string ResolveFileType(Options &options, int &status);

} // namespace isisscan

#endif
