// isisscan run as a process against the built-in virtual scanner and
// profile scanners: exit statuses, what it prints, and the files it writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "isisacq_version.h"

namespace fs = std::filesystem;
using cli_test::JsonLines;
using cli_test::OfType;
using cli_test::ReadTiff;
using cli_test::RunResult;
using cli_test::Sandbox;
using nlohmann::json;

namespace {

using namespace cli_test; // the exit statuses

// The built-in scanner: five letter-size sheets, 8-bit grey at 200 dpi.
constexpr int kBuiltinSheets = 5;
// Letter paper at 200 dpi: 8.5 in x 200 = 1700 pixels across. With 8-bit grey a row takes 1700
// bytes, so a whole page is 1700 x 2200 = 3740000 bytes, the number the PageNeverEnds case expects
// in its message. The constant is unsigned to compare with libtiff's 32-bit sizes without sign
// warnings.
constexpr uint32_t kBuiltinWidth = 1700;
constexpr uint32_t kBuiltinHeight = 2200;

// Names in folder that start with '.': temporary files left behind.
std::vector<std::string> HiddenEntries(const fs::path &folder) {
  // The iterator skips "." and "..", so a name found here is a real leftover. Subfolders are not
  // searched, which is why the tests pass the very folder the pages go to. A folder that does not
  // exist makes the iterator throw and the test fail.
  std::vector<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name[0] == '.') {
      names.push_back(name);
    }
  }
  return names;
}

// "f.tif", 3 gives "f0003.tif".
std::string Numbered(const std::string &base, int page, const std::string &extension = ".tif") {
  // Sixteen bytes hold any 32-bit int with its sign and the closing NUL. %04d is a minimum width:
  // 7 gives "0007", but 12345 would keep its five digits.
  char number[16];
  std::snprintf(number, sizeof(number), "%04d", page);
  return base + number + extension;
}

// googletest builds a new fixture object for each test, so a test begins with a sandbox of its
// own. Runs inside one test share it: files and stored settings of the first run are there for the
// second, which the tests with several runs depend on.
class IsisscanTest : public ::testing::Test {
protected:
  Sandbox sandbox;
};

// ---- Command line ----------------------------------------------------------

TEST_F(IsisscanTest, HelpPrintsUsageAndSucceeds) {
  // Help was asked for, so it belongs on stdout with a success status, and stderr stays empty. A
  // wrong command line is the opposite case: BadArgumentsTest expects stderr only, and not the
  // usage text.
  RunResult run = sandbox.Run({"--help"});
  EXPECT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.out.find("Usage: isisscan"), std::string::npos);
  EXPECT_NE(run.out.find("--batch[=PATTERN]"), std::string::npos);
  EXPECT_NE(run.out.find("Exit status"), std::string::npos);
  EXPECT_NE(run.out.find("--overwrite"), std::string::npos);
  EXPECT_NE(run.out.find("--append"), std::string::npos);
  // The line break is part of the expected text, so rewrapping this paragraph of the help breaks
  // the test even when the words stay the same.
  EXPECT_NE(run.out.find("gets the format's\n"), std::string::npos);
  EXPECT_TRUE(run.err.empty());
}

// One line each for the tool, the library, our ISIS toolkit and libtiff.
TEST_F(IsisscanTest, VersionNamesTheLibraryToolkitAndLibtiff) {
  // The long and the short spelling must give the same output, so both go through the same checks.
  for (const char *option : {"--version", "-V"}) {
    RunResult run = sandbox.Run({option});
    EXPECT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
    const std::string version = ISISACQ_VERSION_STRING;
    const std::string tiff = TIFFGetVersion();
    const std::string expected = "isisscan " + version + "\nisisacq " + version +
                                 "\nISIS toolkit " + version +
                                 "\nlibtiff: " + tiff.substr(0, tiff.find('\n')) + "\n";
    // Only the beginning is compared, because the list of formats that follows depends on the
    // build. substr from 0 accepts a length beyond the end, so output that is too short fails the
    // comparison instead of throwing.
    EXPECT_EQ(run.out.substr(0, expected.size()), expected) << Describe(run);
    // Then the formats of this build: TIFF and PNM always.
    const std::string formats = run.out.substr(std::min(run.out.size(), expected.size()));
    // rfind with position 0 can match only at index 0, which makes it a "starts with" test that
    // does not search the rest of the text.
    EXPECT_EQ(formats.rfind("formats: TIFF ", 0), 0u) << formats;
    // What stands between TIFF and PNM is left open, since it varies with the build. The min keeps
    // the unsigned subtraction from wrapping: for a 2-character text, 2 - 4 would be a huge start
    // index and substr would throw.
    EXPECT_EQ(formats.substr(formats.size() - std::min<size_t>(formats.size(), 4)), "PNM\n")
        << formats;
    EXPECT_TRUE(run.err.empty()) << Describe(run);
  }
}

// A copy of the tool in a folder without PIXDFLTN.DLL runs without the
// toolkit: --version still works and says the toolkit's version is unknown.
TEST_F(IsisscanTest, VersionWithoutTheToolkitSaysUnknown) {
  // The toolkit is looked for beside the program, so the copy needs a folder that holds nothing
  // else. Running the tool from its build folder would find the toolkit there.
  const fs::path alone = sandbox.root() / "alone";
  fs::create_directories(alone);
  const fs::path copy = alone / "isisscan";
  fs::copy_file(ISISSCAN_PATH, copy);
  // The third argument names the program to run, here the copy instead of the usual isisscan. The
  // second is the extra environment, empty in this run.
  RunResult run = sandbox.Run({"--version"}, {}, copy.string());
  EXPECT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.out.find(std::string("isisacq ") + ISISACQ_VERSION_STRING + "\n"),
            std::string::npos)
      << Describe(run);
  // The line breaks on both sides tie the match to a complete line, so "unknown" followed by more
  // text would not pass.
  EXPECT_NE(run.out.find("\nISIS toolkit unknown\n"), std::string::npos) << Describe(run);
}

// One wrong command line and the words that must appear in its complaint. The message is searched
// for, not compared whole, so a case fixes just the part that tells its error apart from the
// others.
struct BadArguments {
  std::vector<std::string> args;
  const char *message; // part of the complaint on stderr
};

// Readable test names and parameter texts for ctest.
std::string Joined(const std::vector<std::string> &args) {
  // The blank goes in front of an argument once some text is there, so there is none at either
  // end: {"--set", "282"} gives "--set 282". An empty list gives an empty text.
  std::string text;
  for (const std::string &arg : args) {
    text += (text.empty() ? "" : " ") + arg;
  }
  return text;
}

// googletest accepts only letters, digits and underscores in a test name and wants each name once.
// The index in front keeps names apart even when two argument lists shrink to the same letters. A
// run of other characters becomes one underscore: index 2 with {"-z"} gives "Case2_z".
std::string NameOf(size_t index, const std::vector<std::string> &args) {
  std::string name = "Case" + std::to_string(index);
  for (char c : Joined(args)) {
    // isalnum is undefined for negative values, and a plain char may be negative for bytes above
    // 127, so the cast comes first.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (name.back() != '_') {
      name += '_';
    }
  }
  // Cutting at the end leaves the index whole, so shortened names stay distinct.
  return name.substr(0, 60);
}

// googletest finds this overload through the type's namespace, so it must stay in the same
// namespace as BadArguments. Without it a failing case would be shown as the raw bytes of the
// struct.
void PrintTo(const BadArguments &c, std::ostream *out) { *out << Joined(c.args); }

// TEST_P needs a fixture derived from TestWithParam, so this one cannot reuse IsisscanTest and
// brings its own sandbox, new for each case.
class BadArgumentsTest : public ::testing::TestWithParam<BadArguments> {
protected:
  Sandbox sandbox;
};

// One line: the reason and where to look, not the whole help.
TEST_P(BadArgumentsTest, GiveUsageStatusAndMessage) {
  RunResult run = sandbox.Run(GetParam().args);
  EXPECT_EQ(run.exitStatus, kExitUsage) << Describe(run);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  // Together with the line count below, this keeps the complaint short: the help text must not be
  // poured out after a typing error.
  EXPECT_EQ(run.err.find("Usage: isisscan"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.rfind("isisscan: ", 0), 0u) << run.err;
  const std::string tail = "; try 'isisscan --help'\n";
  // Compares the end of stderr with the tail. The min makes the start index 0 when stderr is
  // shorter than the tail, so the check fails with a message where substr would otherwise throw.
  EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), tail.size())), tail)
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
  // A driver stores its settings when it is unloaded, so an empty settings folder shows that none
  // was loaded. Arguments therefore have to be checked before any scanner is touched.
  EXPECT_TRUE(fs::is_empty(sandbox.settings())) << "no driver may be loaded";
}

// Many cases add --show or --no-files so that the run has something to do and the complaint is
// about the option under test. Some numbers sit just past a limit: 4294967296 is 2^32, one more
// than 32 unsigned bits hold, and 70000 is above 65535, the highest 16-bit TIFF tag. A new case
// may go anywhere, but it shifts the index in the names of those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadArgumentsTest,
    ::testing::Values(
        BadArguments{{}, "nothing to do"}, BadArguments{{"--bogus"}, "unknown option '--bogus'"},
        BadArguments{{"-z"}, "unknown option '-z'"}, BadArguments{{"-x"}, "needs a value"},
        BadArguments{{"stray"}, "unexpected argument 'stray'"},
        BadArguments{{"--batch=--quiet"}, "'--quiet' is an option, not a file pattern"},
        BadArguments{{"--scanner"}, "needs a value"},
        BadArguments{{"--batch="}, "--batch needs a file name"},
        BadArguments{{"--quiet=yes", "--show"}, "takes no value"},
        BadArguments{{"--single", "a.tif", "--batch", "b.tif"}, "exclude each other"},
        BadArguments{{"--no-files", "--one-file", "b.tif"}, "exclude each other"},
        BadArguments{{"--no-files", "--max-pages", "0"}, "page count of 1 or more"},
        BadArguments{{"--no-files", "--max-pages", "two"}, "page count of 1 or more"},
        BadArguments{{"--no-files", "--max-pages", "99999999999"}, "page count of 1 or more"},
        BadArguments{{"--single", "a.tif", "--max-pages", "2"}, "--max-pages needs a batch"},
        BadArguments{{"--show", "--format", "g4"}, "--format needs a scan mode"},
        BadArguments{{"--show", "--settings"}, "--settings needs a scan mode"},
        BadArguments{{"--no-files", "--format", "bmp"}, "unknown format 'bmp'"},
        BadArguments{{"--no-files", "--format", "-3"}, "unknown format '-3'"},
        BadArguments{{"--set", "282"}, "--set needs TAG=VALUE"},
        BadArguments{{"--set", "70000=3"}, "unknown tag '70000'"},
        BadArguments{{"--set", "XResolution=high"}, "'high' is not a number"},
        BadArguments{{"--set", "XResolution=4294967296"}, "is not a number"},
        BadArguments{{"--set", "XResolution="}, "is not a number"},
        BadArguments{{"--select", "--scanner", "Virtual Scanner", "--show"}, "exclude each other"},
        BadArguments{{"--one-file", "a.tif", "--append", "--overwrite"},
                     "--append and --overwrite exclude each other"},
        BadArguments{{"--batch", "b.tif", "--append"}, "--append needs --one-file"},
        BadArguments{{"--single", "a.tif", "--append"}, "--append needs --one-file"},
        BadArguments{{"--no-files", "--append"}, "--append needs --one-file"},
        BadArguments{{"--no-files", "--overwrite"}, "--overwrite needs a scan mode that writes"},
        BadArguments{{"--show", "--overwrite"}, "--overwrite needs a scan mode that writes"},
        BadArguments{{"--overwrite=yes", "--single", "a.tif"}, "takes no value"},
        BadArguments{{"--resolution", "0", "--show"}, "--resolution needs dots per inch"},
        BadArguments{{"--resolution", "300dpi", "--show"}, "--resolution needs dots per inch"},
        BadArguments{{"--mode", "sepia", "--show"}, "'sepia' is not lineart (binary), gray"},
        BadArguments{{"--source", "drum", "--show"}, "'drum' is not flatbed or adf"},
        BadArguments{{"--page-size", "a5", "--show"}, "'a5' is not a4, letter, legal or WxH"},
        BadArguments{{"--page-size", "210x", "--show"}, "is not a4, letter, legal or WxH"},
        BadArguments{{"--page-size", "0x297", "--show"}, "is not a4, letter, legal or WxH"},
        BadArguments{{"--page-size", "200000x297", "--show"}, "is not a4, letter, legal or WxH"},
        BadArguments{{"-x", "-5", "--show"}, "-x needs a length in millimetres"},
        BadArguments{{"-y", "tall", "--show"}, "-y needs a length in millimetres"},
        BadArguments{{"--batch-count", "0", "--no-files"}, "--batch-count needs a page count"},
        BadArguments{{"--batch-start", "-1", "--batch", "b.tif"}, "--batch-start needs a file"},
        BadArguments{{"--batch-start", "5", "--no-files"}, "--batch-start needs --batch"},
        BadArguments{{"--save-settings", "--show"}, "--save-settings needs --resolution"},
        BadArguments{{"--resolution", "300"}, "last for this run only"},
        BadArguments{{"--resolutoin", "300"}, "did you mean '--resolution'?"},
        BadArguments{{"--max-pagez", "3"}, "did you mean '--max-pages'?"},
        BadArguments{{"--onefile"}, "did you mean '--one-file'?"},
        // Prefixes as getopt_long takes them: one option's, or none.
        BadArguments{{"--re", "--show"}, "option '--re' is ambiguous (--resolution, --reset)"},
        BadArguments{{"--batch", "scan%s.tif"}, "holds a '%' that is not %d, %0Nd or %%"},
        BadArguments{{"--batch=p%d-%d.tif"}, "holds more than one page number"},
        BadArguments{{"--batch-double", "--single", "a.tif"}, "need --batch"},
        BadArguments{{"-n", "--single", "a.tif"}, "exclude each other"},
        BadArguments{{"--depth", "32", "--show"}, "--depth needs bits per sample"},
        // After -d an unknown --NAME is the scanner's option, whose value is no option.
        BadArguments{{"-d", "Virtual Scanner", "--quiett", "--single", "a.tif"},
                     "unknown option '--quiett' (did you mean '--quiet'?)"},
        BadArguments{{"-l", "left", "--show"}, "-l needs a length in millimetres"}),
    [](const ::testing::TestParamInfo<BadArguments> &info) {
      // Without a name function googletest would number the cases 0, 1, 2, and a failure would not
      // show which command line it was.
      return NameOf(info.index, info.param.args);
    });

// ---- Scanners ----------------------------------------------------------------

TEST_F(IsisscanTest, ListShowsBuiltinAndProfileScannersAndTheCurrentOne) {
  // A profile file is all it takes to add a scanner: the tool then lists it next to the built-in
  // one. It must be written before the run, because each run is a new process that looks at the
  // folder itself.
  sandbox.WriteProfile("bench.json", R"({"name": "Bench Scanner"})");
  RunResult run = sandbox.Run({"--list"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  // The current scanner is marked with "* " and the others are indented by two blanks, so both
  // searches include the two characters in front of the name.
  EXPECT_NE(run.out.find("* Virtual Scanner "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n  Bench Scanner "), std::string::npos) << run.out;

  // The same sandbox again, with the environment variable naming the profile scanner: the mark has
  // to move from the built-in scanner to this one.
  run = sandbox.Run({"--list", "--json"}, {{"ISIS_SCANNER", "Bench Scanner"}});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> scanners = OfType(JsonLines(run.out), "scanner");
  ASSERT_EQ(scanners.size(), 2u) << run.out;
  // Counting catches what a check of one entry would miss: no scanner marked, or both. The name
  // check inside the loop then makes sure the one mark is on the right scanner.
  int current = 0;
  for (const json &scanner : scanners) {
    if (scanner["current"].get<bool>()) {
      ++current;
      EXPECT_EQ(scanner["name"], "Bench Scanner");
    }
  }
  EXPECT_EQ(current, 1);
}

// Scanner names are bytes; the JSON output stays valid JSON, each byte that
// is not UTF-8 shown as U+FFFD and the rest kept.
TEST_F(IsisscanTest, ListJsonIsValidForNamesThatAreNotUtf8) {
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, \xa9 would go on with the "a" of "an" and no longer be one byte. 0xFF never occurs in
  // UTF-8, while C3 A9 is a valid two-byte character, so the name mixes both kinds.
  sandbox.WriteProfile("Sc\xff\xc3\xa9"
                       "an.json",
                       "{}"); // the name is the file's stem
  RunResult run = sandbox.Run({"--list", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> scanners = OfType(JsonLines(run.out), "scanner");
  ASSERT_EQ(scanners.size(), 2u) << run.out;
  // EF BF BD is U+FFFD in UTF-8. It replaces the one bad byte, and the valid pair after it comes
  // through unchanged. Index 1 is the profile scanner, as the built-in one is listed first.
  EXPECT_EQ(scanners[1]["name"], "Sc\xef\xbf\xbd\xc3\xa9"
                                 "an");
}

// Two lines are expected from one run: "selected:" reports the choice, and "scanner:" shows that
// --show then worked on the chosen scanner and not on the built-in default.
TEST_F(IsisscanTest, SelectUsesTheToolkitsChoice) {
  sandbox.WriteProfile("bench.json", R"({"name": "Bench Scanner"})");
  // Without a terminal the toolkit keeps its current choice.
  RunResult run = sandbox.Run({"--select", "--show"}, {{"ISIS_SCANNER", "Bench Scanner"}});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.out.find("selected: Bench Scanner"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("scanner: Bench Scanner"), std::string::npos) << run.out;
}

// The message must name the scanners that do exist, so the user can correct the name from the
// error alone. The whole list is compared, which also fixes its order: the built-in scanner first,
// then the profiles.
TEST_F(IsisscanTest, UnknownScannerListsTheScannersThereAre) {
  sandbox.WriteProfile("bench.json", R"({"name": "Bench Scanner"})");
  RunResult run = sandbox.Run({"--scanner", "No Such Scanner", "--show"});
  EXPECT_EQ(run.exitStatus, kExitNoScanner) << Describe(run);
  EXPECT_NE(run.err.find("no scanner is named 'No Such Scanner'; the scanners are 'Virtual "
                         "Scanner', 'Bench Scanner'"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(sandbox.settings())) << "no driver may be loaded";
}

// Unlike --version, --list cannot do its work without the toolkit, so here the run has to fail,
// and with the status for a missing scanner. The reason must reach both readers: text on stderr
// and one error object in the JSON on stdout.
TEST_F(IsisscanTest, MissingToolkitIsReportedByName) {
  // A copy of the tool in a folder without PIXDFLTN.DLL.
  fs::path lonely = sandbox.root() / "lonely";
  fs::create_directories(lonely);
  fs::copy_file(ISISSCAN_PATH, lonely / "isisscan");
  RunResult run = sandbox.Run({"--list", "--json"}, {}, (lonely / "isisscan").string());
  EXPECT_EQ(run.exitStatus, kExitNoScanner) << Describe(run);
  EXPECT_NE(run.err.find("RC_ISIS_UNAVAILABLE (-171)"), std::string::npos) << run.err;
  // Where the toolkit was looked for: beside the program, then the loader's path.
  EXPECT_NE(run.err.find("PIXDFLTN.DLL was not found"), std::string::npos) << run.err;
  // The folder is part of the message, so a user with several copies of the program sees which one
  // was started. The path is known only at run time and is therefore put together here.
  EXPECT_NE(run.err.find("beside the program (" + lonely.string() + ")"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("the loader's search path"), std::string::npos) << run.err;
  std::vector<json> errors = OfType(JsonLines(run.out), "error");
  // ASSERT and not EXPECT: the lines below index into the vector, which must not happen when it is
  // empty. The other tests guard their indexing in the same way.
  ASSERT_EQ(errors.size(), 1u) << run.out;
  EXPECT_EQ(errors[0]["result"], -171);
  EXPECT_EQ(errors[0]["name"], "RC_ISIS_UNAVAILABLE");
  EXPECT_FALSE(errors[0]["text"].get<std::string>().empty());
  EXPECT_EQ(errors[0]["exitStatus"], kExitNoScanner);
}

// ---- Tags ------------------------------------------------------------------------

TEST_F(IsisscanTest, ShowListsEveryReadableTagWithValueAndDefault) {
  RunResult run = sandbox.Run({"--show", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> lines = JsonLines(run.out);
  // The 19 tags the built-in scanner must show. The list has no duplicates, so the right count
  // plus a line for each number means that no other tag is shown either. A tag added to the
  // scanner has to be added here too.
  const int readable[] = {256, 257,  258,  259,  262,  275,  277,  282,  283, 286,
                          287, 1281, 1282, 1283, 1284, 1293, 1295, 1300, 1404};
  EXPECT_EQ(OfType(lines, "tag").size(), std::size(readable));
  for (int tag : readable) {
    json line = TagOf(lines, tag);
    // A tag that was not printed comes back as something other than an object. The test stops
    // there and names the tag, before the line is asked for its value.
    ASSERT_TRUE(line.is_object()) << "tag " << tag << " missing";
    EXPECT_TRUE(line["value"].is_number()) << line;
  }
  EXPECT_EQ(TagOf(lines, 256)["name"], "ImageWidth");
  EXPECT_EQ(TagOf(lines, 256)["accessor"], "Long");
  EXPECT_EQ(TagOf(lines, 256)["value"], kBuiltinWidth);
  EXPECT_EQ(TagOf(lines, 257)["value"], kBuiltinHeight);
  EXPECT_EQ(TagOf(lines, 258)["name"], "BitsPerSample");
  EXPECT_EQ(TagOf(lines, 258)["accessor"], "Short");
  EXPECT_EQ(TagOf(lines, 258)["value"], 8);
  EXPECT_EQ(TagOf(lines, 282)["value"], 200);
  EXPECT_EQ(TagOf(lines, 282)["default"], 200);
  // Tag 1283 is readable but has no name in the tool's output. JSON must say null for it, so a
  // reader can tell "no name" from a name that happens to be empty.
  EXPECT_TRUE(TagOf(lines, 1283)["name"].is_null());

  run = sandbox.Run({"--show"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.out.find("PhotometricInterpretation"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1404"), std::string::npos) << run.out;
}

// Settings that cannot be stored are never lost without a word: a --set
// that did not last fails the run, and any other run warns.
TEST_F(IsisscanTest, SettingsThatCannotBeStoredAreReported) {
  // The stream is a temporary, destroyed at the end of the statement, so the text is written and
  // the file closed before the tool starts.
  std::ofstream(sandbox.root() / "plain-file") << "not a folder";
  // The settings path leads through a regular file, so the folder can never be created. This fails
  // for root as well, where a folder without write permission would not stop the tool.
  const std::map<std::string, std::string> env = {
      {"ISIS_SCANNER_SETTINGS", (sandbox.root() / "plain-file" / "settings").string()}};
  // The same failure weighs differently in the two runs. Here storing the value was the purpose of
  // the run, so losing it is an error with a failing status. The --show run below did what it was
  // asked to do and only warns.
  RunResult run = sandbox.Run({"--set", "XResolution=300", "--json"}, env);
  EXPECT_EQ(run.exitStatus, kExitScanner) << Describe(run);
  EXPECT_NE(run.err.find("the settings given with --set, --reset or --save-settings were not "
                         "kept"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("plain-file"), std::string::npos) << "the reason names the file";
  EXPECT_EQ(OfType(JsonLines(run.out), "error").size(), 1u) << run.out;

  run = sandbox.Run({"--show"}, env);
  EXPECT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.err.find("warning: the scanner's settings were not stored"), std::string::npos)
      << run.err;
}

// Three processes in one sandbox: the first stores values, the second reads them back, the third
// resets them. Each is a separate process, so a value can pass from one to the next only through
// the settings on disk.
TEST_F(IsisscanTest, SetByNameAndNumberIsKeptAndResetToDefault) {
  RunResult run = sandbox.Run({"--set", "XResolution=150", "--set", "257=1100", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> sets = OfType(JsonLines(run.out), "set");
  ASSERT_EQ(sets.size(), 2u) << run.out;
  // The "set" lines follow the order of the options: 282 first, then 257. A tag given by name is
  // reported with its number, so a reader of the JSON need not translate it.
  EXPECT_EQ(sets[0]["tag"], 282);
  EXPECT_EQ(sets[0]["name"], "XResolution");
  EXPECT_EQ(sets[1]["tag"], 257);

  // The driver stored the settings when the tool unloaded it.
  run = sandbox.Run({"--show", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> lines = JsonLines(run.out);
  EXPECT_EQ(TagOf(lines, 282)["value"], 150);
  // The stored value does not touch the default: 282 now shows 150 with a default of 200, which is
  // what the reset below goes back to.
  EXPECT_EQ(TagOf(lines, 282)["default"], 200);
  EXPECT_EQ(TagOf(lines, 257)["value"], 1100);

  // Two ways to ask for the default: the word, here with the name in lower case, and the value
  // -99, which takes tag 257 from 1100 back to 2200. The sets are carried out before --show
  // prints, so one run shows the result.
  run = sandbox.Run({"--set", "xresolution=default", "--set", "257=-99", "--show", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  lines = JsonLines(run.out);
  EXPECT_EQ(TagOf(lines, 282)["value"], 200);
  EXPECT_EQ(TagOf(lines, 257)["value"], kBuiltinHeight);
}

TEST_F(IsisscanTest, RefusedSetIsARefusalWithTheResultName) {
  // 7 bits per sample is not among the scanner's choices.
  RunResult run = sandbox.Run({"--set", "BitsPerSample=7", "--no-files"});
  // A value the scanner turns down has its own status, different from kExitUsage: the command line
  // was well formed, and only the scanner could tell that 7 does not suit it.
  EXPECT_EQ(run.exitStatus, kExitRefused) << Describe(run);
  EXPECT_NE(run.err.find("BitsPerSample=7"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("RC_TAG_FAILED (-163)"), std::string::npos) << run.err;
  // --no-files would report pages as "page 1 ..." on stdout. Their absence shows that a refused
  // --set ends the run before any sheet is used.
  EXPECT_EQ(run.out.find("page 1"), std::string::npos) << "no scan after a failed set";
}

// ---- Single page ---------------------------------------------------------------

TEST_F(IsisscanTest, SingleSavesOnePage) {
  RunResult run = sandbox.Run({"--single", "one.tif", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> lines = JsonLines(run.out);
  std::vector<json> pages = OfType(lines, "page");
  ASSERT_EQ(pages.size(), 1u) << run.out;
  EXPECT_EQ(pages[0]["file"], "one.tif");
  EXPECT_EQ(pages[0]["width"], kBuiltinWidth);
  EXPECT_EQ(pages[0]["height"], kBuiltinHeight);
  EXPECT_EQ(pages[0]["bitsPerPixel"], 8);
  // One byte per pixel and no padding at the end of a row: 1700 x 2200 = 3740000. This counts the
  // image data, whereas fileBytes below is the size of the finished file, header and directory
  // included.
  EXPECT_EQ(pages[0]["bytes"], kBuiltinWidth * kBuiltinHeight);
  EXPECT_EQ(pages[0]["fileBytes"], fs::file_size(sandbox.root() / "one.tif"));
  // The file is read back with libtiff, so the page is judged by what is on disk and not just by
  // what the tool says about it.
  cli_test::TiffFacts tiff = ReadTiff(sandbox.root() / "one.tif");
  EXPECT_EQ(tiff.pages, 1);
  EXPECT_EQ(tiff.width, kBuiltinWidth);
  EXPECT_EQ(tiff.height, kBuiltinHeight);
  EXPECT_EQ(tiff.bitsPerSample, 8);
  std::vector<json> summary = OfType(lines, "summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["mode"], "single");
  EXPECT_EQ(summary[0]["pages"], 1);
  EXPECT_EQ(summary[0]["result"], 1);
  EXPECT_EQ(summary[0]["exitStatus"], kExitSuccess);
}

TEST_F(IsisscanTest, SingleTextReportsThePageAndTheSet) {
  // The --set applies to the scan of the same run, so the page is narrower. Only the width was
  // changed: 1700 becomes 800, and the height stays at 2200 in the line expected below.
  RunResult run = sandbox.Run({"--set", "ImageWidth=800", "--single", "small.tif"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.out.find("set ImageWidth (256) to 800"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("page 1  small.tif  800x2200 px, 8 bit"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 page from Virtual Scanner"), std::string::npos) << run.out;
  EXPECT_EQ(ReadTiff(sandbox.root() / "small.tif").width, 800u);
}

// ---- Batches ---------------------------------------------------------------------

TEST_F(IsisscanTest, BatchWritesNumberedFilesAndReportsEachPage) {
  // The tool does not create the output folder. The first run must say so before scanning, and the
  // second run, with the folder made, must then succeed with the same arguments.
  RunResult run = sandbox.Run({"--batch", "out/page.tif", "--json"});
  // The folder does not exist yet: nothing is scanned.
  EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
  EXPECT_NE(run.err.find("cannot write into out/: No such file or directory"), std::string::npos)
      << run.err;
  EXPECT_TRUE(OfType(JsonLines(run.out), "page").empty()) << run.out;

  fs::create_directories(sandbox.root() / "out");
  run = sandbox.Run({"--batch", "out/page.tif", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> lines = JsonLines(run.out);
  std::vector<json> pages = OfType(lines, "page");
  ASSERT_EQ(pages.size(), static_cast<size_t>(kBuiltinSheets)) << run.out;
  int64_t fileBytes = 0;
  for (int n = 1; n <= kBuiltinSheets; ++n) {
    // Pages and file names count from 1 and the vector from 0, hence n - 1. Page 1 is pages[0] and
    // goes to out/page0001.tif.
    const json &page = pages[n - 1];
    char name[32];
    std::snprintf(name, sizeof(name), "out/page%04d.tif", n);
    EXPECT_EQ(page["page"], n);
    EXPECT_EQ(page["file"], name);
    // The built-in scanner sends uncompressed pages, and those are not streamed into their files.
    // The compressed scanner further down expects true here.
    EXPECT_EQ(page["streamed"], false);
    EXPECT_EQ(page["width"], kBuiltinWidth);
    EXPECT_EQ(page["fileBytes"], fs::file_size(sandbox.root() / name));
    EXPECT_GE(page["seconds"].get<double>(), 0.0);
    // The sizes are added up so that the total in the summary can be checked against the single
    // pages, each of which has just been compared with its file.
    fileBytes += page["fileBytes"].get<int64_t>();
    cli_test::TiffFacts tiff = ReadTiff(sandbox.root() / name);
    EXPECT_EQ(tiff.pages, 1) << name;
    EXPECT_EQ(tiff.height, kBuiltinHeight) << name;
  }
  // The feeder holds five sheets, so a sixth file would mean the tool had opened a page for which
  // there was no paper.
  EXPECT_FALSE(fs::exists(sandbox.root() / "out/page0006.tif"));
  std::vector<json> summary = OfType(lines, "summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["mode"], "batch");
  EXPECT_EQ(summary[0]["pages"], kBuiltinSheets);
  EXPECT_EQ(summary[0]["fileBytes"], fileBytes);
  EXPECT_EQ(summary[0]["stop"], "done");
  EXPECT_EQ(summary[0]["name"], "RC_SUCCESS");
  EXPECT_EQ(summary[0]["removed"], 0);
  EXPECT_TRUE(HiddenEntries(sandbox.root() / "out").empty()) << "a probe or temporary file left";
}

TEST_F(IsisscanTest, OneFileHoldsEveryPage) {
  RunResult run = sandbox.Run({"--one-file", "all.tif", "--format", "lzw", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> lines = JsonLines(run.out);
  std::vector<json> pages = OfType(lines, "page");
  ASSERT_EQ(pages.size(), static_cast<size_t>(kBuiltinSheets)) << run.out;
  int64_t added = 0;
  for (const json &page : pages) {
    EXPECT_EQ(page["file"], "all.tif");
    EXPECT_GT(page["fileBytes"].get<int64_t>(), 0) << page;
    // In a shared file, fileBytes is what the page added to it. The five amounts must come to
    // exactly the size of the file, so the header has to be counted with one of the pages and
    // nothing may be left out.
    added += page["fileBytes"].get<int64_t>();
  }
  EXPECT_EQ(added, static_cast<int64_t>(fs::file_size(sandbox.root() / "all.tif")));
  EXPECT_EQ(ReadTiff(sandbox.root() / "all.tif").pages, kBuiltinSheets);
}

TEST_F(IsisscanTest, NoFilesReportsPagesAndWritesNothing) {
  RunResult run = sandbox.Run({"--no-files", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> pages = OfType(JsonLines(run.out), "page");
  ASSERT_EQ(pages.size(), static_cast<size_t>(kBuiltinSheets)) << run.out;
  for (const json &page : pages) {
    EXPECT_EQ(page["file"], "");
    EXPECT_EQ(page["fileBytes"], 0);
    // The image is still scanned in full and its size reported. Only the file name and the file
    // size are empty, so this mode can test a scanner without using the disk.
    EXPECT_EQ(page["bytes"], kBuiltinWidth * kBuiltinHeight);
  }
  // Folders are allowed because the sandbox has its own in there, for settings for example. The
  // look is not recursive, so what a driver stores in them does not count as output.
  for (const fs::directory_entry &entry : fs::directory_iterator(sandbox.root())) {
    EXPECT_TRUE(entry.is_directory()) << "unexpected file " << entry.path();
  }
}

TEST_F(IsisscanTest, MaxPagesStopsTheBatchEarlyAndSucceeds) {
  RunResult run = sandbox.Run({"--batch", "p.tif", "--max-pages", "2"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  // The feeder would give five sheets, so the files end at 2 because of the limit and not for lack
  // of paper. Reaching the limit is a normal end and keeps the success status.
  EXPECT_TRUE(fs::exists(sandbox.root() / "p0001.tif"));
  EXPECT_TRUE(fs::exists(sandbox.root() / "p0002.tif"));
  EXPECT_FALSE(fs::exists(sandbox.root() / "p0003.tif"));
  EXPECT_NE(run.out.find("page 2  p0002.tif"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("stopped at --max-pages"), std::string::npos) << run.out;
}

// --batch-count is --max-pages; --batch-start numbers the files, for the
// check of the first file and for --overwrite's stale pages too.
TEST_F(IsisscanTest, BatchStartNumbersTheFilesFromN) {
  RunResult run = sandbox.Run({"--batch", "p.tif", "--batch-start", "7", "--batch-count", "2"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_FALSE(fs::exists(sandbox.root() / "p0001.tif"));
  EXPECT_EQ(ReadTiff(sandbox.root() / "p0007.tif").width, kBuiltinWidth);
  EXPECT_EQ(ReadTiff(sandbox.root() / "p0008.tif").width, kBuiltinWidth);
  EXPECT_FALSE(fs::exists(sandbox.root() / "p0009.tif"));
  // Two countings meet here: the report numbers the pages of this run from 1, the files start at
  // 7. Page 2 is therefore file 7 + 2 - 1 = 8.
  EXPECT_NE(run.out.find("page 2  p0008.tif"), std::string::npos) << run.out;

  // Repeats the start number without --overwrite. p0001.tif does not exist, so a check that looked
  // at number 1 would let this run through. It has to look at p0007.tif, the first name it is
  // going to write.
  run = sandbox.Run({"--batch", "p.tif", "--batch-start", "7", "--batch-count", "1"});
  EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
  EXPECT_NE(run.err.find("p0007.tif already exists"), std::string::npos) << run.err;

  // This run writes only p0007.tif. The search for stale pages must go on from the last page
  // written, to p0008.tif, and not start again at number 1.
  run =
      sandbox.Run({"--batch", "p.tif", "--batch-start", "7", "--batch-count", "1", "--overwrite"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_TRUE(fs::exists(sandbox.root() / "p0007.tif"));
  EXPECT_FALSE(fs::exists(sandbox.root() / "p0008.tif")) << "a stale page of the earlier batch";
}

TEST_F(IsisscanTest, QuietPrintsNothingOnSuccess) {
  RunResult run = sandbox.Run({"--no-files", "--quiet"});
  EXPECT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_TRUE(run.out.empty()) << run.out;
  EXPECT_TRUE(run.err.empty()) << run.err;
}

// A command line with the status it must end with. resultName is a piece of text to find on
// stderr, whether a result name or a whole message. It is null where no message is checked, as in
// the successful cases.
struct FormatCase {
  std::vector<std::string> args;
  int exitStatus;
  const char *resultName;
};

void PrintTo(const FormatCase &c, std::ostream *out) { *out << Joined(c.args); }

class FormatTest : public ::testing::TestWithParam<FormatCase> {
protected:
  Sandbox sandbox;
};

// The built-in scanner sends uncompressed 8-bit pages: any TIFF identifier
// passes the library's format check, but the CCITT ones do not fit 8 bits,
// which is said before a sheet is used; with 1-bit pages they are written.
// A format that the name's extension contradicts needs --force.
TEST_P(FormatTest, OutputFormatErrorsAreOutputErrors) {
  RunResult run = sandbox.Run(GetParam().args);
  EXPECT_EQ(run.exitStatus, GetParam().exitStatus) << Describe(run);
  // The null check has to come first, because std::string::find with a null pointer is undefined.
  if (GetParam().resultName != nullptr) {
    EXPECT_NE(run.err.find(GetParam().resultName), std::string::npos) << run.err;
  }
}

// Two kinds of failure with different statuses: a format that contradicts the file name is a usage
// error, and one that does not fit the pages is an output error. ".img" stands for no format, so
// PNM may go there without --force, while ".tif" needs it. Format names are taken in either case,
// "g4" as well as "G3", and numbers are accepted too.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTest,
    ::testing::Values(
        FormatCase{{"--single", "a.tif", "--format", "tiff"}, kExitSuccess, nullptr},
        FormatCase{{"--single", "a.tif", "--format", "g4"},
                   kExitOutput,
                   "isisscan: G4 needs 1-bit pages, and the scanner is set to 1 x 8 bits: add "
                   "--mode lineart\n"},
        FormatCase{
            {"--single", "a.tif", "--format", "g4", "--mode", "lineart"}, kExitSuccess, nullptr},
        FormatCase{{"--batch", "out%d.tif", "--format", "png", "--max-pages", "1"},
                   kExitUsage,
                   "--format png would write PNG data into out%d.tif, whose extension says TIFF"},
        FormatCase{{"--single", "a.tif", "--format", "pnm", "--force"}, kExitSuccess, nullptr},
        FormatCase{{"--single", "a.png", "--format", "tiff"}, kExitUsage, "or --force"},
        FormatCase{{"--single", "a.img", "--format", "pnm"}, kExitSuccess, nullptr},
        FormatCase{{"--batch", "b.tif", "--format", "G3", "--max-pages", "1"},
                   kExitOutput,
                   "G3 needs 1-bit pages"},
        FormatCase{
            {"--batch", "b.tif", "--format", "17", "--max-pages", "1"}, kExitSuccess, nullptr},
        FormatCase{{"--single", "a.tif", "--format", "9999"}, kExitOutput, "IMG_ERR_BAD_FORMAT"}),
    [](const ::testing::TestParamInfo<FormatCase> &info) {
      return NameOf(info.index, info.param.args);
    });

// ---- Output errors ------------------------------------------------------------------

// A scanner that reports Group 4 and sends its pages uncompressed: the
// first page is not kept, and the run says why as an output error instead
// of a success with an unreadable file.
TEST_F(IsisscanTest, CompressedPageThatIsNotItsRowsIsAnOutputError) {
  sandbox.WriteProfile("fax.json", R"({"name": "Lying Fax", "feeder": 2, "tags": {
      "BitsPerSample": 1, "Compression": {"value": 4, "choices": [1, 4]}}})");
  RunResult run = sandbox.Run({"--scanner", "Lying Fax", "--batch", "f.tif", "--json"});
  EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
  EXPECT_NE(run.err.find("IMG_ERR_BAD_PAGE_DATA (-2012)"), std::string::npos) << run.err;
  std::vector<json> errors = OfType(JsonLines(run.out), "error");
  ASSERT_EQ(errors.size(), 1u) << run.out;
  // value() with a default gives an empty text when the key is missing, so the check fails with
  // the object shown. The const operator[] would not allow a missing key.
  EXPECT_NE(errors[0].value("fileError", "").find("f0001.tif: the page is not whole"),
            std::string::npos)
      << errors[0];
  EXPECT_FALSE(fs::exists(sandbox.root() / "f0001.tif"));
}

TEST_F(IsisscanTest, OutputThatCannotBeWrittenIsAnOutputError) {
  // A file to add pages to that is not a TIFF file.
  WriteText(sandbox.root() / "notes.tif", "not an image");
  RunResult run = sandbox.Run({"--one-file", "notes.tif", "--append", "--json"});
  EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
  EXPECT_NE(run.err.find("IMG_ERR_OPEN_FAILED (-2007)"), std::string::npos) << run.err;
  // The file library's line names the file.
  EXPECT_NE(run.err.find("\nisisscan: "), std::string::npos) << run.err;
  // The search starts at the second "isisscan: " line. The first line may mention the file as
  // well, but it is the file library's own message that has to name it.
  EXPECT_NE(run.err.find("notes.tif", run.err.find("\nisisscan: ")), std::string::npos) << run.err;
  std::vector<json> errors = OfType(JsonLines(run.out), "error");
  ASSERT_EQ(errors.size(), 1u) << run.out;
  EXPECT_EQ(errors[0]["name"], "IMG_ERR_OPEN_FAILED");
  EXPECT_NE(errors[0].value("fileError", "").find("notes.tif"), std::string::npos) << errors[0];
  // The refused file must keep its contents: a file that is not a TIFF may be something the user
  // still needs.
  EXPECT_EQ(ReadText(sandbox.root() / "notes.tif"), "not an image");

  // A name that does not fit the library's 260-byte file name buffers.
  run = sandbox.Run({"--batch", std::string(300, 'n') + ".tif"});
  // The name is 300 + 4 = 304 characters long and cannot fit 260 bytes. It must be refused with a
  // result code, not cut short and written under another name.
  EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
  EXPECT_NE(run.err.find("RC_INVALID_PARAMETER (-13)"), std::string::npos) << run.err;

  run = sandbox.Run({"--single", "missing/one.tif"});
  EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
  EXPECT_NE(run.err.find("cannot write into missing/: No such file or directory"),
            std::string::npos)
      << run.err;

#if !defined(_WIN32)
  // A page is renamed over its name: a device or FIFO there (a FIFO stands
  // in for /dev/null) is refused and stays what it is, whether the library
  // (TIFF) or the tool (PNM) writes the page.
  const fs::path fifo = sandbox.root() / "pipe.tif";
  // mkfifo puts the FIFO under the output name. Nobody opens it for reading, so a tool that tried
  // to open it for writing would block, and the test would hang instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char *format : {"lzw", "pnm"}) {
    // --overwrite and --force take the other grounds for refusal out of the way: that the name
    // exists, and that PNM data would go into a .tif name. What remains is the kind of file, which
    // is what the message must state.
    run = sandbox.Run({"--single", "pipe.tif", "--overwrite", "--force", "--format", format});
    EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
    EXPECT_NE(run.err.find("pipe.tif"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("it is not a regular file"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
#endif
}

TEST_F(IsisscanTest, FileLibraryErrorSaysWhichFileAndWhy) {
  // Page 2's name is taken by a folder: page 1 is written, page 2 cannot be
  // (with --overwrite, which would replace a file there).
  fs::create_directories(sandbox.root() / "out/page0002.tif");
  RunResult run = sandbox.Run({"--batch", "out/page.tif", "--json", "--overwrite"});
  EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
  // The position is kept so that the next search starts behind it: the line with the code must
  // come first and the file library's explanation after it.
  size_t codeLine = run.err.find("the batch failed after 1 page(s): IMG_ERR_");
  ASSERT_NE(codeLine, std::string::npos) << run.err;
  size_t textLine = run.err.find("\nisisscan: ", codeLine);
  ASSERT_NE(textLine, std::string::npos) << run.err;
  // The + 1 skips the line break that find matched. The text runs to the end of stderr, so the
  // exact comparison further down also demands that nothing is printed after this line.
  std::string text = run.err.substr(textLine + 1);
  EXPECT_NE(text.find("out/page0002.tif"), std::string::npos) << run.err;
  EXPECT_NE(text.find("Is a directory"), std::string::npos) << run.err;
  std::vector<json> errors = OfType(JsonLines(run.out), "error");
  ASSERT_EQ(errors.size(), 1u) << run.out;
  ASSERT_TRUE(errors[0].contains("fileError")) << errors[0];
  // The JSON carries the same sentence as stderr, only without the program name and the line
  // break, so the two must be equal once these are added.
  EXPECT_EQ("isisscan: " + errors[0]["fileError"].get<std::string>() + "\n", text);
  // The failure on page 2 must not take page 1 with it: a page already written stays and is a
  // complete file.
  EXPECT_EQ(ReadTiff(sandbox.root() / "out/page0001.tif").pages, 1);
}

// ---- Output checks before the scan --------------------------------------------------

struct OutputCheck {
  const char *name;
  // A plain function pointer is enough because the lambdas in the cases capture nothing. Each gets
  // the sandbox's root as an argument, since that path does not exist until the test runs.
  void (*prepare)(const fs::path &root); // files and folders before the run
  std::vector<std::string> args;
  // Compared in full and not searched for, unlike the messages in BadArguments: the case gives the
  // whole line except the "isisscan: " in front and the line break.
  const char *message;   // on stderr and in the error object
  bool needsPermissions; // the case relies on permissions, which root passes
};

void PrintTo(const OutputCheck &c, std::ostream *out) { *out << c.name; }

class OutputCheckTest : public ::testing::TestWithParam<OutputCheck> {
protected:
  Sandbox sandbox;
};

// Every file and folder under root with its contents ("" for a folder), to
// see that a refused run changed nothing.
std::map<std::string, std::string> Tree(const fs::path &root) {
  // Two such maps are equal only when both the names and the contents agree, so one comparison
  // finds files that were added, removed or changed. A dangling link is not a regular file and is
  // entered with empty contents, so it is never opened.
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
    tree[fs::relative(entry.path(), root).string()] =
        entry.is_regular_file() ? ReadText(entry.path()) : std::string();
  }
  return tree;
}

TEST_P(OutputCheckTest, RefusesBeforeLoadingTheDriver) {
  const OutputCheck &c = GetParam();
  // Root may write into a folder without write permission, so the refusal this case waits for
  // would not come. The effective user id counts, as that is what the system checks. GTEST_SKIP
  // leaves the test at once.
  if (c.needsPermissions && geteuid() == 0) {
    GTEST_SKIP() << "permissions do not stop root from writing";
  }
  c.prepare(sandbox.root());
  // Taken after prepare and before the first run, so it holds the files of the case but nothing
  // from the tool. The comparison at the end covers both runs together.
  std::map<std::string, std::string> before = Tree(sandbox.root());

  RunResult run = sandbox.Run(c.args);
  EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
  EXPECT_EQ(run.err, std::string("isisscan: ") + c.message + "\n");
  EXPECT_TRUE(run.out.empty()) << run.out;

  std::vector<std::string> args = c.args;
  args.push_back("--json");
  // The same command once more with --json. This works in the same sandbox because the first run
  // was refused and must have left everything as it was.
  run = sandbox.Run(args);
  EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
  std::vector<json> lines = JsonLines(run.out);
  // The error object is the only line: no scan was started, so there is no page and no summary
  // either.
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(lines[0]["type"], "error");
  EXPECT_EQ(lines[0]["message"], c.message);
  EXPECT_EQ(lines[0]["exitStatus"], kExitOutput);

  // No driver was loaded (it would have stored its settings), nothing was
  // written, replaced or left behind.
  EXPECT_TRUE(fs::is_empty(sandbox.settings()));
  EXPECT_EQ(Tree(sandbox.root()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputCheckTest,
    ::testing::Values(
        OutputCheck{"MissingFolder",
                    [](const fs::path &) {},
                    {"--batch", "out/page.tif"},
                    "cannot write into out/: No such file or directory",
                    false},
        OutputCheck{"MissingFolderOfOneFile",
                    [](const fs::path &) {},
                    {"--one-file", "a/b/all.tif", "--append"},
                    "cannot write into a/b/: No such file or directory",
                    false},
        OutputCheck{"FolderUnderARegularFile",
                    [](const fs::path &root) { WriteText(root / "notes", "text"); },
                    {"--single", "notes/one.tif", "--overwrite"},
                    "cannot write into notes/: Not a directory",
                    false},
        OutputCheck{"FolderWithoutWritePermission",
                    [](const fs::path &root) {
                      // Read and search permission stay so that Tree can still walk into the
                      // folder, and only creating files in it is forbidden. fs::permissions
                      // replaces the old rights by default, which is how the write right goes
                      // away.
                      fs::create_directories(root / "locked");
                      fs::permissions(root / "locked",
                                      fs::perms::owner_read | fs::perms::owner_exec);
                    },
                    {"--batch", "locked/page.tif"},
                    "cannot write into locked/: Permission denied",
                    true},
        OutputCheck{"FirstPageOfBatchExists",
                    [](const fs::path &root) {
                      fs::create_directories(root / "out");
                      WriteText(root / "out/page0001.tif", "earlier page");
                    },
                    {"--batch", "out/page.tif"},
                    "out/page0001.tif already exists: give --overwrite to replace the earlier "
                    "batch, or another pattern",
                    false},
        OutputCheck{"FirstPageOfPatternWithoutExtensionExists",
                    [](const fs::path &root) {
                      // The folder has a dot in its name and the pattern has no extension. Taking
                      // everything after the last dot of the whole path would give ".d/page" as
                      // the extension, so only the last part of the path may be searched for one.
                      fs::create_directories(root / "out.d");
                      WriteText(root / "out.d/page0001.tif", "earlier page");
                    },
                    {"--batch", "out.d/page", "--max-pages", "1"},
                    "out.d/page0001.tif already exists: give --overwrite to replace the earlier "
                    "batch, or another pattern",
                    false},
        OutputCheck{"SingleFileExists",
                    [](const fs::path &root) { WriteText(root / "one.tif", "earlier page"); },
                    {"--single", "one.tif"},
                    "one.tif already exists: give --overwrite to replace it, or another file name",
                    false},
        OutputCheck{"OneFileExists",
                    [](const fs::path &root) { WriteText(root / "all.tif", "earlier pages"); },
                    {"--one-file", "all.tif"},
                    "all.tif already exists: give --append to add the pages to it, --overwrite "
                    "to replace it, or another file name",
                    false},
        OutputCheck{"DanglingLinkCountsAsExisting",
                    [](const fs::path &root) {
                      // The target comes first and the link second. The target does not exist, so
                      // a check that follows links would report one.tif as free. The link itself
                      // has to count as an existing name.
                      fs::create_symlink(root / "nowhere.tif", root / "one.tif");
                    },
                    {"--single", "one.tif"},
                    "one.tif already exists: give --overwrite to replace it, or another file name",
                    false}),
    [](const ::testing::TestParamInfo<OutputCheck> &info) { return info.param.name; });

// ---- Patterns without an extension --------------------------------------------------

struct PatternCase {
  // The first five fields are never null: an empty text means "none", so the test can look at the
  // first character without a null check. The folder has to be made by the test because the tool
  // does not create it.
  const char *name;
  const char *pattern;
  const char *used;   // the pattern as used, the extension added
  const char *folder; // made before the run, "" for none
  const char *format; // --format, "" for none
  const char *magic;  // how each file begins; "" for a TIFF file, read with libtiff
};

// The first bytes of file, as many as prefix has.
std::string Beginning(const fs::path &file, const std::string &prefix) {
  // Binary mode keeps the bytes as they are. The PNG signature contains a carriage return and a
  // line feed, which text mode could change on some systems.
  std::ifstream in(file, std::ios::binary);
  std::string head(prefix.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // gcount is how much was really read. A file shorter than the prefix gives a shorter text and
  // fails the comparison, and a missing file gives an empty one.
  return head.substr(0, static_cast<size_t>(in.gcount()));
}

void PrintTo(const PatternCase &c, std::ostream *out) { *out << c.pattern; }

class PatternTest : public ::testing::TestWithParam<PatternCase> {
protected:
  Sandbox sandbox;
};

TEST_P(PatternTest, NumberGoesIntoTheFileName) {
  const PatternCase &c = GetParam();
  // An empty folder name stands for none. Creating it anyway would be asking for the sandbox root,
  // which is there already.
  if (*c.folder != '\0') {
    fs::create_directories(sandbox.root() / c.folder);
  }
  std::vector<std::string> arguments = {"--batch", c.pattern, "--max-pages", "2", "--json"};
  if (*c.format != '\0') {
    arguments.insert(arguments.end(), {"--format", c.format});
  }
  RunResult run = sandbox.Run(arguments);
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> lines = JsonLines(run.out);
  std::vector<json> pages = OfType(lines, "page");
  ASSERT_EQ(pages.size(), 2u) << run.out;
  std::string used = c.used;
  // Each "used" pattern ends in an extension, so the last dot is the one before it even when a
  // folder has a dot too. "out.d/page.tif" splits into "out.d/page" and ".tif", and page 1 becomes
  // "out.d/page0001.tif".
  size_t dot = used.rfind('.');
  for (int n = 1; n <= 2; ++n) {
    std::string file = Numbered(used.substr(0, dot), n, used.substr(dot));
    EXPECT_EQ(pages[n - 1]["file"], file);
    // TIFF files are opened and their pages counted, which says more than a few bytes would. For
    // the other formats the beginning is enough to show that the data matches the format asked
    // for.
    if (*c.magic == '\0') {
      EXPECT_EQ(ReadTiff(sandbox.root() / file).pages, 1) << file;
    } else {
      EXPECT_EQ(Beginning(sandbox.root() / file, c.magic), c.magic) << file;
    }
  }
  std::vector<json> summary = OfType(lines, "summary");
  ASSERT_EQ(summary.size(), 1u) << run.out;
  EXPECT_EQ(summary[0]["output"], c.used);
  // Nothing but the pages was written (the driver's stored settings aside).
  size_t files = 0;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(sandbox.root())) {
    // A path that begins with the settings folder's path belongs to the driver. These files are
    // left out of the count, so exactly the two pages allowed by --max-pages remain.
    bool settings = entry.path().string().rfind(sandbox.settings().string(), 0) == 0;
    files += entry.is_regular_file() && !settings ? 1 : 0;
  }
  EXPECT_EQ(files, 2u);
}

// The first five cases give no format and get TIFF, the rest name one. The magic texts are the
// usual beginnings of PNG, JPEG and PDF files, and "P5" marks a binary grey PNM. "\x89PNG" needs
// no split literal, because P is not a hex digit and ends the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternTest,
    ::testing::Values(
        PatternCase{"InAFolder", "out/page", "out/page.tif", "out", "", ""},
        PatternCase{"InTheCurrentFolder", "./pg", "./pg.tif", "", "", ""},
        PatternCase{"InAFolderWithADot", "out.d/page", "out.d/page.tif", "out.d", "", ""},
        PatternCase{"WithAnExtension", "out.d/page.tif", "out.d/page.tif", "out.d", "", ""},
        PatternCase{"WithAnotherExtension", "scan.tiff", "scan.tiff", "", "", ""},
        // Without an extension of its own the pattern takes the format's.
        PatternCase{"PngFormat", "out/page", "out/page.png", "out", "png", "\x89PNG\r\n"},
        PatternCase{"JpegFormat", "out/page", "out/page.jpg", "out", "jpeg", "\xFF\xD8\xFF"},
        PatternCase{"PdfFormat", "out.d/page", "out.d/page.pdf", "out.d", "pdf", "%PDF-"},
        PatternCase{"PnmFormat", "./pg", "./pg.pnm", "", "pnm", "P5\n"},
        PatternCase{"TiffFormat", "out/page", "out/page.tif", "out", "lzw", ""},
        // An extension given is kept, whatever the format.
        PatternCase{"FormatKeepsTheGivenExtension", "out/page.img", "out/page.img", "out", "png",
                    "\x89PNG\r\n"}),
    [](const ::testing::TestParamInfo<PatternCase> &info) { return info.param.name; });

// ---- Replacing an earlier run's files ------------------------------------------------

TEST_F(IsisscanTest, SingleOverwriteReplacesTheFile) {
  // The earlier file is plain text that libtiff cannot read, so a successful ReadTiff below proves
  // that the file was replaced and not merely left in place.
  WriteText(sandbox.root() / "one.tif", "earlier page");
  RunResult run = sandbox.Run({"--single", "one.tif", "--overwrite"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  cli_test::TiffFacts tiff = ReadTiff(sandbox.root() / "one.tif");
  EXPECT_EQ(tiff.pages, 1);
  EXPECT_EQ(tiff.width, kBuiltinWidth);
  EXPECT_TRUE(HiddenEntries(sandbox.root()).empty());
}

// pagesWritten and removed split the earlier numbers 1 to 7 into three parts: replaced by this
// run, removed as stale, and left as they were. Their sum may not exceed 7.
struct OverwriteBatch {
  const char *name;
  const char *profile; // scanner "Failing", or null for the built-in scanner
  std::vector<std::string> args;
  int exitStatus;
  int pagesWritten;
  int removed; // of the seven pages of the earlier batch
};

void PrintTo(const OverwriteBatch &c, std::ostream *out) { *out << c.name; }

class OverwriteBatchTest : public ::testing::TestWithParam<OverwriteBatch> {
protected:
  Sandbox sandbox;
};

// An earlier batch left out/p0001.tif ... out/p0007.tif, and out/p0009.tif
// after a gap.
TEST_P(OverwriteBatchTest, LeavesExactlyThisRunsPages) {
  const OverwriteBatch &c = GetParam();
  // More than the five sheets of the built-in feeder, so that even a full batch leaves old pages
  // behind, numbers 6 and 7.
  constexpr int kEarlierPages = 7;
  fs::path out = sandbox.root() / "out";
  fs::create_directories(out);
  for (int n = 1; n <= kEarlierPages; ++n) {
    // Each old page carries its number as contents. The checks below can then tell an untouched
    // file from one that was rewritten or swapped with another.
    WriteText(out / Numbered("p", n), "earlier page " + std::to_string(n));
  }
  WriteText(out / Numbered("p", 9), "earlier page 9");
  std::vector<std::string> args = {"--batch", "out/p.tif", "--overwrite", "--json"};
  if (c.profile != nullptr) {
    sandbox.WriteProfile("failing.json", c.profile);
    args.insert(args.end(), {"--scanner", "Failing"});
  }
  args.insert(args.end(), c.args.begin(), c.args.end());

  RunResult run = sandbox.Run(args);
  EXPECT_EQ(run.exitStatus, c.exitStatus) << Describe(run);
  std::vector<json> lines = JsonLines(run.out);
  EXPECT_EQ(OfType(lines, "page").size(), static_cast<size_t>(c.pagesWritten)) << run.out;
  std::vector<json> summary = OfType(lines, "summary");
  ASSERT_EQ(summary.size(), 1u) << run.out;
  EXPECT_EQ(summary[0]["pages"], c.pagesWritten);
  EXPECT_EQ(summary[0]["removed"], c.removed);
  // With 2 pages written and 5 removed, files 1 and 2 must be new TIFFs and 3 to 7 gone. With 0
  // and 0, the empty feeder, neither of the first two branches applies and all seven must still
  // hold their old text.
  for (int n = 1; n <= kEarlierPages; ++n) {
    fs::path file = out / Numbered("p", n);
    if (n <= c.pagesWritten) {
      EXPECT_EQ(ReadTiff(file).pages, 1) << file;
    } else if (n <= c.pagesWritten + c.removed) {
      EXPECT_FALSE(fs::exists(file)) << file;
    } else {
      EXPECT_EQ(ReadText(file), "earlier page " + std::to_string(n)) << file;
    }
  }
  // Removal stops at the first number that is not there.
  EXPECT_EQ(ReadText(out / Numbered("p", 9)), "earlier page 9");
  EXPECT_TRUE(HiddenEntries(out).empty());
}

// The stale count follows from the seven old pages: 7 - 5 = 2 after a whole feeder and 7 - 2 = 5
// after two pages. A batch that fails at page 3 has written two pages and clears the old ones
// behind them just like one stopped by --max-pages, so that old and new pages never stand in one
// series.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverwriteBatchTest,
    ::testing::Values(
        OverwriteBatch{"WholeFeeder", nullptr, {}, kExitSuccess, kBuiltinSheets, 2},
        OverwriteBatch{"MaxPages", nullptr, {"--max-pages", "2"}, kExitSuccess, 2, 5},
        OverwriteBatch{"FailsAtPageThree",
                       R"({"name": "Failing", "faults": [{"zone": 3, "status": -4437}]})",
                       {},
                       kExitScanner,
                       2,
                       5},
        // A batch that wrote no page leaves the earlier one as it was.
        OverwriteBatch{
            "FeederEmpty", R"({"name": "Failing", "feeder": 0})", {}, kExitScanner, 0, 0}),
    [](const ::testing::TestParamInfo<OverwriteBatch> &info) { return info.param.name; });

TEST_F(IsisscanTest, OverwriteSummarySaysHowManyStalePagesItRemoved) {
  fs::create_directories(sandbox.root() / "out");
  // One file more than the feeder has sheets: pages 1 to 5 are replaced and exactly one,
  // page0006.tif, is stale. That also tests the singular, "1 stale page".
  for (int n = 1; n <= kBuiltinSheets + 1; ++n) {
    WriteText(sandbox.root() / "out" / Numbered("page", n), "earlier page");
  }
  RunResult run = sandbox.Run({"--batch", "out/page", "--overwrite"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.out.find("5 pages from Virtual Scanner"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(", 1 stale page of an earlier batch removed"), std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(sandbox.root() / "out/page0006.tif"));
}

// pagesAfter and earlierBytes are both needed. A count of 2 pages could also come from a new scan
// of two sheets, and only the comparison of the bytes shows that the old file is still there.
struct ExistingOneFile {
  const char *name;
  const char *profile; // scanner "Failing", or null for the built-in scanner
  std::vector<std::string> args;
  int exitStatus;
  int pagesAfter;    // pages in all.tif after the run; the earlier file has 2
  bool earlierBytes; // all.tif is byte for byte the earlier file
};

void PrintTo(const ExistingOneFile &c, std::ostream *out) { *out << c.name; }

class ExistingOneFileTest : public ::testing::TestWithParam<ExistingOneFile> {
protected:
  Sandbox sandbox;
};

TEST_P(ExistingOneFileTest, IsRefusedAppendedToOrReplaced) {
  const ExistingOneFile &c = GetParam();
  fs::path file = sandbox.root() / "all.tif";
  // The earlier file is made by the tool itself and not written as text, because --append has to
  // find a real TIFF. With two pages it differs in number from the results of 1, 3 and 5 pages
  // expected below.
  RunResult run = sandbox.Run({"--one-file", "all.tif", "--max-pages", "2", "--quiet"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  ASSERT_EQ(ReadTiff(file).pages, 2);
  std::string earlier = ReadText(file);

  std::vector<std::string> args = {"--one-file", "all.tif", "--json"};
  if (c.profile != nullptr) {
    sandbox.WriteProfile("failing.json", c.profile);
    args.insert(args.end(), {"--scanner", "Failing"});
  }
  args.insert(args.end(), c.args.begin(), c.args.end());
  run = sandbox.Run(args);
  EXPECT_EQ(run.exitStatus, c.exitStatus) << Describe(run);
  EXPECT_EQ(ReadTiff(file).pages, c.pagesAfter);
  // Checked in both directions: a case that expects a change fails when the bytes stayed the same.
  // Comparing two bools also keeps whole TIFF files out of the failure message.
  EXPECT_EQ(ReadText(file) == earlier, c.earlierBytes);
  EXPECT_TRUE(HiddenEntries(sandbox.root()).empty()) << "the earlier file kept aside is left";
}

// The file starts with 2 pages. Appending one gives 3, and so does an append that fails at page 2,
// since the page before the fault is kept. An overwrite that fails at page 2 leaves 1 page: once a
// new page has been written, the new file stays and the earlier one does not come back.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExistingOneFileTest,
    ::testing::Values(
        ExistingOneFile{"Refused", nullptr, {}, kExitOutput, 2, true},
        ExistingOneFile{
            "Append", nullptr, {"--append", "--max-pages", "1"}, kExitSuccess, 3, false},
        ExistingOneFile{"AppendFailsAtPageTwo",
                        R"({"name": "Failing", "faults": [{"zone": 2, "status": -4437}]})",
                        {"--append"},
                        kExitScanner,
                        3,
                        false},
        ExistingOneFile{
            "Overwrite", nullptr, {"--overwrite", "--max-pages", "1"}, kExitSuccess, 1, false},
        ExistingOneFile{
            "OverwriteWholeFeeder", nullptr, {"--overwrite"}, kExitSuccess, kBuiltinSheets, false},
        ExistingOneFile{"OverwriteFailsAtPageTwo",
                        R"({"name": "Failing", "faults": [{"zone": 2, "status": -4437}]})",
                        {"--overwrite"},
                        kExitScanner,
                        1,
                        false},
        // The batch wrote no page: the earlier file gets its name back.
        ExistingOneFile{"OverwriteFeederEmpty",
                        R"({"name": "Failing", "feeder": 0})",
                        {"--overwrite"},
                        kExitScanner,
                        2,
                        true}),
    [](const ::testing::TestParamInfo<ExistingOneFile> &info) { return info.param.name; });

// ---- Failing scanners -------------------------------------------------------------

struct FailingScanner {
  // A scanner that goes wrong in one particular way, described by its profile, and what must be
  // left after the run. The profile has to use the name "Failing", because the test selects the
  // scanner by it.
  const char *name;
  const char *profile; // JSON of profiles/failing.json, scanner "Failing"
  std::vector<std::string> args;
  int exitStatus;
  const char *message; // on stderr
  int pagesWritten;    // numbered files f0001.tif... left on disk
};

void PrintTo(const FailingScanner &c, std::ostream *out) { *out << c.name; }

class FailingScannerTest : public ::testing::TestWithParam<FailingScanner> {
protected:
  Sandbox sandbox;
};

TEST_P(FailingScannerTest, ReportsTheResultAndKeepsEarlierPages) {
  const FailingScanner &c = GetParam();
  sandbox.WriteProfile("failing.json", c.profile);
  std::vector<std::string> args = {"--scanner", "Failing", "--json"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult run = sandbox.Run(args);
  EXPECT_EQ(run.exitStatus, c.exitStatus) << Describe(run);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  std::vector<json> lines = JsonLines(run.out);
  std::vector<json> errors = OfType(lines, "error");
  ASSERT_EQ(errors.size(), 1u) << run.out;
  EXPECT_EQ(errors[0]["exitStatus"], c.exitStatus);
  // The fileError text is for failures of the file library. If it appeared here, the user would
  // look for the fault on the disk instead of at the scanner.
  EXPECT_FALSE(errors[0].contains("fileError")) << "a scanner's code has no file to name";
  EXPECT_EQ(OfType(lines, "page").size(), static_cast<size_t>(c.pagesWritten)) << run.out;
  // Goes one number past the pages written: with 2 pages, f0001.tif and f0002.tif must exist and
  // f0003.tif, the page that failed, must not. With 0 pages it still looks for f0001.tif.
  for (int n = 1; n <= c.pagesWritten + 1; ++n) {
    char name[32];
    std::snprintf(name, sizeof(name), "f%04d.tif", n);
    EXPECT_EQ(fs::exists(sandbox.root() / name), n <= c.pagesWritten) << name;
  }
}

// The endless page is stopped at 3740000 bytes, the size of a 1700 x 2200 page at one byte per
// pixel. SinglePageZoneFails saves to f0001.tif so that the loop over numbered names finds a file
// left behind by --single too. The last profile breaks off in the middle of its JSON and must fail
// when the scanner is loaded, with the scanner status and not the one for an unknown name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailingScannerTest,
    ::testing::Values(
        FailingScanner{"ZoneFailsMidBatch",
                       R"({"name": "Failing", "faults": [{"zone": 3, "status": -4437}]})",
                       {"--batch", "f.tif"},
                       kExitScanner,
                       "RC_DRIVER_4437 (-168)",
                       2},
        FailingScanner{"PageNeverEnds",
                       R"({"name": "Failing", "faults": [{"zone": 3, "endless": true}]})",
                       {"--batch", "f.tif"},
                       kExitScanner,
                       "the page brought more than the 3740000 bytes",
                       2},
        FailingScanner{"FeederEmpty",
                       R"({"name": "Failing", "feeder": 0})",
                       {"--batch", "f.tif"},
                       kExitScanner,
                       "RC_FEEDER_EMPTY (-165)",
                       0},
        FailingScanner{"DialogCancelled",
                       R"({"name": "Failing", "dialog": {"answer": "cancel"}})",
                       {"--batch", "f.tif", "--settings"},
                       kExitScanner,
                       "RC_CANCELLED (-162)",
                       0},
        FailingScanner{"SinglePageZoneFails",
                       R"({"name": "Failing", "faults": [{"zone": 1, "status": -4400}]})",
                       {"--single", "f0001.tif"},
                       kExitScanner,
                       "RC_DRIVER_4400 (-164)",
                       0},
        FailingScanner{"BadProfile",
                       R"({"name": "Failing", "feeder": )",
                       {"--show"},
                       kExitScanner,
                       "RC_DRIVER_NOT_LOADED (-161)",
                       0}),
    [](const ::testing::TestParamInfo<FailingScanner> &info) { return info.param.name; });

TEST_F(IsisscanTest, BrokenProfileLoadFailureSaysWhy) {
  // The JSON itself is well formed and only the tag name is unknown. The result code is the same
  // as for a broken file, so the name of the tag is what leads the user to the mistake in the
  // profile.
  sandbox.WriteProfile("broken.json", R"({"name": "Broken", "tags": {"NoSuchTag": 1}})");
  RunResult run = sandbox.Run({"--scanner", "Broken", "--show"});
  EXPECT_EQ(run.exitStatus, kExitScanner) << Describe(run);
  // The toolkit's reason comes with the result code.
  EXPECT_NE(run.err.find("NoSuchTag"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("RC_DRIVER_NOT_LOADED (-161)"), std::string::npos) << run.err;
}

// ---- A compressed scanner: pages streamed into their files -----------------------

TEST_F(IsisscanTest, CompressedScannerStreamsPagesAndRefusesOtherFormats) {
  // The profile names g4.tif without a folder, so the page file goes beside it in the profiles
  // folder. It has to be there before the tool runs and loads the scanner.
  WriteGroup4Pages(sandbox.profiles() / "g4.tif");
  sandbox.WriteProfile("g4.json", R"({"name": "G4 Scanner", "pages": {"tiff": ["g4.tif"]},
                   "tags": {"Compression": {"value": 4, "default": 4, "choices": [1, 4]}}})");

  RunResult run = sandbox.Run({"--scanner", "G4 Scanner", "--batch", "c.tif", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::vector<json> pages = OfType(JsonLines(run.out), "page");
  ASSERT_EQ(pages.size(), 2u) << run.out;
  for (const json &page : pages) {
    // The counterpart of the built-in scanner's batch, which expects false: here the scanner
    // delivers Group 4 data, and it goes into the file as it arrives.
    EXPECT_EQ(page["streamed"], true) << page;
    EXPECT_GT(page["fileBytes"].get<int64_t>(), 0) << page;
  }
  // Page 2 is the one examined, so the second image must have gone into a file of its own, with
  // its own size and bit depth. 256 pixels and 1 bit come from the Group 4 pages, not from the
  // built-in scanner.
  cli_test::TiffFacts tiff = ReadTiff(sandbox.root() / "c0002.tif");
  EXPECT_EQ(tiff.pages, 1);
  EXPECT_EQ(tiff.width, 256u);
  EXPECT_EQ(tiff.bitsPerSample, 1);

  // Asks for another format than the one the scanner compresses to. The pattern is a new one,
  // d.tif, so that the refusal cannot come from files that the first batch left.
  run = sandbox.Run({"--scanner", "G4 Scanner", "--batch", "d.tif", "--format", "tiff"});
  EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
  EXPECT_NE(run.err.find("RC_INVALID_FORMAT (-9)"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(sandbox.root() / "d0001.tif"));
}

// ---- Ctrl-C --------------------------------------------------------------------------

TEST_F(IsisscanTest, InterruptStopsAtThePageBoundaryAndKeepsWrittenPages) {
  // Must agree with the feeder count in the profile below. It is large so that many sheets are
  // still to come when the signal arrives: a batch that was already finished would not test the
  // interruption.
  constexpr int kSheets = 200;
  sandbox.WriteProfile("long.json", R"({"name": "Long Feeder", "feeder": 200})");
  int outFd = -1;
  // Start returns while the tool is still running and hands over the reading end of its stdout.
  // Sandbox::Run would not do here, because it gives the result only after the process has ended.
  pid_t pid = sandbox.Start({"--scanner", "Long Feeder", "--batch", "i.tif", "--json"}, &outFd);
  ASSERT_GT(pid, 0);
  std::string out;
  bool signalled = false;
  char buffer[4096];
  // Reading goes on after the signal until the tool closes its end. If the test stopped early, a
  // full pipe could block the tool while it writes, and the wait below would never return. It also
  // collects the summary, which comes last.
  for (;;) {
    ssize_t count = read(outFd, buffer, sizeof(buffer));
    if (count <= 0) {
      break;
    }
    out.append(buffer, static_cast<size_t>(count));
    // Looks through everything received so far and not just the last piece, as the text may be
    // split between two reads. It relies on the tool passing on each page line as it goes: held
    // back until the end, the signal would come too late.
    if (!signalled && out.find("\"type\":\"page\"") != std::string::npos) {
      kill(pid, SIGINT);
      signalled = true;
    }
  }
  close(outFd);
  int status = Sandbox::Wait(pid);
  // Checked after the wait so that the process is always collected, even when the test fails.
  // Without a signal the output had no page at all, and the checks below would mean nothing.
  ASSERT_TRUE(signalled) << out;
  EXPECT_EQ(status, kExitInterrupted) << out;
  std::vector<json> lines = JsonLines(out);
  std::vector<json> summary = OfType(lines, "summary");
  ASSERT_EQ(summary.size(), 1u) << out;
  EXPECT_EQ(summary[0]["stop"], "interrupted");
  // How many pages are finished depends on timing, so the test takes the number from the summary.
  // It must be at least 1, because the signal was sent after a page, and below 200. The page lines
  // and the files then have to agree with it.
  int pages = summary[0]["pages"].get<int>();
  EXPECT_GE(pages, 1);
  EXPECT_LT(pages, kSheets);
  EXPECT_EQ(OfType(lines, "page").size(), static_cast<size_t>(pages));
  // Also looks one number past the end: the page being scanned when the signal came is either
  // finished and counted or not there at all, never half written.
  for (int n = 1; n <= pages + 1; ++n) {
    char name[32];
    std::snprintf(name, sizeof(name), "i%04d.tif", n);
    if (n <= pages) {
      EXPECT_EQ(ReadTiff(sandbox.root() / name).pages, 1) << name;
    } else {
      EXPECT_FALSE(fs::exists(sandbox.root() / name)) << name;
    }
  }
}

// ---- The README's main job ---------------------------------------------------------

TEST_F(IsisscanTest, MainJobScansTheBuiltinBatchIntoNumberedTiffFiles) {
  // The batch does not make its folder, so the test does, once for both runs.
  fs::create_directories(sandbox.root() / "out");
  // As scripts/main-job runs it, twice: a rerun replaces the pages.
  const std::vector<std::string> args = {"--scanner", "Virtual Scanner", "--batch", "out/page.tif",
                                         "--overwrite"};
  // The environment names a scanner that does not exist. The run succeeds only if --scanner on the
  // command line goes before ISIS_SCANNER.
  RunResult run = sandbox.Run(args, {{"ISIS_SCANNER", "elsewhere"}});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  // The second run meets the five files of the first. Without --overwrite it would be refused
  // because out/page0001.tif exists.
  run = sandbox.Run(args, {{"ISIS_SCANNER", "elsewhere"}});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.out.find("scanner: Virtual Scanner"), std::string::npos) << run.out;
  for (int n = 1; n <= kBuiltinSheets; ++n) {
    char name[32];
    std::snprintf(name, sizeof(name), "out/page%04d.tif", n);
    // Two blanks separate the number from the file name in the report, as in "page 1
    // out/page0001.tif".
    EXPECT_NE(run.out.find(std::string("page ") + std::to_string(n) + "  " + name),
              std::string::npos)
        << run.out;
    cli_test::TiffFacts tiff = ReadTiff(sandbox.root() / name);
    EXPECT_EQ(tiff.pages, 1) << name;
    EXPECT_EQ(tiff.width, kBuiltinWidth) << name;
  }
  EXPECT_NE(run.out.find("5 pages from Virtual Scanner"), std::string::npos) << run.out;
  // Both runs write five pages, so each old file is replaced and none is left over to remove. The
  // summary must then say nothing of stale pages instead of reporting 0.
  EXPECT_EQ(run.out.find("stale"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(sandbox.root() / "out/page0006.tif"));
}

} // namespace
