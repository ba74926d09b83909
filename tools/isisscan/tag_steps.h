// The tag steps of a run with a loaded driver: --reset, then --set and the
// shortcuts all or nothing, --show, and after the scan the shortcuts' tags
// put back.
#ifndef ISISSCAN_TAG_STEPS_H
#define ISISSCAN_TAG_STEPS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "options.h"
#include "report.h"

namespace isisscan {

// The library's accessor pair that fits the tag (tag_table.h).
int32_t GetTag(uint32_t tag, int32_t &value);
int32_t SetTag(uint32_t tag, int32_t value);

// "XResolution (282)", or "1283" for a tag known by number only.
std::string TagLabel(uint32_t tag);

// The tag settings of the shortcuts, once the resolution the sizes need is
// known: the one given, else the scanner's XResolution.
std::vector<TagSetting> ShortcutSettings(const Shortcuts &shortcuts, int32_t xResolution,
                                         int32_t feedStatus);

// The bits per pixel the library scans: 1, 3, 4, 8 and 24.
bool LibraryScansDepth(int64_t bitsPerPixel);

class TagSteps {
public:
  explicit TagSteps(const Report &report) : report_(report) {}

  // --reset: every tag of the table to the driver's default.
  int Reset();
  // --set, then the shortcuts: every value is set, or none is and the tags
  // set before the refusal are put back. A layout the library cannot scan
  // is refused before anything is set. Returns an exit status; a failure
  // is reported.
  int Apply(const Options &options);
  // After the scan: the shortcuts' tags go back to their earlier values,
  // unless --save-settings.
  void Finish(const Options &options);
  // --show and -A: every readable tag with its value, default and what it
  // accepts, then the device's own options.
  int Show();

private:
  struct Earlier {
    uint32_t tag;
    int32_t value; // TAG_VALUE_DEFAULT when the tag's value cannot be read
  };
  struct EarlierText {
    uint32_t tag;
    std::string value;
  };
  int ApplyAll(const std::vector<TagSetting> &sets, const char *kind, std::vector<Earlier> &done);
  // Each tag's value before the run sets any (TAG_VALUE_DEFAULT when it
  // cannot be read): a new resolution changes the geometry's pixels, which
  // go back as they were before it.
  void ReadEarlier(const std::vector<TagSetting> &sets);
  int ApplyDevice(const Options &options);
  void ShowDeviceOptions() const;
  int Refused(const TagSetting &setting, int32_t result);
  void PutBack(std::vector<Earlier> &done);
  void ShowLargestArea() const;

  const Report &report_;
  std::vector<Earlier> sets_;       // --set, kept
  std::vector<Earlier> shortcuts_;  // put back by Finish
  std::vector<EarlierText> device_; // --NAME VALUE, put back by Finish
  std::map<uint32_t, int32_t> earlier_;
};

} // namespace isisscan

#endif
