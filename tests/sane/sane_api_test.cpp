// The SANE bridge under the product: the library's calls scanning the test
// backend through our toolkit, and isisscan listing it and scanning its
// feeder into files.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "imaging_access.h"
#include "imaging_toolkit.h"
#include "isis_test_control.h"
#include "isisacq.h"
#include "sane_fixture.h"

namespace sane_test {
namespace {

namespace fs = std::filesystem;

// Drives SANE's test backend by two routes, the D_ISIS calls inside this process and the isisscan
// program run as a shell command, and checks the pages, result codes and listings that come back.
// A typical test stores backend options with WriteSettings, scans, and then compares the page
// pixel by pixel with the one ScanImage makes from the same options. The stored settings are the
// state both routes share, so they are written before a driver is loaded or isisscan is started.
// Every fixture derives from this class and so is skipped where the bridge is missing. The
// isisscan tests are compiled only when ISISSCAN_PATH is defined.
class SaneApiTest : public testing::Test {
protected:
  void SetUp() override {
    if (BridgeMissing()) {
      GTEST_SKIP() << "the SANE bridge is not built here";
    }
  }
  // Runs after a skipped SetUp and after a failed ASSERT too, so a test that stops half way leaves
  // no driver loaded for the next one. It also runs when the test has already unloaded its driver
  // or never loaded one.
  void TearDown() override { D_ISISUnloadDriver(); }
};

// The colours a bitmap shows against scanimage's page (grey shown as grey).
std::string CompareShown(const ToolkitBitmap &bitmap, const Image &want) {
  // Returns an empty string for a match, otherwise a description of the first difference, so
  // callers compare the result with "" and get the reason printed on failure.
  int32_t width = 0, height = 0, depth = 0;
  KernelGetBitmapGeometry(&bitmap, &width, &height, &depth, nullptr);
  // The sizes must agree before any pixel is read: the loops run over the bitmap's width and
  // height and use them to index want.bytes.
  if (width != want.width || height != want.height) {
    return "geometry " + std::to_string(width) + "x" + std::to_string(height);
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t rgb[3] = {};
      KernelGetBitmapColour(&bitmap, x, y, rgb);
      uint8_t expected[3];
      if (want.samples == 3) {
        // Colour rows are packed three bytes a pixel without padding. In a page 100 wide, pixel
        // (2, 1) starts at (1 * 100 + 2) * 3 = 306. The cast makes the product size_t, so a large
        // page does not overflow 32 bits.
        const uint8_t *pixel = &want.bytes[(size_t(y) * width + x) * 3];
        expected[0] = pixel[0], expected[1] = pixel[1], expected[2] = pixel[2];
      } else {
        // want holds our rows: 0 = white.
        const uint8_t grey = static_cast<uint8_t>(255 - want.bytes[size_t(y) * width + x]);
        // One stored byte stands for all three channels once it is inverted: a stored 0 is
        // expected to show as 255,255,255 and a stored 255 as 0,0,0.
        expected[0] = expected[1] = expected[2] = grey;
      }
      if (rgb[0] != expected[0] || rgb[1] != expected[1] || rgb[2] != expected[2]) {
        std::ostringstream out;
        out << "pixel (" << x << ", " << y << ") shows " << int(rgb[0]) << "," << int(rgb[1]) << ","
            << int(rgb[2]) << ", want " << int(expected[0]) << "," << int(expected[1]) << ","
            << int(expected[2]);
        return out.str();
      }
    }
  }
  return {};
}

struct ApiPage {
  const char *name;
  Options options;
  uint32_t samplesTag; // set through D_ISISSetTagShort(277, ...)
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of the struct's raw bytes.
void PrintTo(const ApiPage &c, std::ostream *out) { *out << c.name; }

// Grey and Colour store the same options and differ only in the tag value, so there the tag alone
// has to choose the kind of page. ThreePass also stores the colour mode, along with the three-pass
// option.
const ApiPage kApiPages[] = {
    {"Grey", {{"test-picture", "\"Color pattern\""}}, 1},
    {"Colour", {{"test-picture", "\"Color pattern\""}}, 3},
    {"ThreePass", {{"mode", "\"Color\""}, {"three-pass", "true"}, {"test-picture", "\"Grid\""}}, 3},
};

class SaneApiPageTest : public SaneApiTest, public testing::WithParamInterface<ApiPage> {};

TEST_P(SaneApiPageTest, AcquireGivesScanimagesPage) {
  // Has to come before the load, so that the driver starts from these options; the tags set below
  // are then applied on top of them.
  WriteSettings(GetParam().options);
  ASSERT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
  ASSERT_EQ(D_ISISSetTagShort(277, static_cast<int32_t>(GetParam().samplesTag)), RC_SUCCESS);
  ASSERT_EQ(D_ISISSetTagLong(282, 100), RC_SUCCESS);
  ToolkitBitmap bitmap{};
  ASSERT_EQ(D_ISISAcquire(nullptr, &bitmap, 0), RC_SUCCESS);
  ASSERT_EQ(D_ISISUnloadDriver(), RC_SUCCESS); // stores the options it scanned with
  std::string error;
  // The reference scan uses the settings read back, not GetParam().options, because the tags have
  // changed what was scanned since those were written. It therefore has to follow the unload. The
  // bitmap stays with the test after the unload and is freed at the end.
  const Image want = ScanImage(ReadSettings(), &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(CompareShown(bitmap, want), "");
  KernelFreeBitmap(&bitmap);
}

INSTANTIATE_TEST_SUITE_P(Pages, SaneApiPageTest, testing::ValuesIn(kApiPages),
                         [](const auto &info) { return std::string(info.param.name); });

// userData carries the address of the caller's int32_t counter, which must outlive the batch. The
// bitmap is neither kept nor freed here.
int32_t ISISACQ_CALL CountPage(ToolkitBitmap *, int32_t, const char *, intptr_t userData) {
  ++*reinterpret_cast<int32_t *>(userData);
  return 1;
}

TEST_F(SaneApiTest, BatchScansTheWholeFeeder) {
  // The 30 mm corner keeps the pages small, as the test scans the whole feeder.
  WriteSettings({{"source", "\"Automatic Document Feeder\""}, {"br-x", "30"}, {"br-y", "30"}});
  ASSERT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
  int32_t feeder = 0;
  ASSERT_EQ(D_ISISGetTagLong(1283, &feeder), RC_SUCCESS);
  EXPECT_NE(feeder & int32_t(ISIS_FEED_HAS_FEEDER), 0);
  int32_t pages = 0;
  // The batch ends when the feeder runs out, and that counts as success here, whereas a single
  // acquire whose read reports SANE_STATUS_NO_DOCS is expected to return RC_FEEDER_EMPTY. With no
  // file output, the callback is the only record of the pages.
  EXPECT_EQ(D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, nullptr,
                               CountPage, reinterpret_cast<intptr_t>(&pages)),
            RC_SUCCESS);
  EXPECT_EQ(pages, 10);
}

// Each backend failure reaches the caller as a result code of its own.
struct FaultCode {
  // Serves twice: in quotes it is the value of the backend's read-return-value option, and without
  // its prefix it names the test case.
  const char *status;
  int32_t result;
};
void PrintTo(const FaultCode &c, std::ostream *out) { *out << c.status; }

const FaultCode kFaultCodes[] = {
    {"SANE_STATUS_JAMMED", RC_DRIVER_4437},
    {"SANE_STATUS_COVER_OPEN", RC_DRIVER_4426},
    {"SANE_STATUS_IO_ERROR", RC_DRIVER_RANGE_4501_4517},
    {"SANE_STATUS_NO_MEM", RC_NO_MEMORY},
    {"SANE_STATUS_DEVICE_BUSY", RC_DRIVER_RANGE_4570_4586},
    {"SANE_STATUS_NO_DOCS", RC_FEEDER_EMPTY},
};

class SaneApiFaultTest : public SaneApiTest, public testing::WithParamInterface<FaultCode> {};

TEST_P(SaneApiFaultTest, FailedReadIsItsResultCode) {
  WriteSettings({{"read-return-value", std::string("\"") + GetParam().status + "\""}});
  // The load is expected to succeed even with the fault set, since the option makes reads fail;
  // the error should first show in the acquire.
  ASSERT_EQ(D_ISISLoadDriver(kScanner), RC_SUCCESS);
  ToolkitBitmap bitmap{};
  EXPECT_EQ(D_ISISAcquire(nullptr, &bitmap, 0), GetParam().result);
  // A failed acquire must leave the bitmap without storage, which is why this test has no
  // KernelFreeBitmap.
  EXPECT_EQ(KernelBitmapHasStorage(&bitmap), 0);
  WriteSettings({{"read-return-value", "\"Default\""}});
}

INSTANTIATE_TEST_SUITE_P(Faults, SaneApiFaultTest, testing::ValuesIn(kFaultCodes),
                         [](const auto &info) {
                           // Drops the 12 characters of "SANE_STATUS_", so SANE_STATUS_JAMMED
                           // gives the case name JAMMED. A status shorter than 12 characters would
                           // make substr throw.
                           return std::string(info.param.status).substr(12);
                         });

#ifdef ISISSCAN_PATH
TEST_F(SaneApiTest, IsisscanListsAndScansTheDevice) {
  std::string output;
  // The namespace is spelled out because a test body is a member of a testing::Test subclass,
  // where a plain Run would find GoogleTest's own member first.
  ASSERT_EQ(
      sane_test::Run(IsisscanEnvironment() + "timeout 120 " ISISSCAN_PATH " --list --json 2>&1",
                     &output),
      0)
      << output;
  // The device is listed as the bridge's, its device name and model apart.
  bool listed = false;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // The last argument turns exceptions off. Error output is merged into the same text, so a line
    // may not be JSON; it then parses to a discarded value, which is_object() rejects.
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("name", "") == kScanner) {
      listed = true;
      EXPECT_EQ(entry.value("kind", ""), "SANE device") << line;
      EXPECT_EQ(entry.value("device", ""), "test:0") << line;
      EXPECT_EQ(entry.value("model", ""), "Noname frontend-tester") << line;
    }
  }
  EXPECT_TRUE(listed) << output;

  WriteSettings({{"source", "\"Automatic Document Feeder\""}, {"test-picture", "\"Grid\""}});
  const fs::path out = fs::path(ScratchFolder()) / "isisscan-batch";
  // Files left by an earlier run would otherwise be counted among this batch's pages.
  fs::remove_all(out);
  fs::create_directories(out);
  ASSERT_EQ(sane_test::Run(IsisscanEnvironment() +
                               "timeout 120 " ISISSCAN_PATH " --quiet --scanner '" + kScanner +
                               "' --batch '" + (out / "page.tif").string() + "' 2>&1",
                           &output),
            0)
      << output;
  size_t files = 0;
  for (const auto &entry : fs::directory_iterator(out)) {
    files += entry.path().extension() == ".tif" ? 1 : 0;
  }
  EXPECT_EQ(files, 10u);
  // The batch name page.tif gets a four-digit page number before its extension, counted from 1, so
  // the tenth and last page is page0010.tif.
  EXPECT_TRUE(fs::exists(out / "page0010.tif"));
}

// The README's recipe for SANE's test backend scans a real page the first
// time: a dll.conf naming test, and the backend's own test.conf beside it
// (without it the backend's resolution is 1/65536 dpi and pages are 1 x 1).
TEST_F(SaneApiTest, ReadmeRecipeScansARealPage) {
  const fs::path installed = "/etc/sane.d/test.conf";
  if (!fs::exists(installed)) {
    GTEST_SKIP() << "no " << installed << " on this machine";
  }
  const fs::path folder = fs::path(ScratchFolder()) / "recipe";
  fs::remove_all(folder);
  fs::create_directories(folder / "sane");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // isisscan reads it.
  std::ofstream(folder / "sane" / "dll.conf") << "test\n";
  fs::copy_file(installed, folder / "sane" / "test.conf");
  std::string output;
  // The configuration folder, the settings file and the output are relative paths, so they depend
  // on the cd into the recipe folder. The settings file does not exist there yet, which makes this
  // a first run.
  ASSERT_EQ(sane_test::Run(
                "cd '" + folder.string() + "' && " + IsisscanEnvironment() +
                    "SANE_CONFIG_DIR=sane ISIS_SCANNER_SETTINGS=settings timeout 120 " ISISSCAN_PATH
                    " -d 'SANE test:0 (Noname frontend-tester)' "
                    "--resolution 150 -o page.pnm 2>&1",
                &output),
            0)
      << output;
  std::ifstream in(folder / "page.pnm", std::ios::binary);
  std::string error;
  const Image page = ParsePnm(std::string((std::istreambuf_iterator<char>(in)), {}), &error);
  // Only whole pixels count: 80 / 25.4 * 150 is 472.4 and gives 472, while 100 / 25.4 * 150 is
  // 590.6 and gives 590, not 591.
  EXPECT_EQ(page.width, 472) << error << output; // 80 x 100 mm at 150 dpi
  EXPECT_EQ(page.height, 590) << output;
}

// The device's own options through isisscan: each is listed by -A with its
// name, type, value and what it accepts, set by --set NAME=VALUE (kept) or,
// as scanimage takes them, --NAME VALUE after the scanner (for the run);
// values are checked against what the option accepts, and an inactive
// option says so.
struct DeviceOptionLine {
  const char *name;
  std::string arguments; // after -d and the scanner
  // In the cases below, 0 also covers a value clamped with a warning, 4 a refused value or an
  // inactive option, and 2 an option name nobody knows.
  int exitStatus;
  const char *message;      // in the output, "" for none
  const char *pictureAfter; // test-picture's value after the run
};

class DeviceOptionTest : public SaneApiTest,
                         public testing::WithParamInterface<DeviceOptionLine> {};

// Returns the exit status as text, so "0" means success. The output receives both standard output
// and the error stream, which is where tests can look for warnings.
std::string IsisscanLine(const std::string &arguments, std::string *output) {
  return std::to_string(sane_test::Run(IsisscanEnvironment() +
                                           "timeout 120 " ISISSCAN_PATH " -d '" + kScanner + "' " +
                                           arguments + " 2>&1",
                                       output));
}

// The option's entry in -A --json.
nlohmann::json OptionOf(const std::string &name) {
  // Each call starts isisscan afresh, so the entry shows what was stored by earlier runs, not the
  // state of a process still running.
  std::string output;
  IsisscanLine("-A --json", &output);
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("type", "") == "option" &&
        entry.value("name", "") == name) {
      return entry;
    }
  }
  // A null value stands for "not listed". Indexing a non-const null with a key yields null again,
  // so a comparison on the result fails the test without throwing.
  return nullptr;
}

TEST_P(DeviceOptionTest, IsSetCheckedAndKeptOrPutBack) {
  const DeviceOptionLine &line = GetParam();
  // Gray mode is what makes three-pass inactive for the Inactive case, and Solid black differs
  // from each picture the cases ask for, so a kept change is visible.
  WriteSettings({{"mode", "\"Gray\""}, {"depth", "8"}, {"test-picture", "\"Solid black\""}});
  std::string output;
  EXPECT_EQ(IsisscanLine(line.arguments, &output), std::to_string(line.exitStatus)) << output;
  // An empty message is found at position 0, so a case without one passes this check.
  EXPECT_NE(output.find(line.message), std::string::npos) << output;
  // Asked of a second isisscan run, this tells a kept value from one that lasted for a single run:
  // --set leaves Grid behind, while --test-picture Grid -n leaves Solid black.
  EXPECT_EQ(OptionOf("test-picture")["value"], line.pictureAfter);
}

// A number out of range and a word that is no number are treated differently: 500 becomes 128 with
// a warning and status 0, but "many" is refused with status 4. In the last case the first --set
// has already been kept when the second is refused, so Grid is expected afterwards.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceOptionTest,
    testing::Values(
        DeviceOptionLine{"SetKeepsIt", "--set test-picture=grid", 0, "set test-picture to Grid",
                         "Grid"},
        DeviceOptionLine{"DashDashForTheRun", "--test-picture Grid -n", 0,
                         "set test-picture to Grid", "Solid black"},
        DeviceOptionLine{"EqualsForTheRun", "--test-picture='Solid white' -n", 0,
                         "set test-picture to Solid white", "Solid black"},
        DeviceOptionLine{"NotInTheList", "--set test-picture=Stripes", 4,
                         "--set test-picture=Stripes was refused (test-picture accepts Solid "
                         "black, Solid white, Color pattern, Grid)",
                         "Solid black"},
        DeviceOptionLine{"PastTheRangeIsItsEnd", "--ppl-loss 500 -n", 0,
                         "warning: --ppl-loss 500: ppl-loss goes up to 128: using 128",
                         "Solid black"},
        DeviceOptionLine{"NoNumber", "--ppl-loss many -n", 4, "(ppl-loss accepts 0..128 step 1)",
                         "Solid black"},
        DeviceOptionLine{"NotABool", "--set hand-scanner=maybe", 4, "accepts yes, no",
                         "Solid black"},
        DeviceOptionLine{"Inactive", "--three-pass yes -n", 4,
                         "three-pass is inactive (another option's value turns it off)",
                         "Solid black"},
        DeviceOptionLine{"NoSuchOption", "--bogus 1 -n", 2,
                         "unknown option '--bogus', and the scanner has no option of that name",
                         "Solid black"},
        DeviceOptionLine{"AllOrNothing", "--set test-picture=Grid --set ppl-loss=many", 4,
                         "was refused", "Grid"}),
    [](const testing::TestParamInfo<DeviceOptionLine> &info) { return info.param.name; });

TEST_F(SaneApiTest, AllOptionsListsTheDevicesOwn) {
  WriteSettings({{"mode", "\"Gray\""}, {"three-pass", "false"}});
  const nlohmann::json picture = OptionOf("test-picture");
  // Must stop the test here if the option is missing: picture is const, and indexing a const null
  // throws instead of yielding null.
  ASSERT_TRUE(picture.is_object());
  EXPECT_EQ(picture["valueType"], "string");
  EXPECT_EQ(picture["title"], "Select the test picture");
  EXPECT_EQ(picture["accepts"], "Solid black|Solid white|Color pattern|Grid");
  EXPECT_EQ(picture["state"], "active");
  EXPECT_EQ(OptionOf("three-pass")["state"], "inactive") << "three-pass needs a colour mode";
  EXPECT_EQ(OptionOf("ppl-loss")["accepts"], "0..128 step 1");
  EXPECT_EQ(OptionOf("ppl-loss")["unit"], "pixel");
  std::string output;
  IsisscanLine("-A", &output);
  // The newline and two spaces tie the match to the start of a line in the list, so a mention of
  // the option inside other text does not count.
  EXPECT_NE(output.find("\n  --test-picture "), std::string::npos) << output;
  EXPECT_EQ(output.find("1,2,3,4,5"), std::string::npos) << "no ranges written out";
}

// A device option and isisscan's own in one scanimage line give scanimage's
// page.
TEST_F(SaneApiTest, DeviceOptionGivesScanimagesPage) {
  const Options opts = {{"mode", "\"Color\""},
                        {"depth", "8"},
                        {"test-picture", "\"Color pattern\""},
                        {"resolution", "75"}};
  std::string error;
  const Image want = ScanImage(opts, &error);
  ASSERT_FALSE(want.bytes.empty()) << error;
  // Stores a different mode and picture from the reference on purpose, so the pages can match only
  // if the command line's values override the stored ones.
  WriteSettings({{"mode", "\"Gray\""}, {"depth", "8"}, {"test-picture", "\"Solid black\""}});
  const fs::path out = fs::path(ScratchFolder()) / "device-option.pnm";
  // Removes an earlier run's page, which could otherwise be compared in place of a new one.
  fs::remove(out);
  std::string output;
  ASSERT_EQ(IsisscanLine("--mode color --test-picture 'Color pattern' --resolution 75 -o '" +
                             out.string() + "'",
                         &output),
            "0")
      << output;
  std::ifstream in(out, std::ios::binary);
  const Image got = ParsePnm(std::string((std::istreambuf_iterator<char>(in)), {}), &error);
  EXPECT_EQ(Compare(got, want), "") << error << output;
}

// The same scanimage line through isisscan: --resolution, -x and -y in
// millimetres give scanimage's pixel sizes and pixels at every resolution,
// and a width past the device's range is clamped to it with one warning, as
// scanimage does.
struct ScanimageLine {
  const char *name;
  int32_t resolution;
  double width;        // -x, millimetres
  double height;       // -y
  const char *warning; // what isisscan's warning says, "" for none
};

class ScanimageLineTest : public SaneApiTest, public testing::WithParamInterface<ScanimageLine> {};

TEST_P(ScanimageLineTest, IsisscanGivesScanimagesPage) {
  const ScanimageLine &line = GetParam();
  const Options base = {{"mode", "\"Gray\""}, {"depth", "8"}, {"test-picture", "\"Grid\""}};
  Options opts = base;
  opts.push_back({"resolution", std::to_string(line.resolution)});
  std::ostringstream x;
  std::ostringstream y;
  // Streaming the double gives "50" where std::to_string would give "50.000000". The same text
  // goes to both programs, so they start from identical lengths.
  x << line.width;
  y << line.height;
  // With the top left corner at 0, the bottom right corner equals the width and height that
  // isisscan takes as -x and -y.
  opts.push_back({"tl-x", "0"});
  opts.push_back({"tl-y", "0"});
  opts.push_back({"br-x", x.str()});
  opts.push_back({"br-y", y.str()});
  std::string error;
  // No pixel size is written down in the cases; the reference supplies it. For the 310 mm case the
  // range ends at 300 mm, which at 100 dpi is 1181.1 and so 1181 pixels.
  const Image want = ScanImage(opts, &error);
  ASSERT_FALSE(want.bytes.empty()) << error;

  // Only the base options are stored, so the resolution and the area have to reach the scan
  // through isisscan's arguments.
  WriteSettings(base);
  const fs::path out = fs::path(ScratchFolder()) / (std::string(line.name) + ".pnm");
  fs::remove(out);
  std::string output;
  ASSERT_EQ(sane_test::Run(IsisscanEnvironment() + "timeout 120 " ISISSCAN_PATH " --scanner '" +
                               kScanner + "' --resolution " + std::to_string(line.resolution) +
                               " -x " + x.str() + " -y " + y.str() + " --single '" + out.string() +
                               "' 2>&1",
                           &output),
            0)
      << output;
  std::ifstream in(out, std::ios::binary);
  const std::string pnm((std::istreambuf_iterator<char>(in)), {});
  const Image got = ParsePnm(pnm, &error);
  ASSERT_FALSE(got.bytes.empty()) << error << "\n" << output;
  EXPECT_EQ(Compare(got, want), "") << output;
  const size_t warned = output.find("isisscan: warning: ");
  if (line.warning[0] == '\0') {
    EXPECT_EQ(warned, std::string::npos) << output;
  } else {
    ASSERT_NE(warned, std::string::npos) << output;
    // Searching again from just past the first hit proves there is exactly one warning; the
    // expected text is then looked for from that warning onwards.
    EXPECT_EQ(output.find("isisscan: warning: ", warned + 1), std::string::npos) << output;
    EXPECT_NE(output.find(line.warning, warned), std::string::npos) << output;
  }
}

// The test backend's area is 0 to 300 mm here (the tests' test.conf), in
// steps of 1 mm, and it counts the pixels a length covers whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanimageLineTest,
    testing::Values(
        ScanimageLine{"X50At300", 300, 50, 40, ""}, ScanimageLine{"X50At100", 100, 50, 50, ""},
        ScanimageLine{"X100At150", 150, 100, 30, ""}, ScanimageLine{"X80At75", 75, 80, 100, ""},
        ScanimageLine{"X33At200", 200, 33, 21, ""}, ScanimageLine{"X7At600", 600, 7, 9, ""},
        ScanimageLine{"X299At72", 72, 299, 12, ""},
        ScanimageLine{"WiderThanTheDevice", 100, 310, 20,
                      "the width 310 mm is beyond the scanner's largest width: using "
                      "300 mm"}),
    [](const testing::TestParamInfo<ScanimageLine> &info) { return info.param.name; });
#endif

} // namespace
} // namespace sane_test
