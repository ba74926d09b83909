// The SANE bridge through our toolkit's entry points, against SANE's test
// backend: pages compared with scanimage's of the same option values, the
// feeder, faults of sane_read, tags and their choices.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "isis_test_control.h"
#include "sane_fixture.h"
#include "toolkit_entry_points.h"

namespace sane_test {
namespace {

// A pipe element that keeps the page it is sent and the page's tags.
struct Received {
  bool started = false;
  bool ended = false;
  int32_t width = 0, height = 0, bits = 0, samples = 0, planar = 0;
  std::vector<uint8_t> bytes;
};
thread_local Received received;

int32_t ISIS_CALL ElementProc(PipeHandle pipe, uint32_t message, IsisParam wparam,
                              IsisParam lparam) {
  PipeRecord &up = static_cast<IsisElementRecord *>(pipe)->upstream;
  auto ask = [&up](uint16_t tag, int32_t *value) {
    up.messageProc(up.handle, MSG_GET_TAG, tag, reinterpret_cast<IsisParam>(value));
  };
  switch (message & 0xFFFFu) {
  case MSG_START_PAGE:
    received = Received{};
    received.started = true;
    ask(256, &received.width);
    ask(257, &received.height);
    ask(258, &received.bits);
    ask(277, &received.samples);
    ask(284, &received.planar);
    return 0;
  case MSG_PAGE_DATA: {
    const auto *bytes = reinterpret_cast<const uint8_t *>(lparam);
    received.bytes.insert(received.bytes.end(), bytes, bytes + wparam);
    return 0;
  }
  case MSG_END_PAGE:
    received.ended = true;
    return 0;
  default:
    return PixDrvDefault(pipe, message, wparam, lparam);
  }
}

// The bridge's driver for the test device with an element behind it.
class Bridge {
public:
  explicit Bridge(const Options &opts) {
    WriteSettings(opts);
    status_ = PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(kScanner), &driver_, 0);
    if (status_ == 0) {
      status_ = Send(MSG_RESTORE_SETTINGS, 0, 0);
    }
    PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(&ElementProc), &element_, 1);
    Send(MSG_ATTACH_ELEMENT, reinterpret_cast<IsisParam>(&element_), 0);
  }
  ~Bridge() {
    Send(MSG_ATTACH_ELEMENT, 0, 0);
    PixDrvUnload(&element_);
    PixDrvUnload(&driver_);
  }
  int32_t status() const { return status_; }
  int32_t Send(uint32_t message, IsisParam wparam, IsisParam lparam) {
    return driver_.messageProc(driver_.handle, message, wparam, lparam);
  }
  int32_t Get(uint16_t tag) {
    int32_t value = -99;
    EXPECT_EQ(Send(MSG_GET_TAG, tag, reinterpret_cast<IsisParam>(&value)), 0) << tag;
    return value;
  }
  int32_t Zone() {
    received = Received{};
    uint8_t buffer[8192];
    return PixRunZone(&driver_, buffer, sizeof(buffer));
  }
  // The page received, chunky.
  Image Page() const {
    Image image{received.width, received.height, received.bits, received.samples, received.bytes};
    if (received.planar == 2) {
      image.bytes = ChunkyOfPlanar(received.bytes, received.width, received.height);
    }
    return image;
  }
  // The option values the driver holds now.
  Options Stored() {
    EXPECT_EQ(Send(MSG_STORE_SETTINGS, 0, 0), 0);
    return ReadSettings();
  }

private:
  PipeRecord driver_{};
  PipeRecord element_{};
  int32_t status_ = 0;
};

class SaneBridgeTest : public testing::Test {
protected:
  void SetUp() override {
    if (BridgeMissing()) {
      GTEST_SKIP() << "the SANE bridge is not built here";
    }
  }
};

// ---- Pages compared with scanimage's -------------------------------------------

// Tag changes sent after the options, then one page.
struct TagSet {
  uint16_t tag;
  int32_t value;
};

struct PageCase {
  const char *name;
  Options options;
  std::vector<TagSet> tags;
  int32_t planar;
  // Lines padded past their pixels (8-bit grey): scanimage writes the
  // padding, so the reference is the page without it, each row cut.
  bool padded = false;
};
void PrintTo(const PageCase &c, std::ostream *out) { *out << c.name; }

const Options kPattern = {{"test-picture", "\"Color pattern\""}};
Options With(Options base, const Options &more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

const PageCase kPages[] = {
    {"Grey8", With({{"mode", "\"Gray\""}, {"depth", "8"}}, kPattern), {}, 1},
    {"Grey1", {{"mode", "\"Gray\""}, {"depth", "1"}, {"test-picture", "\"Grid\""}}, {}, 1},
    {"Colour", With({{"mode", "\"Color\""}}, kPattern), {}, 1},
    {"ThreePass", With({{"mode", "\"Color\""}, {"three-pass", "true"}}, kPattern), {}, 2},
    {"ThreePassBlueFirst",
     With({{"mode", "\"Color\""}, {"three-pass", "true"}, {"three-pass-order", "\"BGR\""}},
          kPattern),
     {},
     2},
    {"ReadsOfOneByte",
     With({{"br-x", "20"}, {"br-y", "15"}, {"read-limit", "true"}, {"read-limit-size", "1"}},
          kPattern),
     {},
     1},
    {"ReadsOfSevenBytes",
     With({{"mode", "\"Color\""}, {"read-limit", "true"}, {"read-limit-size", "7"}}, kPattern),
     {},
     1},
    {"PaddedLines", With({{"ppl-loss", "3"}}, kPattern), {}, 1, true},
    {"HandScanner", With({{"hand-scanner", "true"}}, kPattern), {}, 1},
    {"ResolutionAndArea", kPattern, {{282, 150}, {256, 200}, {257, 120}, {286, 30}, {287, 45}}, 1},
    {"ColourThroughTags", {{"test-picture", "\"Grid\""}}, {{277, 3}, {282, 100}}, 1},
    {"LineartThroughTags", {{"test-picture", "\"Grid\""}}, {{258, 1}}, 1},
};

class SanePageTest : public SaneBridgeTest, public testing::WithParamInterface<PageCase> {};

TEST_P(SanePageTest, PageIsWhatScanimageGives) {
  const PageCase &c = GetParam();
  Bridge bridge(c.options);
  ASSERT_EQ(bridge.status(), 0);
  for (const TagSet &set : c.tags) {
    ASSERT_EQ(bridge.Send(MSG_SET_TAG, set.tag, static_cast<IsisParam>(set.value)), 0)
        << "tag " << set.tag;
  }
  const Options stored = bridge.Stored();
  ASSERT_EQ(bridge.Zone(), 0);
  ASSERT_TRUE(received.ended);
  EXPECT_EQ(received.planar, c.planar);
  std::string error;
  Image want;
  if (c.padded) {
    Options unpadded;
    std::copy_if(stored.begin(), stored.end(), std::back_inserter(unpadded),
                 [](const OptionValue &option) { return option.name != "ppl-loss"; });
    const Image whole = ScanImage(unpadded, &error);
    ASSERT_GT(whole.width, received.width);
    want = Image{received.width, whole.height, 8, 1, {}};
    for (int32_t y = 0; y < whole.height; ++y) {
      const auto row = whole.bytes.begin() + ptrdiff_t(y) * whole.width;
      want.bytes.insert(want.bytes.end(), row, row + received.width);
    }
  } else {
    want = ScanImage(stored, &error);
  }
  ASSERT_EQ(error, "");
  EXPECT_EQ(Compare(bridge.Page(), want), "");
}

INSTANTIATE_TEST_SUITE_P(Pages, SanePageTest, testing::ValuesIn(kPages),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- The feeder ------------------------------------------------------------------

// MSG_NEXT_PAGE knows of a sheet by starting it; the test backend's feeder
// holds 10.
TEST_F(SaneBridgeTest, FeederGivesTenPagesThenNone) {
  Bridge bridge({{"source", "\"Automatic Document Feeder\""}, {"test-picture", "\"Grid\""}});
  ASSERT_EQ(bridge.status(), 0);
  EXPECT_EQ(bridge.Get(1283), int32_t(ISIS_FEED_HAS_FEEDER));
  std::string error;
  const Image want = ScanImage(bridge.Stored(), &error);
  ASSERT_EQ(error, "");
  int32_t pages = 0;
  for (;;) {
    int32_t feed = 0;
    ASSERT_EQ(bridge.Send(MSG_NEXT_PAGE, 1, reinterpret_cast<IsisParam>(&feed)), 0);
    if ((feed & ISIS_FEED_PAGE_READY) == 0) {
      break;
    }
    ASSERT_EQ(bridge.Get(1283), int32_t(ISIS_FEED_HAS_FEEDER | ISIS_FEED_PAGE_READY));
    ASSERT_EQ(bridge.Zone(), 0) << "page " << pages + 1;
    ASSERT_TRUE(received.ended);
    EXPECT_EQ(Compare(bridge.Page(), want), "") << "page " << pages + 1;
    ASSERT_LE(++pages, 10);
  }
  EXPECT_EQ(pages, 10);
  EXPECT_EQ(bridge.Get(1283), int32_t(ISIS_FEED_HAS_FEEDER));
}

TEST_F(SaneBridgeTest, CancelledPagesAreCountedWhenKnown) {
  Bridge bridge(Options{{"source", "\"Automatic Document Feeder\""}});
  ASSERT_EQ(bridge.status(), 0);
  EXPECT_EQ(bridge.Send(MSG_CANCEL_PAGES, 0, 0), 0); // nothing started: unknown
  int32_t feed = 0;
  ASSERT_EQ(bridge.Send(MSG_NEXT_PAGE, 1, reinterpret_cast<IsisParam>(&feed)), 0);
  ASSERT_NE(feed & ISIS_FEED_PAGE_READY, 0);
  EXPECT_EQ(bridge.Send(MSG_CANCEL_PAGES, 0, 0), 1); // the sheet it had started
  EXPECT_EQ(bridge.Get(1283), int32_t(ISIS_FEED_HAS_FEEDER));
}

// ---- Faults of sane_read -------------------------------------------------------------

struct FaultCase {
  const char *status; // read-return-value
  int32_t expected;
};
void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.status; }

const FaultCase kFaults[] = {
    {"SANE_STATUS_JAMMED", -4437},
    {"SANE_STATUS_NO_DOCS", DRV_FEEDER_EMPTY},
    {"SANE_STATUS_COVER_OPEN", -4426},
    {"SANE_STATUS_IO_ERROR", -4502},
    {"SANE_STATUS_NO_MEM", DRV_NO_MEMORY},
    {"SANE_STATUS_DEVICE_BUSY", -4570},
    {"SANE_STATUS_CANCELLED", DRV_CANCELLED},
    {"SANE_STATUS_ACCESS_DENIED", -4571},
    {"SANE_STATUS_UNSUPPORTED", -4400},
    {"SANE_STATUS_INVAL", -4400},
    // The page ends before its first line.
    {"SANE_STATUS_EOF", -4502},
};

class SaneFaultTest : public SaneBridgeTest, public testing::WithParamInterface<FaultCase> {};

// A failed read fails the zone with its own status; the page never ends.
TEST_P(SaneFaultTest, ReadFailureFailsThePage) {
  Bridge bridge({{"read-return-value", std::string("\"") + GetParam().status + "\""}});
  ASSERT_EQ(bridge.status(), 0);
  EXPECT_EQ(bridge.Zone(), GetParam().expected);
  EXPECT_TRUE(received.started);
  EXPECT_FALSE(received.ended);
  // The device is usable again once the fault is gone.
  WriteSettings({{"read-return-value", "\"Default\""}});
  ASSERT_EQ(bridge.Send(MSG_RESTORE_SETTINGS, 0, 0), 0);
  EXPECT_EQ(bridge.Zone(), 0);
  EXPECT_TRUE(received.ended);
}

INSTANTIATE_TEST_SUITE_P(Faults, SaneFaultTest, testing::ValuesIn(kFaults), [](const auto &info) {
  return std::string(info.param.status).substr(12);
});

// ---- Tags ----------------------------------------------------------------------------

std::vector<int32_t> ChoicesOf(Bridge &bridge, uint16_t tag) {
  uint16_t count = 0;
  std::vector<int32_t> choices;
  if (bridge.Send(MSG_GET_CHOICE_COUNT, tag, reinterpret_cast<IsisParam>(&count)) != 0) {
    return choices;
  }
  for (uint32_t i = 0; i < count; ++i) {
    int32_t value = 0;
    EXPECT_EQ(bridge.Send(MSG_GET_CHOICE, (i << 16) | tag, reinterpret_cast<IsisParam>(&value)), 0);
    choices.push_back(value);
  }
  return choices;
}

int32_t DefaultOf(Bridge &bridge, uint16_t tag) {
  int32_t value = -99;
  EXPECT_EQ(bridge.Send(MSG_GET_TAG_DEFAULT, tag, reinterpret_cast<IsisParam>(&value)), 0) << tag;
  return value;
}

TEST_F(SaneBridgeTest, TagsFollowTheOptions) {
  Bridge bridge({{"mode", "\"Gray\""}, {"depth", "8"}, {"resolution", "75"}});
  ASSERT_EQ(bridge.status(), 0);
  // 80 x 100 mm at 75 dpi.
  EXPECT_EQ(bridge.Get(256), 236);
  EXPECT_EQ(bridge.Get(257), 295);
  EXPECT_EQ(bridge.Get(258), 8);
  EXPECT_EQ(bridge.Get(277), 1);
  EXPECT_EQ(bridge.Get(1283), 0); // flatbed
  EXPECT_EQ(ChoicesOf(bridge, 277), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(ChoicesOf(bridge, 258), (std::vector<int32_t>{1, 8})); // never 16
  const std::vector<int32_t> dpi = ChoicesOf(bridge, 282);
  ASSERT_EQ(dpi.size(), 1200u);
  EXPECT_EQ(dpi.front(), 1);
  EXPECT_EQ(dpi.back(), 1200);
  int32_t step = 0;
  ASSERT_EQ(bridge.Send(MSG_GET_CHOICE, (ISIS_CHOICE_STEP << 16) | 256u,
                        reinterpret_cast<IsisParam>(&step)),
            0);
  EXPECT_EQ(step, 1) << "1 mm at 75 dpi is no whole number of pixels";
  // The ranges: the resolution's, and the largest area from the near corner
  // (300 mm in the tests' configuration).
  for (const auto &[tag, minimum, maximum] :
       {std::tuple{282, 1, 1200}, std::tuple{256, 1, 885}, std::tuple{257, 1, 885}}) {
    int32_t low = 0;
    int32_t high = 0;
    ASSERT_EQ(bridge.Send(MSG_GET_CHOICE, (ISIS_CHOICE_MINIMUM << 16) | uint32_t(tag),
                          reinterpret_cast<IsisParam>(&low)),
              0)
        << tag;
    ASSERT_EQ(bridge.Send(MSG_GET_CHOICE, (ISIS_CHOICE_MAXIMUM << 16) | uint32_t(tag),
                          reinterpret_cast<IsisParam>(&high)),
              0)
        << tag;
    EXPECT_EQ(low, minimum) << tag;
    EXPECT_EQ(high, maximum) << tag;
  }

  // The physical area stays when the resolution changes.
  int32_t rational[2] = {150, 1};
  ASSERT_EQ(bridge.Send(MSG_SET_TAG_RATIONAL, 282, reinterpret_cast<IsisParam>(rational)), 0);
  EXPECT_EQ(bridge.Get(282), 150);
  EXPECT_EQ(bridge.Get(283), 150);
  EXPECT_EQ(bridge.Get(256), 472);
  // Colour; then depths the product refuses are refused.
  ASSERT_EQ(bridge.Send(MSG_SET_TAG, 277, 3), 0);
  EXPECT_EQ(bridge.Get(262), 2);
  EXPECT_NE(bridge.Send(MSG_SET_TAG, 258, 16), 0);
  EXPECT_NE(bridge.Send(MSG_SET_TAG, 258, 1), 0); // no 1-bit colour
  EXPECT_NE(bridge.Send(MSG_SET_TAG, 256, 1000000), 0);
  // The feeder is a source.
  ASSERT_EQ(bridge.Send(MSG_SET_TAG, 1283, ISIS_FEED_HAS_FEEDER), 0);
  EXPECT_EQ(bridge.Get(1283), int32_t(ISIS_FEED_HAS_FEEDER));
  int32_t value = 0;
  EXPECT_NE(bridge.Send(MSG_GET_TAG, 9999, reinterpret_cast<IsisParam>(&value)), 0);
}

// Defaults are the values at open, and MSG_SET_TAG_DEFAULT puts them back.
TEST_F(SaneBridgeTest, DefaultsAreTheValuesAtOpen) {
  Bridge bridge(Options{});
  ASSERT_EQ(bridge.status(), 0);
  const uint16_t tags[] = {256, 257, 277, 282, 286, 1283};
  std::vector<int32_t> defaults;
  for (uint16_t tag : tags) {
    defaults.push_back(DefaultOf(bridge, tag));
  }
  // Away from every default (the backend keeps values between opens, so
  // the defaults are whatever the last test left).
  ASSERT_EQ(bridge.Send(MSG_SET_TAG, 277, defaults[2] == 3 ? 1 : 3), 0);
  ASSERT_EQ(bridge.Send(MSG_SET_TAG, 282, defaults[3] == 200 ? 100 : 200), 0);
  ASSERT_EQ(bridge.Send(MSG_SET_TAG, 286, 20), 0);
  ASSERT_EQ(bridge.Send(MSG_SET_TAG, 256, 100), 0);
  ASSERT_EQ(bridge.Send(MSG_SET_TAG, 1283, defaults[5] != 0 ? 0 : ISIS_FEED_HAS_FEEDER), 0);
  for (size_t i = 0; i < std::size(tags); ++i) {
    ASSERT_EQ(bridge.Send(MSG_SET_TAG_DEFAULT, tags[i], 0), 0) << tags[i];
  }
  for (size_t i = 0; i < std::size(tags); ++i) {
    EXPECT_EQ(bridge.Get(tags[i]), defaults[i]) << tags[i];
  }
}

// A scanner the bridge does not know fails to load with the toolkit's
// answer for a missing scanner.
TEST_F(SaneBridgeTest, UnknownDeviceIsNoScanner) {
  PipeRecord driver{};
  EXPECT_EQ(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>("SANE test:7 (Noname frontend-tester)"),
                       &driver, 0),
            DRV_NO_SCANNER);
  EXPECT_EQ(driver.loaded, 0);
}

// The toolkit lists the device after its profiles and loads it by name.
TEST_F(SaneBridgeTest, ListedByTheToolkit) {
  std::vector<std::string> names;
  char name[256];
  for (int32_t i = 0; IsisScannerName(i, name); ++i) {
    names.emplace_back(name);
  }
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), ISIS_BUILTIN_SCANNER_NAME);
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string(kScanner)), 1);
}

} // namespace
} // namespace sane_test
