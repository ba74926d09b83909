// Command line of isisscan: what the user asked for, parsed without getopt so
// that the same code builds for POSIX and Win32.
#ifndef ISISSCAN_OPTIONS_H
#define ISISSCAN_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace isisscan {

enum class ScanMode { None, Single, Batch, OneFile, NoFiles };

// What files isisscan writes itself, beside the library's TIFF files.
enum class FileType { Auto, Tiff, Png, Jpeg, Pdf, Pnm, Text, Hocr };

struct PageOutputOptions {
  FileType fileType = FileType::Auto; // Auto: from the file's extension
  int32_t jpegQuality = 90;           // 1 to 100, also a PDF's JPEG images
  bool pdfLossless = false;           // a PDF's grey and colour pages Flate, not JPEG
  bool pdfArchival = false;           // --pdfa: archival PDF files
  std::string ocr;                    // --ocr's languages ("eng+deu"); "" for none
  bool autoRotate = false;            // pages turned upright before they are written
  bool skipBlank = false;
  double blankThreshold = 0.5; // percent of ink below which a page is blank
  int progress = -1;           // 1 on, 0 off, -1 when stderr is a terminal
};

struct TagSetting {
  uint32_t tag;
  int32_t value;     // TAG_VALUE_DEFAULT resets the tag
  std::string given; // as typed, for messages
};

// The shortcuts over the tags (--resolution, --mode, --source, --page-size,
// -x, -y). They become tag settings once the driver is loaded, since a size
// in millimetres needs the resolution. 0 means not given.
// A device's own option (a SANE device's brightness), by name: set as text
// once the driver is loaded. --set NAME=VALUE keeps it; --NAME VALUE after
// the scanner lasts for the run, as scanimage's do.
struct DeviceSetting {
  std::string name;
  std::string value;
  bool keep;
  std::string given;   // as typed, for messages
  std::string unknown; // --NAME VALUE: the message when the device has no NAME either
};

struct Shortcuts {
  int32_t resolution = 0;      // dpi, both directions
  int32_t samplesPerPixel = 0; // --mode: 1x1, 1x8 or 3x8
  int32_t bitsPerSample = 0;
  int32_t feeder = -1; // --source: 0 flatbed, 1 adf; -1 not given
  double widthMm = 0;  // --page-size, then -x
  double heightMm = 0; // --page-size, then -y
  int32_t depth = 0;   // --depth: BitsPerSample, after --mode's
  double leftMm = -1;  // -l: the area's left edge; -1 not given
  double topMm = -1;   // -t: its top edge
  bool any() const {
    return resolution != 0 || samplesPerPixel != 0 || feeder >= 0 || widthMm > 0 || heightMm > 0 ||
           depth != 0 || leftMm >= 0 || topMm >= 0;
  }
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
  std::vector<DeviceSetting> deviceSets;
  Shortcuts shortcuts;
  bool reset = false;        // every tag back to the driver's default, stored
  bool saveSettings = false; // keep the shortcuts' tags after the run
  ScanMode mode = ScanMode::None;
  std::string output; // file or pattern of the scan mode
  bool hasFormat = false;
  int32_t format = 0;         // file format identifier, FILE_FORMAT_AUTO by default
  int32_t maxPages = 0;       // 0: no limit
  bool overwrite = false;     // replace the files of an earlier run
  bool append = false;        // add the pages to an existing --one-file file
  int32_t batchStart = 1;     // number of the first numbered file (--batch-start)
  int32_t batchIncrement = 1; // --batch-increment, 2 with --batch-double
  bool dontScan = false;      // -n: set the options, scan nothing
  bool batchPrompt = false;   // --batch-prompt: a sheet at a time, after Enter
  bool force = false;         // write a format into a name whose extension says another
  PageOutputOptions pages;    // file format, blank pages, progress line
};

// Fills options from argv. Returns "" on success, else a one-line message
// saying what is wrong with the command line.
std::string ParseOptions(int argc, char **argv, Options &options);

// With a usage error: whether the command line asked for JSON (--json or
// -j anywhere before an argument that stops the parse).
bool WantsJson(int argc, char **argv);

// The help text, usage line first, from the option table.
std::string UsageText();

// The text with its ASCII letters in lower case.
std::string Lower(std::string text);

// Parses a whole decimal or 0x-prefixed hexadecimal number into [minimum,
// maximum]; false for anything else.
bool ParseInteger(const std::string &text, int64_t minimum, int64_t maximum, int64_t &value);

// Maps a --format word (auto, tiff, lzw, ...) or identifier number to the
// file format identifier; false for an unknown word.
bool ParseFormat(const std::string &text, int32_t &format);

} // namespace isisscan

#endif
