// A SANE device behind the tags of our drivers. Options are described
// before each set (an inactive option refuses); tag values are read from
// the options, so a value the backend rounds reads back as it stored it.
#include "sane_driver.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "guarded_message.h"
#include "isis_driver.h"
#include "json_text.h"
#include "page_geometry.h"
#include "sane_options.h"
#include "sane_page.h"
#include "sane_status.h"
#include "settings_file.h"
#include "tag_messages.h"

namespace sane_bridge {

namespace {

using nlohmann::json;

constexpr double kMmPerInch = 25.4;
// At most this many resolutions are offered as choices of a range.
constexpr size_t kMaxChoices = 4096;

enum class ModeKind { kLineart, kGrey, kColour };

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

ModeKind KindOf(const std::string &mode) {
  const std::string lower = Lower(mode);
  for (const char *colour : {"color", "colour", "rgb"}) {
    if (lower.find(colour) != std::string::npos) {
      return ModeKind::kColour;
    }
  }
  for (const char *lineart : {"lineart", "binary", "halftone", "thresh"}) {
    if (lower.find(lineart) != std::string::npos) {
      return ModeKind::kLineart;
    }
  }
  return ModeKind::kGrey;
}

bool IsFeederSource(const std::string &source) {
  const std::string lower = Lower(source);
  return lower.find("feeder") != std::string::npos || lower.find("adf") != std::string::npos ||
         lower.find("duplex") != std::string::npos;
}

// The ISIS tags with no SANE option behind them: kept as set, default 0.
constexpr uint16_t kPlainTags[] = {275, 1281, 1282, 1284, 1293, 1295, 1300, 1404};

bool IsPlainTag(uint16_t tag) {
  return std::find(std::begin(kPlainTags), std::end(kPlainTags), tag) != std::end(kPlainTags);
}

// The tags the bridge answers, in the order their defaults are taken.
constexpr uint16_t kTags[] = {256, 257, 258,  259,  262,  277,  282,  283,  284,  286,
                              287, 275, 1281, 1282, 1283, 1284, 1293, 1295, 1300, 1404};

bool Known(uint16_t tag) {
  return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

class SaneDriver {
public:
  SaneDriver(std::string scannerName, SANE_Handle handle, std::string settingsFolder)
      : name_(std::move(scannerName)), handle_(handle), options_(handle),
        settingsFolder_(std::move(settingsFolder)) {
    for (uint16_t tag : kTags) {
      if (std::optional<int32_t> value = Tag(tag)) {
        defaults_[tag] = *value;
      }
    }
    for (const char *option :
         {"mode", "depth", "resolution", "source", "tl-x", "tl-y", "br-x", "br-y"}) {
      if (std::optional<json> value = OptionValue(option)) {
        openValues_[option] = *value;
      }
    }
  }
  ~SaneDriver() {
    Cancel();
    sane_close(handle_);
  }
  SaneDriver(const SaneDriver &) = delete;
  SaneDriver &operator=(const SaneDriver &) = delete;

  int32_t Message(uint32_t message, IsisParam wparam, IsisParam lparam);
  const std::string &StoreError() const { return storeError_; }

  // The tag messages (tag_messages.h).
  std::optional<int32_t> TagValue(uint16_t tag) const {
    return Known(tag) ? Tag(tag) : std::nullopt;
  }
  std::optional<int32_t> TagDefault(uint16_t tag) const {
    auto found = defaults_.find(tag);
    if (found == defaults_.end()) {
      return std::nullopt;
    }
    // Tag 1283's default is the source at open: the feeder bit alone.
    return tag == 1283 ? int32_t(uint32_t(found->second) & ISIS_FEED_HAS_FEEDER) : found->second;
  }
  int32_t SetTagValue(uint16_t tag, int32_t value) {
    return Known(tag) ? SetTag(tag, value) : kRefused;
  }
  int32_t ResetTag(uint16_t tag) { return SetDefault(tag); }

private:
  // Tags
  std::optional<int32_t> Tag(uint16_t tag) const;
  int32_t SetTag(uint16_t tag, int32_t value);
  int32_t SetDefault(uint16_t tag);
  std::optional<std::vector<int32_t>> Choices(uint16_t tag) const;
  int32_t WidthStep() const;
  // Options behind the tags
  ModeKind Mode() const;
  std::optional<std::string> ModeOf(ModeKind kind) const;
  int32_t Samples() const { return Mode() == ModeKind::kColour ? 3 : 1; }
  int32_t Bits() const;
  double Dpi() const;
  bool AreaInPixels() const;
  double ToPixels(double value) const;
  double FromPixels(double pixels) const;
  int32_t MaxExtent(const char *low, const char *high) const;
  std::optional<int32_t> RangeEnd(uint16_t tag, bool maximum) const;
  int32_t SetOption(const std::string &name, double value);
  int32_t SetOption(const std::string &name, const std::string &value);
  int32_t SetResolution(int32_t dpi);
  int32_t SetExtent(const char *low, const char *high, int32_t pixels);
  int32_t SetOffset(const char *low, const char *high, int32_t pixels);
  int32_t SetSource(bool feeder);
  std::optional<json> OptionValue(const std::string &name) const;
  int32_t SetOptionValue(const std::string &name, const json &value);
  // Feeder and pages
  bool FeederSelected() const;
  int32_t FeedStatus() const;
  int32_t NextPage(int32_t *out);
  int32_t CancelPages();
  void Cancel();
  SANE_Status StartFrame();
  int32_t BeginZone();
  void EndZone(int32_t status);
  // Settings
  std::string SettingsPath() const;
  int32_t Store();
  int32_t Restore();

  std::string name_;
  SANE_Handle handle_;
  SaneOptions options_;
  std::string settingsFolder_;
  std::string storeError_; // why the last MSG_STORE_SETTINGS failed; empty after a success
  std::map<uint16_t, int32_t> defaults_;
  std::map<std::string, json> openValues_;
  std::map<uint16_t, int32_t> plain_;
  bool started_ = false;      // a frame was started for the next zone (a sheet waits)
  bool session_ = false;      // sane_start since the last sane_cancel
  bool readerMayRun_ = false; // the last sane_start worked: a backend thread may be reading
  // The tags as they were when the session started: a backend may refuse
  // to read its options while it scans.
  std::map<uint16_t, int32_t> frozen_;
  bool frozenFeeder_ = false;
  std::optional<SanePage> page_;
};

// ---- Options behind the tags ------------------------------------------------

ModeKind SaneDriver::Mode() const {
  const std::optional<std::string> mode = options_.Text("mode");
  return mode ? KindOf(*mode) : ModeKind::kGrey;
}

std::optional<std::string> SaneDriver::ModeOf(ModeKind kind) const {
  for (const std::string &mode : options_.TextChoices("mode")) {
    if (KindOf(mode) == kind) {
      return mode;
    }
  }
  return std::nullopt;
}

int32_t SaneDriver::Bits() const {
  if (Mode() == ModeKind::kLineart) {
    return 1;
  }
  const std::optional<double> depth = options_.Number("depth");
  return depth ? static_cast<int32_t>(*depth) : 8;
}

double SaneDriver::Dpi() const {
  const std::optional<double> dpi = options_.Number("resolution");
  return dpi && *dpi > 0 ? *dpi : 0;
}

bool SaneDriver::AreaInPixels() const {
  const SANE_Option_Descriptor *d = options_.Active("tl-x");
  return d != nullptr && d->unit == SANE_UNIT_PIXEL;
}

double SaneDriver::ToPixels(double value) const {
  return AreaInPixels() ? value : value / kMmPerInch * Dpi();
}

double SaneDriver::FromPixels(double pixels) const {
  const double dpi = Dpi();
  return AreaInPixels() ? pixels : dpi > 0 ? pixels * kMmPerInch / dpi : 0;
}

int32_t SaneDriver::SetOption(const std::string &name, double value) {
  return options_.SetNumber(name, value) == SANE_STATUS_GOOD ? 0 : kRefused;
}

int32_t SaneDriver::SetOption(const std::string &name, const std::string &value) {
  return options_.SetText(name, value) == SANE_STATUS_GOOD ? 0 : kRefused;
}

// A backend whose area is in pixels keeps the physical area: the corners
// are scaled with the resolution.
int32_t SaneDriver::SetResolution(int32_t dpi) {
  const double before = Dpi();
  if (dpi < 1 || SetOption("resolution", dpi) != 0) {
    return kRefused;
  }
  const double after = Dpi();
  if (AreaInPixels() && before > 0 && after > 0 && after != before) {
    for (const char *corner : {"tl-x", "tl-y", "br-x", "br-y"}) {
      if (std::optional<double> value = options_.Number(corner)) {
        SetOption(corner, std::floor(*value * after / before));
      }
    }
  }
  return 0;
}

// Width or length in pixels: the far corner moves, the near one stays. In
// millimetres the corner goes to the middle of the pixel after the last, so
// that a backend that truncates, as scanimage's millimetres do, gives the
// count asked, and one that rounds to its quant takes the nearest; the count
// that ends at the range's end is taken there.
int32_t SaneDriver::SetExtent(const char *low, const char *high, int32_t pixels) {
  const std::optional<double> from = options_.Number(low);
  double min = 0, max = 0, quant = 0;
  if (pixels < 1 || !from || !options_.Range(high, &min, &max, &quant)) {
    return kRefused;
  }
  if (*from + FromPixels(pixels) > max + 1e-9) {
    return kRefused;
  }
  const double to = *from + FromPixels(AreaInPixels() ? pixels : pixels + 0.5);
  return SetOption(high, std::min(to, max));
}

// The largest width (br-x) or length (br-y) in pixels from the near corner
// where it is, as the backend counts them; 0 without a range.
int32_t SaneDriver::MaxExtent(const char *low, const char *high) const {
  const std::optional<double> from = options_.Number(low);
  double min = 0, max = 0, quant = 0;
  if (!from || !options_.Range(high, &min, &max, &quant) || max <= *from) {
    return 0;
  }
  return static_cast<int32_t>(std::floor(ToPixels(max - *from) + 1e-6));
}

// Position in pixels: the area moves and keeps its size where the range
// allows it.
int32_t SaneDriver::SetOffset(const char *low, const char *high, int32_t pixels) {
  const std::optional<double> from = options_.Number(low);
  const std::optional<double> to = options_.Number(high);
  double min = 0, max = 0, quant = 0;
  if (pixels < 0 || !from || !to || !options_.Range(low, &min, &max, &quant)) {
    return kRefused;
  }
  const double at = FromPixels(pixels);
  if (at > max + 1e-9) {
    return kRefused;
  }
  double farMin = 0, farMax = 0, farQuant = 0;
  const double far = options_.Range(high, &farMin, &farMax, &farQuant)
                         ? std::min(at + (*to - *from), farMax)
                         : at + (*to - *from);
  // The far corner first when the area moves beyond it.
  if (at > *to) {
    return SetOption(high, far) == 0 ? SetOption(low, at) : kRefused;
  }
  return SetOption(low, at) == 0 ? SetOption(high, far) : kRefused;
}

int32_t SaneDriver::SetSource(bool feeder) {
  for (const std::string &source : options_.TextChoices("source")) {
    if (IsFeederSource(source) == feeder) {
      return SetOption("source", source);
    }
  }
  return kRefused;
}

std::optional<json> SaneDriver::OptionValue(const std::string &name) const {
  const SANE_Option_Descriptor *d = options_.Active(name);
  if (d == nullptr || !SANE_OPTION_IS_SETTABLE(d->cap)) {
    return std::nullopt;
  }
  if (d->type == SANE_TYPE_STRING) {
    if (std::optional<std::string> text = options_.Text(name)) {
      return json(*text);
    }
  } else if (std::optional<double> number = options_.Number(name)) {
    if (d->type == SANE_TYPE_BOOL) {
      return json(*number != 0);
    }
    return d->type == SANE_TYPE_INT ? json(static_cast<int64_t>(*number)) : json(*number);
  }
  return std::nullopt;
}

int32_t SaneDriver::SetOptionValue(const std::string &name, const json &value) {
  if (value.is_string()) {
    return SetOption(name, value.get<std::string>());
  }
  if (value.is_boolean()) {
    return SetOption(name, value.get<bool>() ? 1.0 : 0.0);
  }
  if (value.is_number()) {
    return SetOption(name, value.get<double>());
  }
  return kRefused;
}

// ---- Tags ------------------------------------------------------------------

std::optional<int32_t> SaneDriver::Tag(uint16_t tag) const {
  if (page_) {
    if (std::optional<int32_t> value = driver_common::PageTag(page_->Format(), tag)) {
      return *value;
    }
  }
  if (session_) {
    auto found = frozen_.find(tag);
    if (found != frozen_.end() && tag != 1283 && !IsPlainTag(tag)) {
      return found->second;
    }
  }
  SANE_Parameters parameters{};
  const bool estimated =
      (tag == 256 || tag == 257) && sane_get_parameters(handle_, &parameters) == SANE_STATUS_GOOD;
  switch (tag) {
  case 256:
    if (estimated && parameters.pixels_per_line > 0) {
      return parameters.pixels_per_line;
    }
    return static_cast<int32_t>(
        ToPixels(options_.Number("br-x").value_or(0) - options_.Number("tl-x").value_or(0)));
  case 257:
    if (estimated && parameters.lines > 0) {
      return parameters.lines;
    }
    return static_cast<int32_t>(
        ToPixels(options_.Number("br-y").value_or(0) - options_.Number("tl-y").value_or(0)));
  case 258:
    return Bits();
  case 259:
    return 1;
  case 262:
    return Samples() == 3 ? 2 : 0;
  case 277:
    return Samples();
  case 282:
  case 283:
    return static_cast<int32_t>(std::lround(Dpi()));
  case 284:
    return options_.Number("three-pass").value_or(0) != 0 ? 2 : 1;
  case 286:
    return static_cast<int32_t>(std::lround(ToPixels(options_.Number("tl-x").value_or(0))));
  case 287:
    return static_cast<int32_t>(std::lround(ToPixels(options_.Number("tl-y").value_or(0))));
  case 1283:
    return FeedStatus();
  default:
    break;
  }
  if (IsPlainTag(tag)) {
    auto found = plain_.find(tag);
    return found != plain_.end() ? found->second : 0;
  }
  return std::nullopt;
}

int32_t SaneDriver::SetTag(uint16_t tag, int32_t value) {
  if (page_) {
    return kRefused; // not while a page is delivered
  }
  if (IsPlainTag(tag)) {
    plain_[tag] = value;
    return 0;
  }
  if (tag == 259 || tag == 262 || tag == 284) {
    return Tag(tag) == value ? 0 : kRefused; // follow from the mode
  }
  Cancel(); // options do not change under a started frame
  switch (tag) {
  case 277:
    if (value == 3) {
      const std::optional<std::string> colour = ModeOf(ModeKind::kColour);
      if (!colour || SetOption("mode", *colour) != 0) {
        return kRefused;
      }
      return Bits() == 8 || SetOption("depth", 8.0) == 0 ? 0 : kRefused;
    }
    if (value == 1) {
      if (Samples() == 1) {
        return 0;
      }
      const std::optional<std::string> grey = ModeOf(ModeKind::kGrey);
      return grey ? SetOption("mode", *grey) : kRefused;
    }
    return kRefused;
  case 258: {
    const std::optional<std::vector<int32_t>> bits = Choices(258);
    if (!bits || std::find(bits->begin(), bits->end(), value) == bits->end() ||
        (value == 1 && Samples() == 3)) {
      return kRefused;
    }
    if (value == 1) {
      if (const std::optional<std::string> lineart = ModeOf(ModeKind::kLineart)) {
        return SetOption("mode", *lineart);
      }
      return SetOption("depth", 1.0);
    }
    if (Mode() == ModeKind::kLineart) {
      const std::optional<std::string> grey = ModeOf(ModeKind::kGrey);
      if (!grey || SetOption("mode", *grey) != 0) {
        return kRefused;
      }
    }
    return Bits() == value || SetOption("depth", static_cast<double>(value)) == 0 ? 0 : kRefused;
  }
  case 282:
  case 283:
    return SetResolution(value);
  case 256:
    return SetExtent("tl-x", "br-x", value);
  case 257:
    return SetExtent("tl-y", "br-y", value);
  case 286:
    return SetOffset("tl-x", "br-x", value);
  case 287:
    return SetOffset("tl-y", "br-y", value);
  case 1283:
    return SetSource((static_cast<uint32_t>(value) & ISIS_FEED_HAS_FEEDER) != 0);
  default:
    return kRefused;
  }
}

// Puts back the option values the device had when it was opened.
int32_t SaneDriver::SetDefault(uint16_t tag) {
  if (IsPlainTag(tag)) {
    plain_.erase(tag);
    return 0;
  }
  std::vector<const char *> names;
  switch (tag) {
  case 258:
  case 277:
    names = {"mode", "depth"};
    break;
  case 282:
  case 283:
    names = {"resolution"};
    break;
  case 256:
  case 286:
    names = {"tl-x", "br-x"};
    break;
  case 257:
  case 287:
    names = {"tl-y", "br-y"};
    break;
  case 1283:
    names = {"source"};
    break;
  case 259:
  case 262:
  case 284:
    return 0;
  default:
    return kRefused;
  }
  if (page_) {
    return kRefused;
  }
  Cancel();
  int32_t status = 0;
  for (const char *name : names) {
    auto found = openValues_.find(name);
    if (found != openValues_.end() && SetOptionValue(name, found->second) != 0) {
      status = kRefused;
    }
  }
  return status;
}

std::optional<std::vector<int32_t>> SaneDriver::Choices(uint16_t tag) const {
  std::vector<int32_t> choices;
  switch (tag) {
  case 277:
    choices.push_back(1);
    if (ModeOf(ModeKind::kColour)) {
      choices.push_back(3);
    }
    return choices;
  case 258: {
    // 16-bit depths are not offered: the product does not take them.
    const std::vector<double> depths = options_.NumberChoices("depth", kMaxChoices);
    if (ModeOf(ModeKind::kLineart) ||
        std::find(depths.begin(), depths.end(), 1.0) != depths.end()) {
      choices.push_back(1);
    }
    if (depths.empty() || std::find(depths.begin(), depths.end(), 8.0) != depths.end()) {
      choices.push_back(8);
    }
    return choices;
  }
  case 282:
  case 283:
    for (double dpi : options_.NumberChoices("resolution", kMaxChoices)) {
      const int32_t whole = static_cast<int32_t>(std::lround(dpi));
      if (whole >= 1 && (choices.empty() || choices.back() != whole)) {
        choices.push_back(whole);
      }
    }
    if (choices.empty()) {
      return std::nullopt;
    }
    return choices;
  case 259:
    return std::vector<int32_t>{1};
  case 1293:
    return std::vector<int32_t>{0, 1};
  default:
    return std::nullopt;
  }
}

// The width step: the quant of the far corner's range when it is a whole
// number of pixels. A quant that is not (1 mm at 300 dpi is 11.8 pixels)
// gives 1: the backend takes the nearest quant of any width, and rounding
// the width up first would make it up to a quant wider.
int32_t SaneDriver::WidthStep() const {
  double min = 0, max = 0, quant = 0;
  if (!options_.Range("br-x", &min, &max, &quant) || quant <= 0) {
    return 1;
  }
  const double pixels = ToPixels(quant);
  const double whole = std::round(pixels);
  return whole >= 1 && std::fabs(pixels - whole) < 1e-6 ? static_cast<int32_t>(whole) : 1;
}

// MSG_GET_CHOICE's ISIS_CHOICE_MINIMUM and ISIS_CHOICE_MAXIMUM: the
// resolution's range, the largest width and length from the near corner.
std::optional<int32_t> SaneDriver::RangeEnd(uint16_t tag, bool maximum) const {
  switch (tag) {
  case 256:
  case 257: {
    const int32_t largest = tag == 256 ? MaxExtent("tl-x", "br-x") : MaxExtent("tl-y", "br-y");
    if (largest < 1) {
      return std::nullopt;
    }
    return maximum ? largest : 1;
  }
  case 282:
  case 283: {
    const std::vector<int32_t> choices = Choices(tag).value_or(std::vector<int32_t>{});
    if (choices.empty()) {
      return std::nullopt;
    }
    return maximum ? *std::max_element(choices.begin(), choices.end())
                   : *std::min_element(choices.begin(), choices.end());
  }
  default:
    return std::nullopt;
  }
}

// ---- Feeder and pages ---------------------------------------------------------

bool SaneDriver::FeederSelected() const {
  if (session_) {
    return frozenFeeder_;
  }
  const std::optional<std::string> source = options_.Text("source");
  return source && IsFeederSource(*source);
}

int32_t SaneDriver::FeedStatus() const {
  uint32_t status = 0;
  if (FeederSelected()) {
    status |= ISIS_FEED_HAS_FEEDER;
    if (started_) {
      status |= ISIS_FEED_PAGE_READY;
    }
  }
  return static_cast<int32_t>(status);
}

// Backends that read in a thread of their own may end it with an
// asynchronous cancel in sane_cancel (SANE's test backend does). A cancel
// that lands while that thread is inside malloc or free leaves the
// allocator locked, and the next allocation anywhere in the process waits
// forever. A thread just started, or one that has just sent its last byte,
// is likely to be in one of them; a moment later it waits on its pipe.
constexpr std::chrono::milliseconds kReaderGrace{10};

void SaneDriver::Cancel() {
  if (session_) {
    if (readerMayRun_) {
      std::this_thread::sleep_for(kReaderGrace);
    }
    sane_cancel(handle_);
  }
  readerMayRun_ = false;
  session_ = false;
  started_ = false;
  frozen_.clear();
}

// Starts the next frame; the first of a session freezes the tags first.
SANE_Status SaneDriver::StartFrame() {
  if (!session_) {
    std::map<uint16_t, int32_t> tags;
    for (uint16_t tag : kTags) {
      if (std::optional<int32_t> value = Tag(tag)) {
        tags[tag] = *value;
      }
    }
    frozenFeeder_ = FeederSelected();
    frozen_ = std::move(tags);
  }
  session_ = true;
  const SANE_Status status = sane_start(handle_);
  readerMayRun_ = status == SANE_STATUS_GOOD;
  return status;
}

// SANE cannot tell whether a sheet waits without scanning it: the next
// frame is started here and kept for the next zone.
int32_t SaneDriver::NextPage(int32_t *out) {
  if (FeederSelected() && !started_ && !page_) {
    const SANE_Status status = StartFrame();
    if (status == SANE_STATUS_GOOD) {
      started_ = true;
    } else {
      Cancel();
      if (status != SANE_STATUS_NO_DOCS) {
        return DriverStatus(status);
      }
    }
  }
  *out = FeedStatus();
  return 0;
}

int32_t SaneDriver::CancelPages() {
  const int32_t known = started_ ? 1 : 0;
  Cancel();
  return known;
}

int32_t SaneDriver::BeginZone() {
  page_.reset();
  if (!started_) {
    const SANE_Status status = StartFrame();
    if (status != SANE_STATUS_GOOD) {
      Cancel();
      return DriverStatus(status);
    }
  }
  started_ = false;
  const int32_t dpi = frozen_.count(282) != 0 ? frozen_[282] : 0;
  page_.emplace(handle_);
  const int32_t status = page_->Begin();
  if (status != 0) {
    page_.reset();
    Cancel();
    return status;
  }
  page_->Format().xResolution = dpi;
  page_->Format().yResolution = dpi;
  return 0;
}

// A feeder batch goes on with the next sane_start after a whole page; every
// other end cancels.
void SaneDriver::EndZone(int32_t status) {
  const bool whole = page_ && page_->Complete() && status == 0;
  page_.reset();
  if (!whole || !FeederSelected()) {
    Cancel();
  }
}

// ---- Settings ----------------------------------------------------------------

std::string SaneDriver::SettingsPath() const {
  return (std::filesystem::path(settingsFolder_) / driver_common::SettingsFileName(name_)).string();
}

// Every settable option's value, in the backend's order, which is also the
// order they are set back in (a mode before what depends on it).
int32_t SaneDriver::Store() {
  storeError_.clear();
  if (settingsFolder_.empty()) {
    return 0;
  }
  json values = json::array();
  for (const std::string &option : options_.Names()) {
    if (std::optional<json> value = OptionValue(option)) {
      values.push_back(json::array({option, *value}));
    }
  }
  const json settings = {{"scanner", name_}, {"options", values}};
  const std::string text = settings.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  std::string reason;
  if (!driver_common::StoreFile(settingsFolder_, driver_common::SettingsFileName(name_), text,
                                &reason)) {
    storeError_ = "cannot store the settings in " + SettingsPath() + ": " + reason;
    return kRefused;
  }
  return 0;
}

int32_t SaneDriver::Restore() {
  if (settingsFolder_.empty()) {
    return 0;
  }
  const std::string path = SettingsPath();
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return 0;
  }
  std::string text;
  std::string problem;
  json settings;
  if (!driver_common::ReadSmallFile(path, 1 << 20, &text, &problem) ||
      !driver_common::ParseJson(text, &settings, &problem) || !settings.is_object() ||
      !settings.contains("options") || !settings["options"].is_array()) {
    return kRefused;
  }
  Cancel();
  // Values the device no longer takes are skipped.
  for (const json &pair : settings["options"]) {
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string()) {
      SetOptionValue(pair[0].get<std::string>(), pair[1]);
    }
  }
  return 0;
}

// ---- Messages ------------------------------------------------------------------

int32_t SaneDriver::Message(uint32_t message, IsisParam wparam, IsisParam lparam) {
  if (std::optional<int32_t> answer =
          driver_common::AnswerTagMessage(*this, message, wparam, lparam, kRefused)) {
    return *answer;
  }
  const uint16_t tag = static_cast<uint16_t>(wparam & 0xFFFFu);
  auto *out = reinterpret_cast<int32_t *>(lparam);
  switch (message & 0xFFFFu) {
  case ISIS_DRIVER_OPEN:
  case ISIS_DRIVER_INIT:
  case MSG_ATTACH_ELEMENT:
  case MSG_DECLARE_TAG:
  case MSG_SETTINGS_DIALOG: // no dialog: accepted as it stands
    return 0;
  case ISIS_DRIVER_CLOSE:
    page_.reset();
    Cancel();
    return 0;
  case ISIS_DRIVER_ZONE_BEGIN:
    return BeginZone();
  case ISIS_DRIVER_ZONE_READ:
    return page_ ? page_->Read(reinterpret_cast<uint8_t *>(wparam), static_cast<int32_t>(lparam))
                 : kRefused;
  case ISIS_DRIVER_ZONE_END:
    EndZone(static_cast<int32_t>(wparam));
    return 0;
  case MSG_GET_TAG_TEXT: {
    // The device's own options, as text.
    const std::optional<std::string> line =
        tag >= ISIS_DEVICE_OPTION_TAG && lparam != 0
            ? options_.Describe(static_cast<int>(tag - ISIS_DEVICE_OPTION_TAG))
            : std::nullopt;
    if (!line) {
      return kRefused;
    }
    const size_t length = std::min<size_t>(line->size(), ISIS_TAG_TEXT_SIZE - 1);
    std::memcpy(reinterpret_cast<char *>(lparam), line->data(), length);
    reinterpret_cast<char *>(lparam)[length] = '\0';
    return 0;
  }
  case MSG_SET_TAG_TEXT:
    if (tag < ISIS_DEVICE_OPTION_TAG || lparam == 0 || page_) {
      return kRefused;
    }
    Cancel(); // options do not change under a started frame
    return options_.SetFromText(static_cast<int>(tag - ISIS_DEVICE_OPTION_TAG),
                                reinterpret_cast<const char *>(lparam)) == SANE_STATUS_GOOD
               ? 0
               : kRefused;
  case MSG_GET_CHOICE_COUNT: {
    const std::optional<std::vector<int32_t>> choices = Choices(tag);
    if (!choices || lparam == 0) {
      return kRefused;
    }
    const uint16_t count = static_cast<uint16_t>(std::min<size_t>(choices->size(), 0xFFFC));
    std::memcpy(reinterpret_cast<void *>(lparam), &count, sizeof(count));
    return 0;
  }
  case MSG_GET_CHOICE: {
    const uint32_t index = static_cast<uint32_t>(wparam) >> 16;
    if (out == nullptr) {
      return kRefused;
    }
    if (index == ISIS_CHOICE_STEP && tag == 256) {
      out[0] = WidthStep();
      return 0;
    }
    if (index == ISIS_CHOICE_MINIMUM || index == ISIS_CHOICE_MAXIMUM) {
      const std::optional<int32_t> end = RangeEnd(tag, index == ISIS_CHOICE_MAXIMUM);
      if (!end) {
        return kRefused;
      }
      out[0] = *end;
      return 0;
    }
    const std::optional<std::vector<int32_t>> choices = Choices(tag);
    if (!choices || index >= choices->size()) {
      return kRefused;
    }
    out[0] = (*choices)[index];
    return 0;
  }
  case MSG_STORE_SETTINGS:
    return Store();
  case MSG_RESTORE_SETTINGS:
    return Restore();
  case MSG_NEXT_PAGE:
    return out != nullptr ? NextPage(out) : kRefused;
  case MSG_CANCEL_PAGES:
    return CancelPages();
  default:
    return kRefused;
  }
}

} // namespace

void *CreateDriver(const std::string &scannerName, SANE_Handle handle,
                   const std::string &settingsFolder) {
  return new SaneDriver(scannerName, handle, settingsFolder);
}

void ISIS_CALL DestroyDriver(void *driver) { delete static_cast<SaneDriver *>(driver); }

void ISIS_CALL StoreError(const void *driver, char *buffer, int32_t size) {
  if (driver != nullptr && buffer != nullptr && size > 0) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s",
                  static_cast<const SaneDriver *>(driver)->StoreError().c_str());
  }
}

int32_t ISIS_CALL DriverProc(void *driver, uint32_t message, IsisParam wparam, IsisParam lparam) {
  return driver_common::GuardedMessage<SaneDriver>(driver, message, wparam, lparam, kRefused);
}

} // namespace sane_bridge
