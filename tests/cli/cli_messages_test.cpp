// What isisscan says when something goes wrong, and with which exit status:
// one status per cause in every scan mode, each error said once, usage
// errors in one line (JSON with --json), and the scanner list and names.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"

using namespace cli_test;
using nlohmann::json;

namespace {

// Runs isisscan in a sandbox and checks its exit status together with the exact text or JSON it
// prints. The cause cases cross one failure with each output mode, in plain text and again with
// --json, and use this count of a substring to show that an error is said once, not merely
// present. The usage, list and name tests follow the same pattern with a sandbox of their own,
// writing any scanner profiles before the run that is to find them.
size_t Count(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// ---- One exit status per cause, in every mode ---------------------------------

struct CauseCase {
  const char *name;
  const char *profile;  // a scanner "Cause" from this profile, or null for the built-in
  // Only null or not null matters: the text is neither the file's name nor its content.
  const char *existing; // a file made before the run (its name depends on the mode)
  int status;
  const char *said; // on stderr, exactly once over stdout and stderr
};

void PrintTo(const CauseCase &c, std::ostream *out) { *out << c.name; }

class CauseTest : public ::testing::TestWithParam<CauseCase> {
protected:
  // googletest builds a new fixture for each case, but within a case all the modes share this
  // sandbox, so files made for one mode are still there for the next.
  Sandbox sandbox;
};

// The option comes first and its file name second. A mode of one element writes no file, which the
// test relies on to skip it when a file should be in the way. The names differ so that one mode's
// file does not block another.
const std::vector<std::vector<std::string>> kModes = {
    {"--single", "a.tif"}, {"--batch", "b.tif"}, {"--one-file", "c.tif"}, {"--no-files"}};

TEST_P(CauseTest, SameStatusInEveryModeAndSaidOnce) {
  const CauseCase &c = GetParam();
  if (c.profile != nullptr) {
    sandbox.WriteProfile("cause.json", c.profile);
  }
  for (const std::vector<std::string> &mode : kModes) {
    if (c.existing != nullptr) {
      if (mode.size() < 2) {
        continue; // no file to find in the way
      }
      // A batch numbers its pages, so the file in the way must have the first page's name: b.tif
      // becomes b0001.tif.
      const std::string file = mode[0] == "--batch" ? "b0001.tif" : mode[1];
      // The unnamed stream is closed at the end of this statement, so the file is complete on disk
      // before isisscan starts.
      std::ofstream(sandbox.root() / file) << "earlier";
    }
    std::vector<std::string> args = mode;
    if (c.profile != nullptr) {
      // The name is asked for even when the profile gives another: the case whose profile is named
      // Other gets its missing scanner this way.
      args.insert(args.end(), {"--scanner", "Cause"});
    }
    RunResult run = sandbox.Run(args);
    EXPECT_EQ(run.exitStatus, c.status) << mode[0] << "\n" << Describe(run);
    // Both streams are joined before counting, so a message on stderr that is repeated on stdout
    // gives 2 and fails.
    EXPECT_EQ(Count(run.out + run.err, c.said), 1u) << mode[0] << "\n" << Describe(run);
    // Counts the program's prefix whatever follows it, which also catches a second error in
    // different words.
    EXPECT_EQ(Count(run.err, "isisscan: "), 1u) << mode[0] << "\n" << Describe(run);

    // The same arguments run again in the same sandbox, so a file placed in the way must have
    // survived the first run for the status to be the same.
    args.push_back("--json");
    run = sandbox.Run(args);
    EXPECT_EQ(run.exitStatus, c.status) << mode[0] << "\n" << Describe(run);
    std::vector<json> errors = OfType(JsonLines(run.out), "error");
    // An assertion that stops the test, as the next line indexes the first element.
    ASSERT_EQ(errors.size(), 1u) << mode[0] << "\n" << run.out;
    EXPECT_EQ(errors[0]["exitStatus"], c.status);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CauseTest,
    ::testing::Values(
        CauseCase{"DepthTheLibraryCannotScan",
                  R"({"name": "Cause", "tags": {"BitsPerSample": 16}})", nullptr, kExitRefused,
                  "RC_BAD_BITS_PER_PIXEL"},
        CauseCase{"DriverFails",
                  R"({"name": "Cause", "faults": [{"message": "zoneBegin", "status": -4437}]})",
                  nullptr, kExitScanner, "RC_DRIVER_4437"},
        CauseCase{"FirstFileExists", nullptr, "yes", kExitOutput, "exists"},
        CauseCase{"NoSuchScanner", R"({"name": "Other"})", nullptr, kExitNoScanner,
                  "no scanner is named 'Cause'"}),
    [](const ::testing::TestParamInfo<CauseCase> &info) { return info.param.name; });

// ---- Usage errors ----------------------------------------------------------------

TEST(UsageErrorTest, JsonGivesOneErrorObject) {
  Sandbox sandbox;
  // JSON must be chosen even though the command line is wrong: with --json ahead of the bad
  // option, with j bundled behind q in one short group, and with --json as the only argument.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--json", "--resolutoin", "300"},
        std::vector<std::string>{"-qj", "--bogus"}, std::vector<std::string>{"--json"}}) {
    RunResult run = sandbox.Run(args);
    EXPECT_EQ(run.exitStatus, kExitUsage) << Describe(run);
    std::vector<json> lines = JsonLines(run.out);
    // Counts every line, not just the errors, so that a summary or other object beside the error
    // fails too.
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0]["type"], "error");
    EXPECT_EQ(lines[0]["exitStatus"], kExitUsage);
    EXPECT_NE(lines[0]["message"].get<std::string>().find("try 'isisscan --help'"),
              std::string::npos);
  }
}

TEST(UsageErrorTest, FarFromEveryOptionGetsNoGuess) {
  Sandbox sandbox;
  RunResult run = sandbox.Run({"--zzzzzzzz"});
  EXPECT_EQ(run.exitStatus, kExitUsage) << Describe(run);
  // Compares the whole of stderr, so a suggested option or a second line would fail it.
  EXPECT_EQ(run.err, "isisscan: unknown option '--zzzzzzzz'; try 'isisscan --help'\n");
}

TEST(UsageErrorTest, HelpAndManPageGiveTheExitStatusTable) {
  Sandbox sandbox;
  RunResult run = sandbox.Run({"--help"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  // Each row starts with a line break and its indent, so a number elsewhere in the help cannot
  // stand in for the row.
  for (const char *row :
       {"\n  0    success", "\n  1    the scanner", "\n  2    usage error", "\n  3    output error",
        "\n  4    a setting was refused", "\n  5    no scanner",
        "\n  6    --single with --skip-blank", "\n  130  interrupted"}) {
    EXPECT_NE(run.out.find(row), std::string::npos) << row;
  }
  EXPECT_NE(run.out.find("for this run only"), std::string::npos);
  EXPECT_NE(run.out.find("--save-settings"), std::string::npos);
}

// ---- Scanner list and names ---------------------------------------------------------

TEST(ScannerListTest, SaysEachScannersKind) {
  Sandbox sandbox;
  sandbox.WriteProfile("bench.json", R"({"name": "Bench Scanner"})");
  sandbox.WriteProfile("sane.json", R"({"name": "SANE test:0"})");
  // The delimiter j is needed because the name ends in a parenthesis followed by a quote, which
  // would close a plain raw string early.
  sandbox.WriteProfile("sane2.json",
                       R"j({"name": "SANE net:host:test:1 (Noname frontend-tester)"})j");
  RunResult run = sandbox.Run({"--list", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  std::map<std::string, json> byName;
  for (const json &scanner : OfType(JsonLines(run.out), "scanner")) {
    byName[scanner["name"].get<std::string>()] = scanner;
  }
  // The three profiles and the built-in scanner. Scanners sharing a name would fall together in
  // the map and lower the count.
  ASSERT_EQ(byName.size(), 4u) << run.out;
  EXPECT_EQ(byName["Virtual Scanner"]["kind"], "virtual");
  EXPECT_EQ(byName["Bench Scanner"]["kind"], "profile");
  EXPECT_EQ(byName["Bench Scanner"]["profileFolder"], sandbox.profiles().string());
  // The kind is the toolkit's, not guessed from the name: profiles named
  // like the SANE bridge's devices are profiles (the SANE suite lists a real
  // device).
  EXPECT_EQ(byName["SANE test:0"]["kind"], "profile");
  EXPECT_FALSE(byName["SANE test:0"].contains("device"));
  const json &named = byName["SANE net:host:test:1 (Noname frontend-tester)"];
  EXPECT_EQ(named["kind"], "profile");

  run = sandbox.Run({"--list"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  // The line break after the word requires the kind to end its line in the plain list.
  for (const char *row : {"virtual\n", "profile\n"}) {
    EXPECT_NE(run.out.find(row), std::string::npos) << row << "\n" << run.out;
  }
}

struct NameCase {
  const char *given;
  int status;
  const char *said; // stdout on success, stderr on failure
};

// Bench and BENCH differ only in case, so BENCH must be settled by its exact spelling, while bench
// matches neither exactly and fits both. Desk is only the start of a name, which is not enough to
// choose Desk Scanner.
TEST(ScannerNameTest, MatchesWithoutCaseWhenUnique) {
  Sandbox sandbox;
  sandbox.WriteProfile("bench.json", R"({"name": "Bench"})");
  sandbox.WriteProfile("bench2.json", R"({"name": "BENCH"})");
  sandbox.WriteProfile("desk.json", R"({"name": "Desk Scanner"})");
  const NameCase cases[] = {
      {"virtual scanner", kExitSuccess, "scanner: Virtual Scanner\n"},
      {"DESK SCANNER", kExitSuccess, "scanner: Desk Scanner\n"},
      {"BENCH", kExitSuccess, "scanner: BENCH\n"},
      {"bench", kExitNoScanner, "the scanner name 'bench' fits several scanners: 'Bench', 'BENCH'"},
      {"Desk", kExitNoScanner, "no scanner is named 'Desk'; the scanners are 'Virtual Scanner'"},
  };
  for (const NameCase &c : cases) {
    RunResult run = sandbox.Run({"--scanner", c.given, "--show"});
    EXPECT_EQ(run.exitStatus, c.status) << c.given << "\n" << Describe(run);
    // The message is looked for only in the stream that belongs to the expected status, so an
    // error printed on stdout does not count.
    const std::string &text = c.status == kExitSuccess ? run.out : run.err;
    EXPECT_NE(text.find(c.said), std::string::npos) << c.given << "\n" << Describe(run);
  }
}

} // namespace
