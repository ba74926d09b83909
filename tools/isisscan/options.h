// Command line of isisscan: what the user asked for, parsed without getopt so
// that the same code builds for POSIX and Win32.
#ifndef ISISSCAN_OPTIONS_H
#define ISISSCAN_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace isisscan {

enum class ScanMode { None, Single, Batch, OneFile, NoFiles };

struct TagSetting {
  uint32_t tag;
  int32_t value;     // TAG_VALUE_DEFAULT resets the tag
  std::string given; // as typed, for messages
};

struct Options {
  bool help = false;
  bool version = false;
  bool list = false;
  bool select = false;
  bool show = false;
  bool settingsDialog = false;
  bool quiet = false;
  bool json = false;
  bool hasScanner = false;
  std::string scanner;
  std::vector<TagSetting> sets;
  ScanMode mode = ScanMode::None;
  std::string output; // file or pattern of the scan mode
  bool hasFormat = false;
  int32_t format = 0;     // file format identifier, FILE_FORMAT_AUTO by default
  int32_t maxPages = 0;   // 0: no limit
  bool overwrite = false; // replace the files of an earlier run
  bool append = false;    // add the pages to an existing --one-file file
};

// Fills options from argv. Returns "" on success, else a one-line message
// saying what is wrong with the command line.
std::string ParseOptions(int argc, char **argv, Options &options);

// The help text, usage line first.
const char *UsageText();

// Parses a whole decimal or 0x-prefixed hexadecimal number into [minimum,
// maximum]; false for anything else.
bool ParseInteger(const std::string &text, int64_t minimum, int64_t maximum, int64_t &value);

// Maps a --format word (auto, tiff, lzw, ...) or identifier number to the
// file format identifier; false for an unknown word.
bool ParseFormat(const std::string &text, int32_t &format);

} // namespace isisscan

#endif
