// isisscan's tag options against the virtual scanner: the shortcuts and the
// tags they set, what --show and -A say a tag accepts, several --set's all
// or nothing, values the driver rounds, and --reset.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"

using namespace cli_test;
using nlohmann::json;

namespace {

// The built-in scanner's defaults.
const std::map<int, int> kDefaults = {{256, 1700}, {257, 2200}, {258, 8},
                                      {277, 1},    {282, 200},  {283, 200}};

// Every tag's current value, as --show --json reports it.
std::map<int, json> TagValues(const Sandbox &sandbox, const std::string &scanner = "") {
  // Starts a new process, so what it sees of earlier runs is what they left in the sandbox's
  // settings folder, not what a tag held while they ran.
  std::vector<std::string> args = {"--show", "--json"};
  if (!scanner.empty()) {
    args.insert(args.end(), {"--scanner", scanner});
  }
  RunResult run = sandbox.Run(args);
  // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::map<int, json> values;
  for (const json &line : OfType(JsonLines(run.out), "tag")) {
    values[line["tag"].get<int>()] = line["value"];
  }
  return values;
}

// ---- Shortcuts to tags -----------------------------------------------------

struct ShortcutCase {
  // Becomes the end of the test's name, so it must be unique in its list and made of letters,
  // digits and underscores.
  const char *name;
  std::vector<std::string> args;
  std::map<int, int> tags; // the values during the run
};

// GoogleTest finds this by the argument's type and prints the name in its messages; otherwise it
// would dump the bytes of the struct.
void PrintTo(const ShortcutCase &c, std::ostream *out) { *out << c.name; }

// GoogleTest builds a new fixture for each case, so every case starts with an empty settings
// folder and the built-in defaults.
class ShortcutTest : public ::testing::TestWithParam<ShortcutCase> {
protected:
  Sandbox sandbox;
};

// The shortcut's tags hold for the run (--show runs after them), and are put
// back afterwards: the stored settings are the defaults again.
TEST_P(ShortcutTest, SetsItsTagsForThisRunOnly) {
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--show", "--json"});
  RunResult run = sandbox.Run(args);
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> lines = JsonLines(run.out);
  // For A4 at 200 dpi, 210 mm is 1653.5 pixels: 1653 whole ones, rounded up to 1656 as the next
  // multiple of 4. The height of 297 mm is 2338.6 pixels and stays at 2338, as lengths have no
  // step. At 100 dpi the same sums give 826, rounded to 828, and 1169. 100 x 50 mm gives 787,
  // rounded to 788, and 393.
  for (const auto &[tag, value] : GetParam().tags) {
    EXPECT_EQ(TagOf(lines, tag)["value"], value) << "tag " << tag << "\n" << run.out;
  }
  std::map<int, json> after = TagValues(sandbox);
  // Goes through all the defaults, not just the case's own tags, so a shortcut that changed some
  // other tag in this table and left it changed fails too.
  for (const auto &[tag, value] : kDefaults) {
    EXPECT_EQ(after[tag], value) << "tag " << tag << " was not put back";
  }
}

// Sizes are millimetres (or inches) at the resolution of the run, in the
// whole pixels they cover (as SANE backends count scanimage's millimetres);
// the width is rounded up to the scanner's step of 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutTest,
    ::testing::Values(
        ShortcutCase{"Resolution", {"--resolution", "300"}, {{282, 300}, {283, 300}}},
        ShortcutCase{"Lineart", {"--mode", "lineart"}, {{277, 1}, {258, 1}}},
        ShortcutCase{"Color", {"--mode", "COLOR"}, {{277, 3}, {258, 8}}},
        ShortcutCase{"Gray", {"--mode", "gray"}, {{277, 1}, {258, 8}}},
        ShortcutCase{"A4", {"--page-size", "a4"}, {{256, 1656}, {257, 2338}}},
        ShortcutCase{
            "A4At100", {"--page-size", "a4", "--resolution", "100"}, {{256, 828}, {257, 1169}}},
        ShortcutCase{"ResolutionKeepsTheArea", {"--resolution", "100"}, {{256, 848}, {257, 1100}}},
        ShortcutCase{"Legal", {"--page-size", "legal"}, {{256, 1700}, {257, 2800}}},
        ShortcutCase{"Inches", {"--page-size", "8.5x11in"}, {{256, 1700}, {257, 2200}}},
        ShortcutCase{"Millimetres", {"--page-size", "100x50"}, {{256, 788}, {257, 393}}},
        ShortcutCase{"XY", {"-x", "100", "-y", "50"}, {{256, 788}, {257, 393}}},
        ShortcutCase{
            "XAfterPageSize", {"--page-size", "letter", "-x", "100"}, {{256, 788}, {257, 2200}}},
        // The built-in scanner has a feeder: adf changes nothing.
        ShortcutCase{"SourceAdfAlready", {"--source", "adf"}, {{1283, 65538}}},
        ShortcutCase{
            "SourceInSaneWords", {"--source", "Automatic Document Feeder"}, {{1283, 65538}}}),
    [](const ::testing::TestParamInfo<ShortcutCase> &info) { return info.param.name; });

// Checks the file as well as the tags: 100 mm at 200 dpi is 787 whole pixels, rounded up to 788,
// and lineart gives one bit per sample. The stored width and depth must then be the defaults,
// although the scan used other values.
TEST(ShortcutScanTest, ScansWithTheShortcutsThenPutsThemBack) {
  Sandbox sandbox;
  RunResult run = sandbox.Run({"--single", "a.tif", "-x", "100", "--mode", "lineart"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  TiffFacts facts = ReadTiff(sandbox.root() / "a.tif");
  EXPECT_EQ(facts.width, 788u);
  EXPECT_EQ(facts.bitsPerSample, 1u);
  EXPECT_EQ(TagValues(sandbox)[256], 1700);
  EXPECT_EQ(TagValues(sandbox)[258], 8);
}

// --resolution comes before the sizes --set gives: a scanner keeps its
// area, so a letter flatbed at 150 dpi takes a width of 2550 at 300 dpi.
TEST(ShortcutScanTest, TheResolutionComesBeforeTheSizesSet) {
  // 1275 pixels at 150 dpi and 2550 at 300 dpi are both 8.5 inches, and 1650 and 3300 are both 11.
  // Were the sizes set while the scanner was still at 150 dpi, 2550 would ask for twice its width.
  Sandbox sandbox;
  // The step of 1 matters: 2550 is not a multiple of 4, so a step of 4 would not leave the width
  // as given.
  sandbox.WriteProfile("letter.json", R"({"name": "Letter", "feeder": false, "tags": {
      "ImageWidth": {"value": 1275, "step": 1}, "ImageLength": 1650,
      "XResolution": {"value": 150, "choices": [150, 300]},
      "YResolution": {"value": 150, "choices": [150, 300]}}})");
  RunResult run = sandbox.Run({"-d", "Letter", "--resolution", "300", "--set", "ImageWidth=2550",
                               "--set", "ImageLength=3300", "--single", "a.tif"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  TiffFacts facts = ReadTiff(sandbox.root() / "a.tif");
  EXPECT_EQ(facts.width, 2550u);
  EXPECT_EQ(facts.height, 3300u);
}

// The counterpart of SetsItsTagsForThisRunOnly: with --save-settings the shortcuts' values must
// still be there in a later process. No scan is asked for.
TEST(ShortcutScanTest, SaveSettingsKeepsThem) {
  Sandbox sandbox;
  RunResult run = sandbox.Run({"--resolution", "150", "--mode", "color", "--save-settings"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::map<int, json> after = TagValues(sandbox);
  EXPECT_EQ(after[282], 150);
  EXPECT_EQ(after[283], 150);
  EXPECT_EQ(after[277], 3);
}

// ---- What a tag accepts ----------------------------------------------------

struct AcceptsCase {
  int tag;
  // An empty array is not the same as null: it is a list that allows nothing, which the table
  // shows as "no value".
  json choices; // null: no list
  json step;    // null: none
  // What the tag's row in the table ends with.
  const char *text;
};

TEST(ShowAcceptsTest, ChoicesAndStepInJsonAndTable) {
  Sandbox sandbox;
  // Each entry brings out one form of the answer: a step without a list, a list of two, and an
  // empty list. The tags not named here show what the scanner has without a profile's help.
  sandbox.WriteProfile("colour.json", R"({"name": "Colour", "tags": {
      "ImageWidth": {"value": 1280, "default": 1280, "step": 8},
      "SamplesPerPixel": {"value": 3, "choices": [1, 3]},
      "1293": {"value": 0, "choices": []}}})");
  // The width's limit follows from its step: 1700 is not a multiple of 8, and 1696 (212 x 8) is
  // the largest one below it. For tag 258 the two outputs differ on purpose: JSON carries the
  // driver's whole list, the table only the depths that can be scanned.
  const AcceptsCase cases[] = {
      {256, nullptr, 8, "8..1696, multiples of 8 (others are rounded up)"},
      {257, nullptr, nullptr, "1..2800"},
      // 16 bits make no depth the library scans with either SamplesPerPixel.
      {258, json::array({1, 4, 8, 16}), nullptr, "1, 4 or 8"},
      {277, json::array({1, 3}), nullptr, "1 or 3"},
      {282, json::array({100, 150, 200, 300, 400}), nullptr, "100, 150, 200, 300 or 400"},
      {1293, json::array(), nullptr, "no value"},
  };
  RunResult run = sandbox.Run({"-A", "--json", "-d", "Colour"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> lines = JsonLines(run.out);
  for (const AcceptsCase &c : cases) {
    json line = TagOf(lines, c.tag);
    // A key that is absent reads as null here, so null in a case accepts both a missing key and an
    // explicit null.
    EXPECT_EQ(line["choices"], c.choices) << line;
    EXPECT_EQ(line["step"], c.step) << line;
  }
  EXPECT_EQ(TagOf(lines, 256)["value"], 1280);

  // The same question without --json. It replaces run, but lines keeps the JSON answer for the
  // area check at the end.
  run = sandbox.Run({"-A", "-d", "Colour"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.out.find("\nname "), std::string::npos) << "names first\n" << run.out;
  // Rows by name, then number; the feeder tag's value as its source.
  std::map<std::string, std::string> rows;
  // Files each line under its first two words, so a row can be found by name or by number. Lines
  // that are not rows land under words of their own, which no check looks up.
  std::istringstream table(run.out);
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string name;
    std::string number;
    fields >> name >> number;
    rows[number] = line;
    rows[name] = line;
  }
  for (const AcceptsCase &c : cases) {
    const std::string &line = rows[std::to_string(c.tag)];
    // A tag without a row yields an empty string from the map. Stopping here keeps the subtraction
    // below from wrapping round and substr from throwing.
    ASSERT_GE(line.size(), std::string(c.text).size()) << c.tag << "\n" << run.out;
    EXPECT_EQ(line.substr(line.size() - std::string(c.text).size()), c.text) << line;
  }
  // Finding the same line under both keys shows that the name and the number stand in one row.
  EXPECT_EQ(rows["ImageWidth"], rows["256"]);
  EXPECT_NE(rows["1283"].find("  adf (65538)"), std::string::npos) << rows["1283"];
  // 1696 pixels at 200 dpi are 8.48 inches, or 215.4 mm, and 2800 are 14 inches, or 355.6 mm. The
  // width is the stepped limit, not the built-in 1700.
  EXPECT_NE(run.out.find("\nlargest area: 215.4 x 355.6 mm (1696 x 2800 px at 200 x 200 dpi)\n"),
            std::string::npos)
      << run.out;
  const std::vector<json> areas = OfType(lines, "area");
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0]["maxWidth"], 1696);
  EXPECT_EQ(areas[0]["maxLength"], 2800);
}

// ---- All or nothing -----------------------------------------------------------

struct RefusalCase {
  const char *name;
  std::vector<std::string> args;
  // Only a part of the message, so a case need not spell out the whole line.
  const char *message; // on stderr
};

void PrintTo(const RefusalCase &c, std::ostream *out) { *out << c.name; }

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {
protected:
  Sandbox sandbox;
};

// A refusal anywhere leaves every tag as it was, stored and in the driver,
// says why, and scans nothing.
TEST_P(RefusalTest, LeavesEveryTagAsItWas) {
  // ImageLength is refused by the driver itself, whatever its value.
  sandbox.WriteProfile("picky.json", R"({"name": "Picky", "faults": [
      {"message": "MSG_SET_TAG", "tag": "ImageLength", "status": -4400}]})");
  // Moves two tags away from their defaults and stores them. Without this, a refusal that wrongly
  // reset the scanner to its defaults would look the same as one that changed nothing.
  RunResult first = sandbox.Run({"-d", "Picky", "--set", "XResolution=150", "--set", "256=1200"});
  ASSERT_EQ(first.exitStatus, kExitSuccess) << Describe(first);
  const std::map<int, json> before = TagValues(sandbox, "Picky");

  // Without a refusal these arguments would scan, so the absence of page lines below shows that
  // the run stopped before its first page.
  std::vector<std::string> args = {"-d", "Picky", "--no-files", "--json"};
  // In most cases the driver takes XResolution=300 before a later argument is refused. As 150 is
  // stored, a value that was not undone shows up in the final comparison.
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  RunResult run = sandbox.Run(args);
  EXPECT_EQ(run.exitStatus, kExitRefused) << Describe(run);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no tag was changed"), std::string::npos) << run.err;
  std::vector<json> lines = JsonLines(run.out);
  EXPECT_TRUE(OfType(lines, "page").empty()) << run.out;
  ASSERT_EQ(OfType(lines, "error").size(), 1u) << run.out;
  // The status in the JSON error must agree with the one the process exited with.
  EXPECT_EQ(OfType(lines, "error")[0]["exitStatus"], kExitRefused);

  // Compares the whole maps, so a tag that appeared or vanished fails as well as one that changed.
  EXPECT_EQ(TagValues(sandbox, "Picky"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        RefusalCase{"NotAChoice",
                    {"--set", "XResolution=300", "--set", "BitsPerSample=7"},
                    "--set BitsPerSample=7 was refused (BitsPerSample accepts 1, 4, 8 or 16)"},
        RefusalCase{
            "DriverRefusesTheLast",
            {"--set", "XResolution=300", "--set", "YResolution=300", "--set", "ImageLength=1000"},
            "--set ImageLength=1000 was refused"},
        RefusalCase{"NotAChoiceAfterASet",
                    {"--set", "XResolution=300", "--set", "YResolution=250"},
                    "--set YResolution=250 was refused (YResolution accepts 100, 150, 200, 300 "
                    "or 400)"},
        RefusalCase{"LibraryCannotScan16Bits",
                    {"--set", "XResolution=300", "--set", "BitsPerSample=16"},
                    "the library cannot scan 1 x 16 bits per pixel"},
        RefusalCase{"LibraryCannotScan3x4",
                    {"--set", "SamplesPerPixel=3", "--set", "BitsPerSample=4"},
                    "the library cannot scan 3 x 4 bits per pixel"},
        RefusalCase{"ShortcutRefusedAfterASet",
                    {"--set", "XResolution=300", "--page-size", "a4"},
                    "the height 297 mm was refused"},
        RefusalCase{"FeederBitIsReadOnly",
                    {"--resolution", "300", "--source", "flatbed"},
                    "--source flatbed was refused"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

// ---- Values beyond the scanner's range ------------------------------------------

// A size past the scanner's largest area, or a resolution it does not have,
// is brought to the nearest it takes with one warning naming the value used,
// as scanimage does for a device's range.
struct ClampCase {
  const char *name;
  std::vector<std::string> arguments;
  std::map<int, int> tags;
  size_t warnings; // one for each value brought within range
  // Looked for in the last warning only; where both sizes are too large, that is the one about the
  // length.
  const char *warning;
};

class ClampTest : public ::testing::TestWithParam<ClampCase> {};

// At 200 dpi 250 mm would be 1968 pixels, so the width becomes 1700, which is 215.9 mm. At 100 dpi
// 400 mm would be 1574 pixels and the limit is 1400, the same 355.6 mm as 2800 at 200 dpi. 250 dpi
// lies midway between 200 and 300 and goes to the lower; 1200 goes to 400, the top of the list.
TEST_P(ClampTest, UsesTheNearestValueWithOneWarning) {
  const ClampCase &clamp = GetParam();
  Sandbox sandbox;
  std::vector<std::string> arguments = clamp.arguments;
  // --show comes last and reports the values in use during this run, after they were brought
  // within range.
  arguments.insert(arguments.end(), {"--show", "--json"});
  RunResult run = sandbox.Run(arguments);
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> lines = JsonLines(run.out);
  for (const auto &[tag, value] : clamp.tags) {
    EXPECT_EQ(TagOf(lines, tag)["value"], value) << "tag " << tag << "\n" << run.out;
  }
  std::vector<json> warnings = OfType(lines, "warning");
  // An ASSERT, because back() below needs at least one warning.
  ASSERT_EQ(warnings.size(), clamp.warnings) << run.out;
  EXPECT_NE(warnings.back()["message"].get<std::string>().find(clamp.warning), std::string::npos)
      << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClampTest,
    ::testing::Values(
        ClampCase{
            "WiderThanTheScanner",
            {"-x", "250"},
            {{256, 1700}},
            1,
            "the width 250 mm is beyond the scanner's largest width: using 215.9 mm (1700 px at "
            "200 dpi)"},
        ClampCase{"HugePageSize",
                  {"--page-size", "5000x5000"},
                  {{256, 1700}, {257, 2800}},
                  2,
                  "using 355.6 mm (2800 px at 200 dpi)"},
        ClampCase{"LongerAtAnotherResolution",
                  {"--resolution", "100", "-y", "400"},
                  {{282, 100}, {257, 1400}},
                  1,
                  "using 355.6 mm (1400 px at 100 dpi)"},
        ClampCase{"ResolutionOffTheList",
                  {"--resolution", "250"},
                  {{282, 200}, {283, 200}},
                  1,
                  "--resolution 250: the scanner has no 250 dpi: using 200 dpi"},
        ClampCase{"ResolutionBeyondTheList",
                  {"--resolution", "1200"},
                  {{282, 400}, {283, 400}},
                  1,
                  "using 400 dpi"}),
    [](const ::testing::TestParamInfo<ClampCase> &info) { return info.param.name; });

// ---- Rounding and reset ---------------------------------------------------------

TEST(TagSetTest, RoundedValueIsReportedAsSet) {
  // The width goes up to the next multiple of 4: 1501 becomes 1504 and 1601 becomes 1604. The
  // output must name both the value asked for and the one in force.
  Sandbox sandbox;
  RunResult run = sandbox.Run({"--set", "ImageWidth=1501"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.out.find("set ImageWidth (256) to 1504 (1501 rounded by the driver)\n"),
            std::string::npos)
      << run.out;

  run = sandbox.Run({"--set", "ImageWidth=1601", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> sets = OfType(JsonLines(run.out), "set");
  ASSERT_EQ(sets.size(), 1u) << run.out;
  EXPECT_EQ(sets[0]["value"], 1604);
  EXPECT_EQ(sets[0]["given"], 1601);
  // --set lasts beyond its run without --save-settings, unlike the shortcuts, and it is the
  // rounded value that is stored.
  EXPECT_EQ(TagValues(sandbox)[256], 1604);
}

TEST(TagSetTest, ResetPutsEveryTagBackToItsDefaultAndKeepsThat) {
  Sandbox sandbox;
  // Mixes tags given by name and by number, so both forms have to work in one command.
  RunResult run = sandbox.Run({"--set", "XResolution=300", "--set", "257=1000", "--set",
                               "BitsPerSample=1", "--set", "1293=1"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  // Makes sure that the value was really stored, or the reset would have nothing to prove for this
  // tag.
  EXPECT_EQ(TagValues(sandbox)[1293], 1);

  run = sandbox.Run({"--reset", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_FALSE(OfType(JsonLines(run.out), "reset").empty()) << run.out;

  // Asks in a new process, so the defaults must have been stored and not just set for the run that
  // reset them.
  run = sandbox.Run({"--show", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  // Compares each tag with the default reported beside it, which covers tags this test never set
  // and needs no table of expected values.
  for (const json &line : OfType(JsonLines(run.out), "tag")) {
    EXPECT_EQ(line["value"], line["default"]) << line;
  }
}

} // namespace
