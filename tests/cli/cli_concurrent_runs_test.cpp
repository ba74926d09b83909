// isisscan runs started at once on the same names, none with --overwrite:
// no page replaces another run's file. Each page a run reports is in its
// file, and a run whose page finds its name taken fails with the output
// checks' message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// Starts twelve runs with the same arguments in one sandbox before reading from any, so that they
// compete for the same output names. Each run's JSON is then drained and its exit status
// collected, in the order of starting, which gives a tally of pages reported and runs failed. The
// tally is held against the files left in the folder.
constexpr int kRuns = 12;

struct ConcurrentCase {
  const char *name;
  std::vector<std::string> args;
};

void PrintTo(const ConcurrentCase &c, std::ostream *os) { *os << c.name; }

class ConcurrentRuns : public ::testing::TestWithParam<ConcurrentCase> {
protected:
  Sandbox sandbox;
};

TEST_P(ConcurrentRuns, ReplaceNoPageOfEachOther) {
  // The pages get a folder to themselves, so that the count of files at the end takes in nothing
  // else from the sandbox.
  fs::create_directories(sandbox.root() / "same");
  std::vector<std::string> args = GetParam().args;
  args.push_back("--json");
  std::vector<pid_t> runs;
  std::vector<int> outputs;
  for (int i = 0; i < kRuns; ++i) {
    int out = -1;
    runs.push_back(sandbox.Start(args, &out));
    outputs.push_back(out);
  }
  int reported = 0, failed = 0;
  for (int i = 0; i < kRuns; ++i) {
    std::string text;
    char chunk[4096];
    // Read to the end of the output before waiting: a run blocked on writing what nobody reads
    // would not exit.
    for (ssize_t got; (got = read(outputs[size_t(i)], chunk, sizeof(chunk))) > 0;) {
      text.append(chunk, size_t(got));
    }
    close(outputs[size_t(i)]);
    const int status = Sandbox::Wait(runs[size_t(i)]);
    const std::vector<nlohmann::json> lines = JsonLines(text);
    reported += int(OfType(lines, "page").size());
    if (status != kExitSuccess) {
      EXPECT_EQ(status, kExitOutput) << text;
      const std::vector<nlohmann::json> errors = OfType(lines, "error");
      ASSERT_FALSE(errors.empty()) << text;
      EXPECT_NE(errors.back().value("message", "").find("already exists: give --overwrite"),
                std::string::npos)
          << text;
      ++failed;
    }
  }
  int files = 0;
  for (const fs::directory_entry &entry : fs::directory_iterator(sandbox.root() / "same")) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary left: " << entry.path();
    ++files;
  }
  // Two runs reporting the same name would add two to the pages but only one to the files.
  EXPECT_EQ(reported, files) << "pages reported written that another run replaced";
  EXPECT_EQ(failed, kRuns - 1) << "one run writes its whole batch, the others fail";
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ConcurrentRuns,
    ::testing::Values(ConcurrentCase{"LibraryTiff", {"--batch", "same/p.tif"}},
                      ConcurrentCase{"ToolPng", {"--batch", "same/q.png", "--max-pages", "3"}}),
    [](const ::testing::TestParamInfo<ConcurrentCase> &info) {
      return std::string(info.param.name);
    });

} // namespace
} // namespace cli_test
