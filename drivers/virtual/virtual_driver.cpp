// One loaded virtual scanner: its tags, feeder, zones, settings file,
// dialog script and faults. An instance belongs to the thread that loaded
// it and holds no shared state.
#include "virtual_driver.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "guarded_message.h"
#include "isis_driver.h"
#include "json_text.h"
#include "settings_file.h"
#include "tag_messages.h"
#include "tiff_pages.h"
#include "virtual_scanner.h"
#include "virtual_tags.h"

namespace virtual_scanner {

using driver_common::ParseJson;
using driver_common::ReadSmallFile;
using driver_common::StoreFile;

namespace {

using nlohmann::json;

struct ActivePage {
  PageFormat format;
  std::vector<uint8_t> bytes; // a page from a TIFF file
  PageRuns runs;              // a generated page
  bool generated = false;
  int64_t delivered = 0;
  int64_t end = -1;       // bytes the page delivers (a cut page delivers fewer); -1 all
  int64_t failAfter = -1; // the read after this many bytes fails
  int32_t failStatus = 0;
  int64_t stallAfter = -1; // the read after this many bytes waits until cancelled
  int32_t stallStatus = DRV_CANCELLED;
  bool endless = false; // past its end the page starts again
  bool compressionZero = false;
  BlockPlan plan;
  std::optional<BlockCursor> cursor;
};

class VirtualDriver {
public:
  VirtualDriver(Profile profile, std::string settingsFolder)
      : profile_(std::move(profile)), settingsFolder_(std::move(settingsFolder)),
        waiting_(profile_.hasFeeder ? profile_.sheets : 0) {
    for (uint16_t tag : kGeometryTags) {
      placed_[tag] = Placed{profile_.tags.at(tag).value, profile_.tags.at(ResolutionOf(tag)).value};
    }
  }

  int32_t Message(uint32_t message, IsisParam wparam, IsisParam lparam);
  const std::string &StoreError() const { return storeError_; }

  // The tag messages (tag_messages.h); unknown tags are refused.
  std::optional<int32_t> TagValue(uint16_t tag) const {
    return FindTag(tag) != nullptr ? std::optional<int32_t>(CurrentValue(tag)) : std::nullopt;
  }
  std::optional<int32_t> TagDefault(uint16_t tag) const {
    if (FindTag(tag) == nullptr) {
      return std::nullopt;
    }
    return tag == 1283 ? FeedStatus() : DefaultValue(tag);
  }
  int32_t SetTagValue(uint16_t tag, int32_t value) {
    return FindTag(tag) != nullptr ? SetTag(tag, value) : kRefused;
  }
  int32_t ResetTag(uint16_t tag) { return FindTag(tag) != nullptr ? SetDefault(tag) : kRefused; }

private:
  std::optional<int32_t> FaultStatus(uint32_t message, IsisParam wparam);
  bool IsTagMessage(uint32_t message) const;
  int32_t CurrentValue(uint16_t tag) const;
  bool Accepts(uint16_t tag, int32_t value) const;
  int32_t SetTag(uint16_t tag, int32_t value);
  int32_t SetResolution(uint16_t tag, int32_t dpi);
  int32_t SetDefault(uint16_t tag);
  int32_t DefaultValue(uint16_t tag) const;
  int32_t MaxPixels(uint16_t tag, int32_t dpi) const;
  int32_t Scaled(uint16_t tag, int32_t pixels, int32_t from, int32_t to) const;
  int32_t GetChoice(uint32_t wparam, int32_t *out) const;
  int32_t BeginZone();
  int32_t ReadZone(uint8_t *buffer, int32_t size);
  void EndZone();
  void DropPage();
  std::string SettingsPath() const;
  int32_t StoreSettings();
  int32_t RestoreSettings();
  int32_t Dialog();
  int32_t FeedStatus() const;
  int32_t CancelRead();
  void WaitForCancel();

  Profile profile_;
  std::string settingsFolder_;
  int32_t waiting_; // sheets in the feeder
  int32_t fed_ = 0; // sheets scanned since load
  int32_t zone_ = 0;
  std::optional<ActivePage> page_;
  PageRuns spare_; // the last generated page's storage, for the next one
  std::vector<int32_t> fired_ = std::vector<int32_t>(profile_.faults.size(), 0);
  std::string storeError_; // why the last MSG_STORE_SETTINGS failed; empty after a success
  // A stalled read waits for the toolkit's cancel, which comes from another
  // thread: the only state two threads share.
  std::mutex cancelLock_;
  std::condition_variable cancelWake_;
  bool cancelled_ = false;

  // The geometry tags and the resolution tag of their axis. The scanner keeps
  // each one's pixels at the resolution they were set at, so that a new
  // resolution scans the same area of the sheet in more or fewer pixels.
  static constexpr uint16_t kGeometryTags[] = {256, 257, 286, 287};
  static uint16_t ResolutionOf(uint16_t tag) {
    return tag == 256 || tag == 286 ? 282 : tag == 257 || tag == 287 ? 283 : 0;
  }
  struct Placed {
    int32_t pixels;
    int32_t dpi;
  };
  std::map<uint16_t, Placed> placed_;
};

// The largest width (256) or length (257) in pixels at dpi: the part of the
// largest area that whole pixels cover, a width in whole steps.
int32_t VirtualDriver::MaxPixels(uint16_t tag, int32_t dpi) const {
  const double inches = tag == 256 ? profile_.maxWidthInches : profile_.maxLengthInches;
  int32_t pixels = static_cast<int32_t>(std::min(1e9, std::floor(inches * dpi + 1e-6)));
  if (tag == 256 && profile_.widthStep > 0) {
    pixels = pixels / profile_.widthStep * profile_.widthStep;
  }
  return pixels;
}

// A geometry tag's pixels at resolution from, at resolution to: rounded to
// the nearest pixel (a width to the nearest step), kept within the largest
// area.
int32_t VirtualDriver::Scaled(uint16_t tag, int32_t pixels, int32_t from, int32_t to) const {
  if (from == to || from <= 0) {
    return pixels;
  }
  const double exact = static_cast<double>(pixels) * to / from;
  int64_t scaled = std::llround(std::min(exact, 1e9));
  if (tag == 256 && profile_.widthStep > 0) {
    scaled = std::max<int64_t>(profile_.widthStep,
                               std::llround(exact / profile_.widthStep) * profile_.widthStep);
  }
  if (tag == 256 || tag == 257) {
    scaled = std::clamp<int64_t>(scaled, 1, MaxPixels(tag, to));
  }
  return static_cast<int32_t>(scaled);
}

// A geometry tag's default at the current resolution: the default area.
int32_t VirtualDriver::DefaultValue(uint16_t tag) const {
  const TagSetting &setting = profile_.tags.at(tag);
  const uint16_t resolution = ResolutionOf(tag);
  if (resolution == 0) {
    return setting.defaultValue;
  }
  return Scaled(tag, setting.defaultValue, profile_.tags.at(resolution).defaultValue,
                profile_.tags.at(resolution).value);
}

bool VirtualDriver::IsTagMessage(uint32_t message) const {
  switch (message) {
  case MSG_GET_TAG:
  case MSG_GET_TAG_RATIONAL:
  case MSG_SET_TAG:
  case MSG_SET_TAG_RATIONAL:
  case MSG_GET_TAG_DEFAULT:
  case MSG_GET_TAG_DEFAULT_RATIONAL:
  case MSG_SET_TAG_DEFAULT:
  case MSG_GET_CHOICE_COUNT:
  case MSG_GET_CHOICE:
    return true;
  default:
    return false;
  }
}

// The status of the first fault that takes this message, counted as fired.
std::optional<int32_t> VirtualDriver::FaultStatus(uint32_t message, IsisParam wparam) {
  // A zone's own begin message is checked before the zone is counted.
  const int32_t zone = message == ISIS_DRIVER_ZONE_BEGIN ? zone_ + 1 : zone_;
  // The first match wins and only that one is counted. With two faults for one message, the first
  // limited to one time, the first call gets the first status and the second call moves on to the
  // second fault.
  for (size_t i = 0; i < profile_.faults.size(); ++i) {
    const Fault &fault = profile_.faults[i];
    if (fault.message != message || (fault.zone != 0 && fault.zone != zone)) {
      continue;
    }
    // The low half of wparam is a tag only in tag messages. For a zone read it is part of the
    // buffer's address, which could match a tag by chance.
    if (fault.tag >= 0 && (!IsTagMessage(message) || (wparam & 0xFFFFu) != uint32_t(fault.tag))) {
      continue;
    }
    // A negative times means the fault never wears out.
    if (fault.times >= 0 && fired_[i] >= fault.times) {
      continue;
    }
    ++fired_[i];
    return fault.status;
  }
  return std::nullopt;
}

// An active page answers for its own format first, so a tag set during a zone does not change what
// is reported about the page being read. The tag must be one the profile holds, as at() throws
// otherwise; Message checks it with FindTag before calling.
int32_t VirtualDriver::CurrentValue(uint16_t tag) const {
  if (page_) {
    if (tag == 259 && page_->compressionZero) {
      return 0;
    }
    if (std::optional<int32_t> value = PageTag(page_->format, tag)) {
      return *value;
    }
  }
  if (tag == 1283) {
    return FeedStatus();
  }
  return profile_.tags.at(tag).value;
}

// Tag 1283 and the answer of MSG_NEXT_PAGE: the profile's bits, bit 16 with
// a feeder, bit 1 while a sheet waits.
int32_t VirtualDriver::FeedStatus() const {
  // Both feeder bits are cleared before they are worked out again, so the profile's stored value
  // cannot announce a feeder or a waiting sheet that the instance does not have.
  uint32_t status = static_cast<uint32_t>(profile_.tags.at(1283).value) &
                    ~(ISIS_FEED_HAS_FEEDER | ISIS_FEED_PAGE_READY);
  if (profile_.hasFeeder) {
    status |= ISIS_FEED_HAS_FEEDER;
    if (waiting_ > 0) {
      status |= ISIS_FEED_PAGE_READY;
    }
  }
  return static_cast<int32_t>(status);
}

bool VirtualDriver::Accepts(uint16_t tag, int32_t value) const {
  const TagInfo *info = FindTag(tag);
  if (info == nullptr || info->readOnly || value < info->min || value > info->max) {
    return false;
  }
  const TagSetting &setting = profile_.tags.at(tag);
  if (setting.hasChoices &&
      std::find(setting.choices.begin(), setting.choices.end(), value) == setting.choices.end()) {
    return false;
  }
  if (tag == 256 && profile_.widthStep > 0 && value % profile_.widthStep != 0) {
    return false;
  }
  if ((tag == 256 || tag == 257) &&
      value > MaxPixels(tag, profile_.tags.at(ResolutionOf(tag)).value)) {
    return false; // beyond the largest area
  }
  return true;
}

int32_t VirtualDriver::SetTag(uint16_t tag, int32_t value) {
  if (!Accepts(tag, value)) {
    return kRefused;
  }
  if (tag == 282 || tag == 283) {
    return SetResolution(tag, value);
  }
  TagSetting &setting = profile_.tags.at(tag);
  const int32_t before = setting.value;
  setting.value = value;
  if (PageBytes(FormatOf(profile_)) > kMaxPageBytes) {
    setting.value = before; // no page that large
    return kRefused;
  }
  if (ResolutionOf(tag) != 0) {
    placed_[tag] = Placed{value, profile_.tags.at(ResolutionOf(tag)).value};
  }
  return 0;
}

// A resolution, and the geometry of its axis in pixels at it; refused, with
// nothing changed, when the page would be too large.
int32_t VirtualDriver::SetResolution(uint16_t tag, int32_t dpi) {
  const std::map<uint16_t, TagSetting> before = profile_.tags;
  profile_.tags.at(tag).value = dpi;
  for (uint16_t geometry : kGeometryTags) {
    if (ResolutionOf(geometry) == tag) {
      const Placed &placed = placed_.at(geometry);
      const int32_t pixels = Scaled(geometry, placed.pixels, placed.dpi, dpi);
      const TagInfo *info = FindTag(geometry);
      if (pixels < info->min || pixels > info->max) {
        profile_.tags = before;
        return kRefused;
      }
      profile_.tags.at(geometry).value = pixels;
    }
  }
  if (PageBytes(FormatOf(profile_)) > kMaxPageBytes) {
    profile_.tags = before;
    return kRefused;
  }
  return 0;
}

int32_t VirtualDriver::SetDefault(uint16_t tag) {
  const TagInfo *info = FindTag(tag);
  if (info == nullptr || info->readOnly) {
    return kRefused;
  }
  TagSetting &setting = profile_.tags.at(tag);
  if (tag == 282 || tag == 283) {
    return SetResolution(tag, setting.defaultValue);
  }
  if (ResolutionOf(tag) != 0) {
    const int32_t dpi = profile_.tags.at(ResolutionOf(tag)).defaultValue;
    placed_[tag] = Placed{setting.defaultValue, dpi};
    setting.value = DefaultValue(tag);
    return 0;
  }
  setting.value = setting.defaultValue;
  return 0;
}

int32_t VirtualDriver::GetChoice(uint32_t wparam, int32_t *out) const {
  const uint16_t tag = static_cast<uint16_t>(wparam & 0xFFFFu);
  const uint32_t index = wparam >> 16;
  if (index == ISIS_CHOICE_STEP && tag == 256) {
    if (profile_.widthStep <= 0) {
      return kRefused;
    }
    *out = profile_.widthStep;
    return 0;
  }
  if ((index == ISIS_CHOICE_MINIMUM || index == ISIS_CHOICE_MAXIMUM) &&
      (tag == 256 || tag == 257)) {
    const int32_t smallest = tag == 256 && profile_.widthStep > 0 ? profile_.widthStep : 1;
    *out = index == ISIS_CHOICE_MINIMUM ? smallest
                                        : MaxPixels(tag, profile_.tags.at(ResolutionOf(tag)).value);
    return 0;
  }
  const TagSetting &setting = profile_.tags.at(tag);
  if (!setting.hasChoices || index >= setting.choices.size()) {
    return kRefused;
  }
  *out = setting.choices[index];
  return 0;
}

int32_t VirtualDriver::BeginZone() {
  ++zone_;
  DropPage();
  ActivePage page;
  for (size_t i = 0; i < profile_.faults.size(); ++i) {
    const Fault &fault = profile_.faults[i];
    if (fault.message != 0 || (fault.zone != 0 && fault.zone != zone_) ||
        (fault.times >= 0 && fired_[i] >= fault.times)) {
      continue;
    }
    ++fired_[i];
    if (fault.cutAfter < 0 && fault.failAfter < 0 && !fault.compressionZero && !fault.endless &&
        fault.stallAfter < 0) {
      return fault.status; // the zone fails as it begins
    }
    if (fault.cutAfter >= 0) {
      page.end = fault.cutAfter;
    }
    if (fault.failAfter >= 0) {
      page.failAfter = fault.failAfter;
      page.failStatus = fault.status;
    }
    if (fault.stallAfter >= 0) {
      page.stallAfter = fault.stallAfter;
      page.stallStatus = fault.hasStatus ? fault.status : DRV_CANCELLED;
    }
    page.compressionZero = page.compressionZero || fault.compressionZero;
    page.endless = page.endless || fault.endless;
  }
  {
    std::lock_guard<std::mutex> lock(cancelLock_);
    cancelled_ = false; // a cancel meant for an earlier zone's read
  }
  if (profile_.hasFeeder && waiting_ <= 0) {
    return kFeederEmpty;
  }
  const int32_t sheet = profile_.hasFeeder ? fed_ : 0; // from 0
  if (profile_.tiffPages) {
    // The files' pages in order, cycled when the feeder holds more sheets.
    const std::vector<int32_t> &counts = profile_.tiffPageCounts;
    int32_t total = 0;
    for (int32_t count : counts) {
      total += count;
    }
    int32_t index = total > 0 ? sheet % total : 0;
    size_t file = 0;
    while (file < counts.size() && index >= counts[file]) {
      index -= counts[file++];
    }
    if (file == counts.size()) {
      return kRefused;
    }
    const bool raw = profile_.tags.at(259).value != 1;
    const auto encoded = std::find_if(
        profile_.oneStripPages.begin(), profile_.oneStripPages.end(),
        [file, index](const OneStripPage &p) { return p.file == file && p.page == index; });
    if (raw && encoded != profile_.oneStripPages.end()) {
      page.format = encoded->format;
      page.bytes = encoded->bytes;
    } else {
      TiffPage tiff;
      std::string error;
      if (!ReadTiffPage(profile_.tiffFiles[file], index, raw, &tiff, &error)) {
        return kRefused;
      }
      page.format = tiff.format;
      page.bytes = std::move(tiff.bytes);
    }
  } else {
    page.format = FormatOf(profile_);
    page.runs = std::move(spare_);
    GenerateRuns(page.format, sheet + 1, &page.runs);
    page.generated = true;
  }
  const int64_t size = page.generated ? page.runs.Size() : static_cast<int64_t>(page.bytes.size());
  page.end = page.end >= 0 ? std::min(page.end, size) : size;
  page.plan = profile_.blocks;
  page_ = std::move(page);
  page_->cursor.emplace(page_->plan);
  return 0;
}

// Ends the active page; its storage is kept for the next generated page.
void VirtualDriver::DropPage() {
  if (page_) {
    // Has to come before the reset, which would free the storage. The feeder is not touched here;
    // that is left to EndZone.
    spare_ = std::move(page_->runs);
    page_.reset();
  }
}

int32_t VirtualDriver::ReadZone(uint8_t *buffer, int32_t size) {
  if (!page_ || buffer == nullptr || size <= 0) {
    return kRefused;
  }
  ActivePage &page = *page_;
  if (page.failAfter >= 0 && page.delivered >= page.failAfter) {
    page.failAfter = -1;
    return page.failStatus;
  }
  if (page.stallAfter >= 0 && page.delivered >= page.stallAfter) {
    page.stallAfter = -1;
    WaitForCancel();
    return page.stallStatus;
  }
  // An endless page sends its bytes again and again.
  const int64_t at = page.endless && page.end > 0 ? page.delivered % page.end : page.delivered;
  int64_t left = page.end - at;
  if (page.failAfter >= 0) {
    left = std::min(left, page.failAfter - page.delivered);
  }
  if (page.stallAfter >= 0) {
    left = std::min(left, page.stallAfter - page.delivered);
  }
  if (left <= 0) {
    return 0;
  }
  const int32_t block = page.cursor->Next(left, size);
  if (page.generated) {
    page.runs.CopyOut(at, buffer, block);
  } else {
    std::memcpy(buffer, page.bytes.data() + at, static_cast<size_t>(block));
  }
  page.delivered += block;
  return block;
}

// ISIS_DRIVER_ZONE_CANCEL, from the toolkit's watch thread.
int32_t VirtualDriver::CancelRead() {
  std::lock_guard<std::mutex> lock(cancelLock_);
  cancelled_ = true;
  cancelWake_.notify_all();
  return 0;
}

void VirtualDriver::WaitForCancel() {
  std::unique_lock<std::mutex> lock(cancelLock_);
  cancelWake_.wait(lock, [this] { return cancelled_; });
  cancelled_ = false;
}

// The sheet is used up even when the page was not read to its end. A second end message finds no
// page and takes no further sheet.
void VirtualDriver::EndZone() {
  if (!page_) {
    return;
  }
  DropPage();
  // waiting_ can already be 0 here when MSG_CANCEL_PAGES emptied the feeder during the zone; it
  // must not go negative.
  if (profile_.hasFeeder && waiting_ > 0) {
    --waiting_;
    ++fed_;
  }
}

std::string VirtualDriver::SettingsPath() const {
  return (std::filesystem::path(settingsFolder_) / profile_.settingsFile).string();
}

int32_t VirtualDriver::StoreSettings() {
  // Cleared before anything can return, so a reason from an earlier failure does not outlive a
  // success.
  storeError_.clear();
  if (settingsFolder_.empty()) {
    return 0;
  }
  json tags = json::object();
  for (const auto &[number, setting] : profile_.tags) {
    // Read-only tags are left out, as SetTag would refuse them on restore.
    if (!FindTag(number)->readOnly) {
      tags[std::to_string(number)] = setting.value;
    }
  }
  // The name is for people reading the file; bytes that are not UTF-8 are
  // replaced there, and the file is found by its own name, not by this.
  const json settings = {{"scanner", profile_.name}, {"tags", tags}};
  // The library's default handler would throw on such bytes instead of replacing them.
  const std::string text = settings.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  std::string reason;
  if (!StoreFile(settingsFolder_, profile_.settingsFile, text, &reason)) {
    storeError_ = "cannot store the settings in " + SettingsPath() + ": " + reason;
    return kRefused;
  }
  return 0;
}

int32_t VirtualDriver::RestoreSettings() {
  if (profile_.restoreStatus != 0) {
    return profile_.restoreStatus;
  }
  if (settingsFolder_.empty()) {
    return 0;
  }
  const std::string path = SettingsPath();
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return 0; // nothing stored: the defaults stay
  }
  std::string text;
  std::string problem;
  json settings;
  if (!ReadSmallFile(path, kMaxProfileBytes, &text, &problem) ||
      !ParseJson(text, &settings, &problem) || !settings.is_object() ||
      !settings.contains("tags") || !settings["tags"].is_object()) {
    return kRefused;
  }
  // Values the scanner no longer accepts are skipped. The resolutions come
  // first: the stored geometry is in pixels at them.
  for (const bool resolutions : {true, false}) {
    for (const auto &[key, value] : settings["tags"].items()) {
      const uint16_t tag = TagNumber(key);
      if (tag != 0 && (tag == 282 || tag == 283) == resolutions && value.is_number_integer()) {
        const int64_t number = value.get<int64_t>();
        if (number >= INT32_MIN && number <= INT32_MAX) {
          SetTag(tag, static_cast<int32_t>(number));
        }
      }
    }
  }
  return 0;
}

// Plays the scripted answer without showing anything. Only an accepted dialog applies its changes,
// in the script's order; a change that SetTag refuses is dropped and the dialog still returns 0.
int32_t VirtualDriver::Dialog() {
  const DialogScript &dialog = profile_.dialog;
  switch (dialog.answer) {
  case DialogScript::kCancel:
    return DRV_CANCELLED;
  case DialogScript::kStatus:
    return dialog.status;
  case DialogScript::kAccept:
    break;
  }
  for (const auto &[tag, value] : dialog.changes) {
    SetTag(tag, value);
  }
  return 0;
}

int32_t VirtualDriver::Message(uint32_t message, IsisParam wparam, IsisParam lparam) {
  const uint32_t number = message & 0xFFFFu;
  if (number == ISIS_DRIVER_ZONE_CANCEL) {
    return CancelRead(); // the one message that comes from another thread
  }
  if (!profile_.faults.empty()) {
    if (std::optional<int32_t> status = FaultStatus(number, wparam)) {
      if (number == MSG_STORE_SETTINGS) {
        storeError_ = "a fault of the profile answered " + std::to_string(*status);
      }
      return *status;
    }
  }
  if (std::optional<int32_t> answer =
          driver_common::AnswerTagMessage(*this, number, wparam, lparam, kRefused)) {
    return *answer;
  }
  const uint16_t tag = static_cast<uint16_t>(wparam & 0xFFFFu);
  auto *out = reinterpret_cast<int32_t *>(lparam);
  const bool known = FindTag(tag) != nullptr;
  switch (number) {
  case ISIS_DRIVER_OPEN:
  case ISIS_DRIVER_INIT:
  case ISIS_DRIVER_CLOSE:
  case MSG_ATTACH_ELEMENT:
  case MSG_DECLARE_TAG:
    return 0;
  case ISIS_DRIVER_ZONE_BEGIN:
    return BeginZone();
  case ISIS_DRIVER_ZONE_READ:
    return ReadZone(reinterpret_cast<uint8_t *>(wparam), static_cast<int32_t>(lparam));
  case ISIS_DRIVER_ZONE_END:
    EndZone();
    return 0;
  case MSG_GET_CHOICE_COUNT: {
    if (!known || lparam == 0 || !profile_.tags.at(tag).hasChoices) {
      return kRefused;
    }
    const uint16_t count = static_cast<uint16_t>(profile_.tags.at(tag).choices.size());
    std::memcpy(reinterpret_cast<void *>(lparam), &count, sizeof(count));
    return 0;
  }
  case MSG_GET_CHOICE:
    if (!known || out == nullptr) {
      return kRefused;
    }
    return GetChoice(static_cast<uint32_t>(wparam), out);
  case MSG_STORE_SETTINGS:
    return StoreSettings();
  case MSG_RESTORE_SETTINGS:
    return RestoreSettings();
  case MSG_SETTINGS_DIALOG:
    return Dialog();
  case MSG_NEXT_PAGE:
    if (out == nullptr) {
      return kRefused;
    }
    out[0] = FeedStatus();
    return 0;
  case MSG_CANCEL_PAGES: {
    const int32_t dropped = profile_.hasFeeder ? waiting_ : 0;
    waiting_ = 0;
    return dropped;
  }
  default:
    return kRefused;
  }
}

} // namespace

// Each failed step falls through to the stem, so a profile is listed even when its content is
// unusable.
std::string ReadProfileName(const std::string &path) {
  std::string text;
  std::string error;
  json root;
  if (ReadSmallFile(path, kMaxProfileBytes, &text, &error) && ParseJson(text, &root, &error) &&
      root.is_object() && root.contains("name") && root["name"].is_string()) {
    const std::string &name = root["name"].get_ref<const std::string &>();
    // A name that fails to load keeps its place under the file's stem, where
    // loading it says why.
    if (!name.empty() && name.size() <= 255 && name.find('\0') == std::string::npos) {
      return name;
    }
  }
  return std::filesystem::path(path).stem().string();
}

// The caller owns the instance and releases it with DestroyDriver. Standard exceptions while
// reading or building become a null result with their text in *error.
void *CreateDriver(const DriverPlaces &places, std::string *error) {
  try {
    Profile profile;
    if (places.profilePath.empty()) {
      profile = BuiltinProfile();
    } else if (!LoadProfile(places.profilePath, &profile, error)) {
      return nullptr;
    }
    return new VirtualDriver(std::move(profile), places.settingsFolder);
  } catch (const std::exception &failure) {
    *error = failure.what();
    return nullptr;
  }
}

// Exceptions are not caught here and reach the caller.
void *CreateDriver(Profile profile, const std::string &settingsFolder) {
  return new VirtualDriver(std::move(profile), settingsFolder);
}

// The pointer must come from CreateDriver, since the cast is unchecked; null is allowed and does
// nothing.
void DestroyDriver(void *driver) { delete static_cast<VirtualDriver *>(driver); }

std::string StoreError(const void *driver) {
  return driver != nullptr ? static_cast<const VirtualDriver *>(driver)->StoreError()
                           : std::string();
}

int32_t ISIS_CALL DriverProc(void *driver, uint32_t message, IsisParam wparam, IsisParam lparam) {
  return driver_common::GuardedMessage<VirtualDriver>(driver, message, wparam, lparam, kRefused);
}

} // namespace virtual_scanner
