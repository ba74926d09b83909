// scanimage's command lines through isisscan on the built-in scanner: the
// options scanimage users type, --batch with and without a printf-style
// pattern, getopt_long's prefixes, the mode words, and pages whose pixels
// follow the resolution over the same paper.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace cli_test {
namespace {

using nlohmann::json;

struct HabitPage {
  const char *file; // relative to the sandbox
  int width;
  int height;
  int bitsPerPixel;
};

struct HabitCase {
  const char *name;
  std::vector<std::string> arguments;
  std::vector<HabitPage> pages; // every page, in order
};

class HabitTest : public ::testing::TestWithParam<HabitCase> {};

TEST_P(HabitTest, WritesScanimagesPages) {
  const HabitCase &habit = GetParam();
  Sandbox sandbox;
  std::filesystem::create_directories(sandbox.root() / "pat");
  std::vector<std::string> arguments = habit.arguments;
  arguments.push_back("--json");
  RunResult run = sandbox.Run(arguments);
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  const std::vector<json> pages = OfType(JsonLines(run.out), "page");
  ASSERT_EQ(pages.size(), habit.pages.size()) << run.out;
  for (size_t i = 0; i < pages.size(); ++i) {
    const HabitPage &want = habit.pages[i];
    EXPECT_EQ(pages[i]["file"], want.file) << pages[i];
    EXPECT_EQ(pages[i]["width"], want.width) << pages[i];
    EXPECT_EQ(pages[i]["height"], want.height) << pages[i];
    EXPECT_EQ(pages[i]["bitsPerPixel"], want.bitsPerPixel) << pages[i];
    EXPECT_TRUE(std::filesystem::is_regular_file(sandbox.root() / want.file)) << want.file;
  }
  // No file but the pages' (the pattern of an option's name is never taken).
  size_t files = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(sandbox.root())) {
    const std::string name = entry.path().filename().string();
    files += entry.is_regular_file() && name.find('.') != std::string::npos &&
                     entry.path().parent_path().filename() != "settings"
                 ? 1
                 : 0;
  }
  EXPECT_EQ(files, habit.pages.size()) << run.out;
}

// The built-in scanner: letter paper, 1700 x 2200 px at 200 dpi, widths in
// steps of 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, HabitTest,
    ::testing::Values(
        HabitCase{"BatchWithoutPattern",
                  {"--batch", "--quiet", "--batch-count", "2"},
                  {{"out1.tif", 1700, 2200, 8}, {"out2.tif", 1700, 2200, 8}}},
        HabitCase{"ShortBatch", {"-b", "-p", "--batch-count", "1"}, {{"out1.tif", 1700, 2200, 8}}},
        HabitCase{"ShortBatchWithPattern",
                  {"-b", "p%d.pnm", "--batch-count", "1"},
                  {{"p1.pnm", 1700, 2200, 8}}},
        HabitCase{
            "BatchThenMaxPages", {"--batch", "--max-pages", "1"}, {{"out1.tif", 1700, 2200, 8}}},
        HabitCase{"BatchPrintfPattern",
                  {"--batch=pat/scan%04d.tif", "--batch-count", "2"},
                  {{"pat/scan0001.tif", 1700, 2200, 8}, {"pat/scan0002.tif", 1700, 2200, 8}}},
        HabitCase{"BatchStartAndIncrement",
                  {"--batch", "s%d.pnm", "--batch-start", "3", "--batch-increment", "4",
                   "--batch-count", "2"},
                  {{"s3.pnm", 1700, 2200, 8}, {"s7.pnm", 1700, 2200, 8}}},
        HabitCase{
            "BatchDouble",
            {"--batch=d%02d", "--batch-double", "--batch-count", "3"},
            {{"d01.tif", 1700, 2200, 8}, {"d03.tif", 1700, 2200, 8}, {"d05.tif", 1700, 2200, 8}}},
        HabitCase{"PercentInTheName",
                  {"--batch=100%%-%d.tif", "--batch-count", "1"},
                  {{"100%-1.tif", 1700, 2200, 8}}},
        HabitCase{"ResolutionKeepsThePaper",
                  {"--resolution", "100", "--single", "r100.tif"},
                  {{"r100.tif", 848, 1100, 8}}},
        HabitCase{"ResolutionPrefixAndOutputFile",
                  {"--res", "300", "-o", "r300.tif"},
                  {{"r300.tif", 2548, 3300, 8}}},
        HabitCase{"LongPrefixes",
                  {"--device-n", "Virtual Scanner", "--output-f", "p.tif", "--reso", "150"},
                  {{"p.tif", 1272, 1650, 8}}},
        HabitCase{"ModeColour", {"--mode", "colour", "-o", "c.tif"}, {{"c.tif", 1700, 2200, 24}}},
        HabitCase{"ModeColorPrefix", {"--mode", "col", "-o", "c.tif"}, {{"c.tif", 1700, 2200, 24}}},
        HabitCase{"ModeGrey", {"--mode", "grey", "-o", "g.tif"}, {{"g.tif", 1700, 2200, 8}}},
        HabitCase{"ModeBinary", {"--mode", "binary", "-o", "b.tif"}, {{"b.tif", 1700, 2200, 1}}},
        HabitCase{
            "ModeBackendWord", {"--mode", "Lineart", "-o", "l.tif"}, {{"l.tif", 1700, 2200, 1}}},
        HabitCase{"Depth", {"--depth", "1", "-o", "d.tif"}, {{"d.tif", 1700, 2200, 1}}},
        HabitCase{"ColourDepth",
                  {"--mode", "color", "--depth", "8", "-o", "c.tif"},
                  {{"c.tif", 1700, 2200, 24}}},
        HabitCase{"AreaCornerAndSize",
                  {"-l", "10", "-t", "20", "-x", "50", "-y", "30", "-o", "a.tif"},
                  {{"a.tif", 396, 236, 8}}}),
    [](const ::testing::TestParamInfo<HabitCase> &info) { return info.param.name; });

// What would fail after the scan is said before a sheet is used: no page is
// reported, and the status says why.
struct BeforeSheetCase {
  const char *name;
  std::vector<std::string> arguments;
  int exitStatus;
  const char *message;
};

class BeforeSheetTest : public ::testing::TestWithParam<BeforeSheetCase> {};

TEST_P(BeforeSheetTest, IsRefusedBeforeTheScan) {
  const BeforeSheetCase &c = GetParam();
  Sandbox sandbox;
  std::filesystem::create_directories(sandbox.root() / "dd");
  RunResult run = sandbox.Run(c.arguments);
  EXPECT_EQ(run.exitStatus, c.exitStatus) << Describe(run);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("page 1"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BeforeSheetTest,
    ::testing::Values(
        BeforeSheetCase{"SingleIntoAFolder",
                        {"--single", "dd"},
                        3,
                        "isisscan: dd is a folder: give a file name (dd/page.tif)\n"},
        BeforeSheetCase{
            "SingleIntoAFolderOverwriting", {"--single", "dd", "--overwrite"}, 3, "dd is a folder"},
        BeforeSheetCase{"NameEndingInASlash", {"-o", "dd/"}, 3, "dd/ is a folder"},
        BeforeSheetCase{"OneFileIntoAFolder", {"--one-file", "dd", "--append"}, 3, "is a folder"},
        BeforeSheetCase{"GreyPagesAsG4",
                        {"--single", "g.tif", "--format", "g4"},
                        3,
                        "G4 needs 1-bit pages, and the scanner is set to 1 x 8 bits: add --mode "
                        "lineart"},
        // A name that is no tag may be the scanner's own option: known once
        // the driver is loaded, which the virtual scanner has none of.
        BeforeSheetCase{"UnknownDeviceOption",
                        {"--set", "Sharpness=3", "--single", "s.tif"},
                        2,
                        "unknown tag or device option 'Sharpness'"},
        BeforeSheetCase{"UnknownDashDashOption",
                        {"-d", "Virtual Scanner", "--sharpness", "3", "-o", "s.tif"},
                        2,
                        "unknown option '--sharpness', and the scanner has no option of that "
                        "name"},
        BeforeSheetCase{"PngIntoTifFiles",
                        {"--batch=out%d.tif", "--format", "png"},
                        2,
                        "would write PNG data into out%d.tif"}),
    [](const ::testing::TestParamInfo<BeforeSheetCase> &info) { return info.param.name; });

// A blank sheet skipped with --single has a status of its own.
TEST(SkipBlankTest, BlankSinglePageExitsWithItsOwnStatus) {
  Sandbox sandbox;
  // Every page has less ink than all of its pixels: each counts as blank.
  RunResult run = sandbox.Run({"--single", "b.tif", "--skip-blank=100", "--json"});
  EXPECT_EQ(run.exitStatus, 6) << Describe(run);
  EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "b.tif"));
  EXPECT_NE(run.err.find("the page was blank"), std::string::npos) << run.err;
  const std::vector<json> summary = OfType(JsonLines(run.out), "summary");
  ASSERT_EQ(summary.size(), 1u) << run.out;
  EXPECT_EQ(summary[0]["skipped"], 1);
  EXPECT_EQ(summary[0]["exitStatus"], 6);
  run = sandbox.Run({"--single", "b.tif", "--skip-blank"});
  EXPECT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_TRUE(std::filesystem::exists(sandbox.root() / "b.tif"));
}

// -n sets the options and scans nothing; they last for the run only.
TEST(DontScanTest, SetsTheOptionsAndScansNothing) {
  Sandbox sandbox;
  RunResult run = sandbox.Run({"-n", "--resolution", "300", "--mode", "color"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.out.find("set XResolution (282) to 300"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("page 1"), std::string::npos) << run.out;
  run = sandbox.Run({"-A", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_EQ(TagOf(JsonLines(run.out), 282)["value"], 200);
}

// A terminal for isisscan: a tmux server of the test's own, kept up by an
// idle first window whatever the command does, and a window running the
// command, which signals when it is done. Lines typed wait in the terminal
// until the command reads them.
class Terminal {
public:
  static constexpr char kTmux[] = "/usr/bin/tmux";

  Terminal(const Sandbox &sandbox, const std::string &command)
      : sandbox_(sandbox), socket_((sandbox.root() / "tmux.socket").string()) {
    const std::string signal = std::string(kTmux) + " -S '" + socket_ + "' wait-for -S done";
    started_ =
        Tmux({"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", "200", "-y", "60", "cat"}) &&
        Tmux({"new-window", "-d", "-t", "t:1", "-c", sandbox.root().string(),
              command + "; " + signal});
  }
  ~Terminal() { Tmux({"kill-server"}); }

  bool started() const { return started_; }
  bool Type(const std::string &line) {
    return Tmux({"send-keys", "-t", "t:1", "-l", line}) &&
           Tmux({"send-keys", "-t", "t:1", "Enter"});
  }
  bool Key(const std::string &key) { return Tmux({"send-keys", "-t", "t:1", key}); }
  bool WaitDone() { return Tmux({"wait-for", "done"}); }

private:
  bool Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"-S", socket_});
    RunResult run = sandbox_.Run(args, {}, kTmux);
    EXPECT_EQ(run.exitStatus, 0) << Describe(run);
    return run.exitStatus == 0;
  }

  const Sandbox &sandbox_;
  std::string socket_;
  bool started_ = false;
};

// --select on a terminal (a tmux pane): the choice is kept for the next run,
// as the toolkit keeps a scanner choice; -d still names another for a run.
TEST(ScannerChoiceTest, ChoiceOnATerminalIsKeptForTheNextRuns) {
  if (!std::filesystem::exists(Terminal::kTmux)) {
    GTEST_SKIP() << "no tmux";
  }
  Sandbox sandbox;
  sandbox.WriteProfile("bench.json", R"({"name": "Bench Scanner"})");
  const std::string chosen = (sandbox.root() / "chosen.txt").string();
  {
    // The server starts with the sandbox's environment.
    Terminal terminal(sandbox, std::string(ISISSCAN_PATH) + " --select > '" + chosen + "'");
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.Type("2"));
    ASSERT_TRUE(terminal.WaitDone());
  }
  const std::string selected = ReadText(chosen);
  ASSERT_EQ(selected.rfind("selected: ", 0), 0u) << selected;
  const std::string name = selected.substr(10, selected.find('\n') - 10);
  EXPECT_NE(name, "Virtual Scanner") << "the second of the menu";

  RunResult run = sandbox.Run({"--list", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  for (const json &scanner : OfType(JsonLines(run.out), "scanner")) {
    EXPECT_EQ(scanner["current"], scanner["name"] == name) << scanner;
  }
  run = sandbox.Run({"--no-files", "--max-pages", "1"});
  EXPECT_NE(run.out.find("scanner: " + name + "\n"), std::string::npos) << run.out;
  run = sandbox.Run({"-d", "Virtual Scanner", "--no-files", "--max-pages", "1"});
  EXPECT_NE(run.out.find("scanner: Virtual Scanner\n"), std::string::npos) << run.out;
}

// --settings on a terminal: isisscan's screen of the tags takes NAME VALUE
// lines (a refused one is said and the screen goes on), Enter scans with
// them, q cancels and nothing is scanned.
struct ScreenCase {
  const char *name;
  std::vector<std::string> keys; // lines typed, each followed by Enter
  int exitStatus;
  int width; // of the page scanned; 0 for none
};

class SettingsScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(SettingsScreenTest, SetsTagsBeforeTheScan) {
  const ScreenCase &screen = GetParam();
  if (!std::filesystem::exists(Terminal::kTmux)) {
    GTEST_SKIP() << "no tmux";
  }
  Sandbox sandbox;
  const std::string status = (sandbox.root() / "status.txt").string();
  {
    Terminal terminal(sandbox, std::string(ISISSCAN_PATH) +
                                   " --settings --single s.tif; echo $? > '" + status + "'");
    ASSERT_TRUE(terminal.started());
    for (const std::string &key : screen.keys) {
      ASSERT_TRUE(terminal.Type(key));
    }
    ASSERT_TRUE(terminal.WaitDone());
  }
  EXPECT_EQ(ReadText(status), std::to_string(screen.exitStatus) + "\n");
  RunResult run;
  const std::filesystem::path page = sandbox.root() / "s.tif";
  if (screen.width == 0) {
    EXPECT_FALSE(std::filesystem::exists(page));
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(page));
  EXPECT_EQ(ReadTiff(page).width, static_cast<uint32_t>(screen.width));
  // The changes are kept, as --set's.
  run = sandbox.Run({"-A", "--json"});
  EXPECT_EQ(TagOf(JsonLines(run.out), 256)["value"], screen.width);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsScreenTest,
    ::testing::Values(
        ScreenCase{"EnterScansAsItIs", {""}, 0, 1700},
        ScreenCase{"ResolutionThenScan", {"XResolution 300", ""}, 0, 2548},
        ScreenCase{"RefusedThenAnother", {"XResolution 250", "ImageWidth 1200", ""}, 0, 1200},
        ScreenCase{
            "RefusalKeepsTheEarlierChange", {"XResolution 300", "XResolution 250", ""}, 0, 2548},
        ScreenCase{"UnknownNameThenScan", {"Sharpness 3", "bogus", ""}, 0, 1700},
        ScreenCase{"QuitScansNothing", {"XResolution 300", "q"}, 1, 0}),
    [](const ::testing::TestParamInfo<ScreenCase> &info) { return info.param.name; });

// --batch-prompt on a flatbed: a page after each Enter, until the end of
// input (Control-D), numbered as the batch's files.
TEST(BatchPromptTest, ScansASheetAfterEachEnter) {
  if (!std::filesystem::exists(Terminal::kTmux)) {
    GTEST_SKIP() << "no tmux";
  }
  Sandbox sandbox;
  sandbox.WriteProfile("flat.json", R"({"name": "Flat", "feeder": false})");
  const std::string status = (sandbox.root() / "status.txt").string();
  {
    Terminal terminal(sandbox, std::string(ISISSCAN_PATH) +
                                   " -d Flat --batch=f%d.pnm --batch-prompt --json > pages.txt;"
                                   " echo $? > '" +
                                   status + "'");
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.Type(""));
    ASSERT_TRUE(terminal.Type(""));
    ASSERT_TRUE(terminal.Key("C-d"));
    ASSERT_TRUE(terminal.WaitDone());
  }
  EXPECT_EQ(ReadText(status), "0\n");
  const std::vector<json> pages = OfType(JsonLines(ReadText(sandbox.root() / "pages.txt")), "page");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]["file"], "f1.pnm");
  EXPECT_EQ(pages[1]["file"], "f2.pnm");
  EXPECT_TRUE(std::filesystem::exists(sandbox.root() / "f2.pnm"));
  EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "f3.pnm"));
}

} // namespace
} // namespace cli_test
