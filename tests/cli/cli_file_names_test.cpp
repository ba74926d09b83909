// File names at the edges: a leaf name as long as the system takes, for
// every format (the temporary beside it must fit as well), and names that
// are not UTF-8, which --json reports whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// 251 bytes with the extension: four below the longest name, as a numbered
// page's leaf may be.
TEST(FileNames, LeafOf251BytesIsWrittenInEveryFormat) {
  Sandbox sandbox;
  for (const std::string extension : {".tif", ".png", ".jpg", ".pnm", ".pdf"}) {
    SCOPED_TRACE(extension);
    const std::string leaf = std::string(251 - extension.size(), 'n') + extension;
    const RunResult run = sandbox.Run({"--single", leaf});
    EXPECT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
    EXPECT_TRUE(fs::is_regular_file(sandbox.root() / leaf));
  }
  for (const fs::directory_entry &entry : fs::directory_iterator(sandbox.root())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary left: " << entry.path();
  }
}

// The bytes of a name given in hexadecimal.
std::string FromHex(const std::string &hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// A name that is not UTF-8 is shown with U+FFFD and given whole in hex, in
// the page line and the summary; a UTF-8 name is given as it is, alone.
TEST(FileNames, NameThatIsNotUtf8IsReportedWhole) {
  Sandbox sandbox;
  const std::string latin1 = "caf\xe9.tif", utf8 = "caf\xc3\xa9.tif";
  for (const std::string &name : {latin1, utf8}) {
    SCOPED_TRACE(name == utf8 ? "UTF-8" : "Latin-1");
    const RunResult run = sandbox.Run({"--single", name, "--json"});
    ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    const std::vector<nlohmann::json> pages = OfType(lines, "page");
    const std::vector<nlohmann::json> summaries = OfType(lines, "summary");
    ASSERT_EQ(pages.size(), 1u) << run.out;
    ASSERT_EQ(summaries.size(), 1u) << run.out;
    if (name == utf8) {
      EXPECT_EQ(pages[0]["file"], utf8);
      EXPECT_FALSE(pages[0].contains("fileHex")) << pages[0];
      EXPECT_FALSE(summaries[0].contains("outputHex")) << summaries[0];
      continue;
    }
    EXPECT_EQ(pages[0]["file"], "caf\xef\xbf\xbd.tif");
    ASSERT_TRUE(pages[0].contains("fileHex")) << pages[0];
    EXPECT_EQ(pages[0]["fileHex"], "636166e92e746966");
    EXPECT_EQ(FromHex(pages[0]["fileHex"]), latin1);
    EXPECT_EQ(summaries[0].value("outputHex", ""), "636166e92e746966") << summaries[0];
    EXPECT_TRUE(fs::is_regular_file(sandbox.root() / FromHex(pages[0]["fileHex"])));
  }
}

} // namespace
} // namespace cli_test
