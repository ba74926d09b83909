// The virtual scanner's profile and page generator, for tests and tools: what
// a profile holds, and the exact bytes the scanner delivers for a page, so
// that a test can compare what arrived with what was sent.
#ifndef ISISACQ_DRIVERS_VIRTUAL_VIRTUAL_SCANNER_H
#define ISISACQ_DRIVERS_VIRTUAL_VIRTUAL_SCANNER_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "page_geometry.h"
#include "settings_file.h"

namespace virtual_scanner {

// Name of the built-in scanner (same text as ISIS_BUILTIN_SCANNER_NAME).
inline constexpr char kBuiltinScannerName[] = "Virtual Scanner";
// Sheets in the built-in scanner's feeder.
inline constexpr int32_t kBuiltinSheets = 5;

// Driver statuses the virtual scanner answers with.
inline constexpr int32_t kRefused = -4400;     // tag, value or message refused
inline constexpr int32_t kFeederEmpty = -4401; // a zone with no sheet waiting

// A page's geometry and format, and what its tags read (page_geometry.h).
using driver_common::PageBytes;
using driver_common::PageFormat;
using driver_common::PageTag;
using driver_common::RowBytes;
// Largest page the scanner delivers.
inline constexpr int64_t kMaxPageBytes = int64_t(512) << 20;
// Largest profile file the scanner reads; a larger one is refused unread.
inline constexpr int64_t kMaxProfileBytes = int64_t(1) << 20;

struct Rgb {
  uint8_t red, green, blue;
};
// Colour of the generated sheet for page (from 1) at sheet position (x, y),
// with resolution in dots per inch. Page-number mark: eight cells of size
// max(4, dpi / 8) on row band [cell, 2 cell), cell k at x in
// [cell (1 + 2k), cell (2 + 2k)), black when bit k of the page number is set,
// else white. Then a black grid every max(8, dpi / 2) pixels; then, on every
// fourth grid band (bands with (y / grid) % 4 == 1), eight colour bars
// (white, cyan, magenta, blue, yellow, green, red, black) each one grid
// wide; elsewhere a gradient: red (x + 16 page) & 255, green y & 255,
// blue ((x + y) / 2) & 255.
Rgb SheetPixel(int32_t page, int32_t x, int32_t y, int32_t resolution);
// Grey level (255 white) of a colour: (77 r + 150 g + 29 b) >> 8.
uint8_t Luminance(Rgb colour);

// The delivered bytes of generated page n (from 1) in this format. Rows are
// sheet rows yPosition.. and columns xPosition.. at xResolution.
// One sample: grey with 0 = white (1 bit: set when the grey level is below
// 128; 4 bits: (255 - grey) >> 4; 8 bits: 255 - grey; 16 bits: big-endian
// (255 - grey) * 257). Three samples of 8 bits: red, green, blue, arranged by
// planarConfig: 1 chunky, 2 all red rows then green then blue, 5000 a red,
// green and blue row in turn, any other value chunky. Three samples of 1 bit
// (3 bits a pixel): one nibble per pixel, high nibble first, bit 0 set when
// red is below 128, bit 1 green, bit 2 blue (0 = white). Other combinations
// (any bits from 1 to 16, any samples from 1 to 4): each sample's row packed
// in turn, most significant bit first, whatever planarConfig says; samples
// 0, 1 and 2 are red, green and blue (with one sample: 255 - grey), sample 3
// is 255 - grey, each scaled to the depth: value >> (8 - bits) below 8 bits,
// value * (2^bits - 1) / 255 above.
std::vector<uint8_t> GeneratedPage(const PageFormat &format, int32_t page);
// A generated page as its distinct runs: the page is a sequence of runs of
// runBytes (its rows; for planar configuration 2 each sample's rows), and
// run r holds the bytes of stored run index[r]. Pages repeat most rows, so
// the store is a fraction of the page.
struct PageRuns {
  int64_t runBytes = 0;
  std::vector<uint8_t> store;
  std::vector<int32_t> index;
  int64_t Size() const { return runBytes * static_cast<int64_t>(index.size()); }
  // Copies count bytes of the page from offset on; the range must be inside.
  void CopyOut(int64_t offset, uint8_t *out, int64_t count) const;
};
// The runs of GeneratedPage(format, page), reusing the storage runs holds.
void GenerateRuns(const PageFormat &format, int32_t page, PageRuns *runs);

// How the scanner splits a page into blocks.
struct BlockPlan {
  enum Mode { kWhole, kFixed, kList, kRandom } mode = kWhole;
  std::vector<int32_t> sizes; // kFixed: one size; kList: cycled
  uint64_t seed = 1;          // kRandom: sizes from min to max
  int32_t min = 1;
  int32_t max = 8192;
};
// Walks a plan through one page: each block at most the buffer size and at
// most what is left, at least 1. The plan starts again at every page.
class BlockCursor {
public:
  explicit BlockCursor(const BlockPlan &plan) : plan_(&plan), state_(plan.seed) {}
  int32_t Next(int64_t left, int32_t bufferSize);

private:
  const BlockPlan *plan_;
  uint64_t state_;
  size_t next_ = 0;
};
// Block sizes in order for a page of pageBytes through a buffer of bufferSize.
std::vector<int32_t> BlockSizes(const BlockPlan &plan, int64_t pageBytes, int32_t bufferSize);

// A fault the scanner plays: a message answered with a status (and no
// effect), or a zone that fails, is cut short, never ends, stalls or
// reports compression 0.
struct Fault {
  uint32_t message = 0; // low 16 bits of the message, or a lifecycle message; 0: none
  int32_t tag = -1;     // tag messages only: the tag (-1 any)
  int32_t zone = 0;     // 1 = first zone since load; 0 = any zone (or none)
  bool hasStatus = false;
  int32_t status = 0;
  int64_t cutAfter = -1;        // zone: the page ends after this many bytes
  int64_t failAfter = -1;       // zone: the read after this many bytes answers status
  bool compressionZero = false; // zone: tag 259 reads 0 during the zone
  bool endless = false;         // zone: past its bytes the page sends them again, never ending
  int64_t stallAfter = -1;      // zone: the read after this many bytes waits until cancelled
  int32_t times = -1;           // how often it fires; -1 always
};

struct TagSetting {
  int32_t value = 0;
  int32_t defaultValue = 0;
  bool hasChoices = false;
  std::vector<int32_t> choices; // when hasChoices: MSG_GET_CHOICE_COUNT answers its size
};

struct DialogScript {
  enum Answer { kAccept, kCancel, kStatus } answer = kAccept;
  int32_t status = 0;
  std::vector<std::pair<uint16_t, int32_t>> changes; // tag changes on accept, in order
};

// A compressed page of a TIFF file that a zone cannot send as the file
// stores it, re-encoded when the profile was read: decoded, and encoded
// again with its compression into one strip, chunky, with that
// compression's default options. Those are pages stored in more than one
// strip (strips compressed apart do not decode when joined end to end) and
// pages whose data needs a field the page's tags do not carry (a predictor,
// fill order 2, Group 3 options). The one strip is what a zone sends of the
// page when the scanner sends raw data.
struct OneStripPage {
  size_t file = 0;  // in Profile::tiffFiles
  int32_t page = 0; // in the file, from 0
  PageFormat format;
  std::vector<uint8_t> bytes;
};

struct Profile {
  std::string name = kBuiltinScannerName;
  std::string path; // empty for the built-in scanner
  bool tiffPages = false;
  std::vector<std::string> tiffFiles;  // absolute paths
  std::vector<int32_t> tiffPageCounts; // pages of each file
  std::vector<OneStripPage> oneStripPages;
  bool hasFeeder = true;
  int32_t sheets = kBuiltinSheets;
  std::map<uint16_t, TagSetting> tags; // every tag the scanner has
  int32_t widthStep = 0;               // tag 256 step; 0: none
  // The largest area the scanner takes, in inches: ImageWidth and
  // ImageLength at most this at the current resolution.
  double maxWidthInches = 8.5;
  double maxLengthInches = 14;
  BlockPlan blocks;
  int32_t restoreStatus = 0;
  std::string settingsFile; // file name in the settings folder
  DialogScript dialog;
  std::vector<Fault> faults;
};

// The built-in scanner: five sheets, letter size, 8-bit grey, 200 dpi.
Profile BuiltinProfile();
// Reads a profile file; false with the reason (file, syntax, unknown key,
// value outside its range or choices, impossible geometry, unreadable TIFF).
bool LoadProfile(const std::string &path, Profile *profile, std::string *error);
// The same from JSON text; relative TIFF paths are taken from folder.
bool ParseProfile(const std::string &text, const std::string &folder, Profile *profile,
                  std::string *error);
// The page format of the profile's current tag values.
PageFormat FormatOf(const Profile &profile);
// The settings file name a scanner uses by default (settings_file.h).
using driver_common::SettingsFileName;

// Number of a tag name as profiles may write it ("ImageWidth", "256"), or 0.
uint16_t TagNumber(const std::string &name);

} // namespace virtual_scanner

#endif
