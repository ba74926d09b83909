// isisscan writing into a folder another user can write (a shared scan
// folder, /tmp): links and FIFOs that user planted at the names a run writes,
// final and temporary, for every writer. No file outside the folder may
// change, no FIFO may be written into or waited on, and a link at a final
// name is replaced itself (--overwrite) or refused, never followed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "other_user.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

enum class Plant { kLink, kFifo };

struct SharedCase {
  std::string name;
  std::vector<std::string> args; // "shared/" is the shared folder
  Plant plant;
  // The name planted in the shared folder; "<pid>" stands for the tool's
  // process id, of which the names it used to write were made.
  std::string at;
  int exitStatus;
  std::string written; // a file of the run, in the shared folder, that must be whole; "" none
  std::string magic;   // how it begins
  bool replaced;       // the planted name is the run's file now, else it stays as planted
  std::string message; // on stderr, "" for none
};

const char kTiff[] = "II*";

// A link at a final name of the library's TIFF pages: replaced with
// --overwrite, else the page that finds it fails.
SharedCase AtFinalName(const std::string &name, std::vector<std::string> args, Plant plant,
                       const std::string &at, const std::string &written, bool overwrite,
                       const std::string &message = "") {
  if (overwrite) {
    args.push_back("--overwrite");
  }
  return {name,    std::move(args), plant,     at,     overwrite ? kExitSuccess : kExitOutput,
          written, kTiff,           overwrite, message};
}

// A link and a FIFO at the temporary name a writer of the run used to use.
void AtTemporaryName(std::vector<SharedCase> &cases, const std::string &name,
                     const std::vector<std::string> &args, const std::string &at,
                     const std::string &written, const std::string &magic) {
  for (const Plant plant : {Plant::kLink, Plant::kFifo}) {
    cases.push_back({name + (plant == Plant::kLink ? "Link" : "Fifo"), args, plant, at,
                     kExitSuccess, written, magic, false, ""});
  }
}

std::vector<SharedCase> Cases() {
  const std::vector<std::string> g4 = {"--scanner", "G4 Scanner", "--batch", "shared/g.tif"};
  const std::vector<std::string> append = {"--one-file", "shared/all.tif", "--append",
                                           "--max-pages", "1"};
  std::vector<SharedCase> cases = {
      AtFinalName("NumberedTiffLinkAtALaterPage", {"--batch", "shared/p.tif"}, Plant::kLink,
                  "p0002.tif", "p0001.tif", false,
                  "shared/p0002.tif already exists: give --overwrite"),
      AtFinalName("NumberedTiffLinkReplacedWithOverwrite",
                  {"--batch", "shared/p.tif", "--max-pages", "2"}, Plant::kLink, "p0002.tif",
                  "p0002.tif", true),
      AtFinalName("RawPageLinkRefused", g4, Plant::kLink, "g0002.tif", "g0001.tif", false,
                  "shared/g0002.tif already exists"),
      AtFinalName("RawPageLinkReplacedWithOverwrite", g4, Plant::kLink, "g0002.tif", "g0002.tif",
                  true),
      {"OneFileLinkNotAddedTo", append, Plant::kLink, "all.tif", kExitOutput, "", "", false,
       "it is a symbolic link, which is never followed"},
      {"OneFileFifoNotAddedTo", append, Plant::kFifo, "all.tif", kExitOutput, "", "", false,
       "it is not a regular file"},
  };
  AtTemporaryName(cases, "PngTemporary", {"--batch", "shared/q.png", "--max-pages", "1"},
                  ".q0001.png.part.<pid>", "q0001.png", "\x89PNG");
  AtTemporaryName(cases, "JpegTemporary", {"--batch", "shared/q.jpg", "--max-pages", "1"},
                  ".q0001.jpg.part.<pid>", "q0001.jpg", "\xFF\xD8");
  AtTemporaryName(cases, "PnmTemporary", {"--single", "shared/s.pnm"}, ".s.pnm.part.<pid>", "s.pnm",
                  "P5");
  AtTemporaryName(cases, "PdfTemporary", {"--one-file", "shared/d.pdf", "--max-pages", "2"},
                  ".d.pdf.part.<pid>", "d.pdf", "%PDF");
  AtTemporaryName(cases, "StdoutStaging", {"--single", "-", "--format", "tiff"},
                  ".isisscan-page.<pid>.tif", "", "");
  AtTemporaryName(cases, "SettingsTemporary", {"--set", "XResolution=300"},
                  ".Virtual Scanner.settings.json.part-<pid>-1", "Virtual Scanner.settings.json",
                  "{");
  return cases;
}

void PrintTo(const SharedCase &c, std::ostream *os) { *os << c.name; }

class SharedFolder : public ::testing::TestWithParam<SharedCase> {
protected:
  void SetUp() override {
    const std::string why = OtherUser::Unavailable();
    if (!why.empty()) {
      GTEST_SKIP() << why;
    }
    ASSERT_TRUE(OtherUser::MakeSharedFolder(sandbox.root(), shared));
    WriteGroup4Pages(victim); // a TIFF file, which a page could be added to
    victimBytes = ReadText(victim);
    ASSERT_FALSE(victimBytes.empty());
    WriteGroup4Pages(sandbox.profiles() / "g4.tif");
    sandbox.WriteProfile("g4.json", R"({"name": "G4 Scanner", "pages": {"tiff": ["g4.tif"]},
        "tags": {"Compression": {"value": 4, "default": 4, "choices": [1, 4]}}})");
  }

  Sandbox sandbox;
  const fs::path shared = sandbox.root() / "shared";
  const fs::path victim = sandbox.root() / "victim.tif"; // the scanning user's, outside
  std::string victimBytes;
};

TEST_P(SharedFolder, NothingOutsideChangesAndNoFifoIsWrittenOrWaitedOn) {
  const SharedCase &c = GetParam();
  fs::path planted;
  std::unique_ptr<FifoReader> fifo;
  // The settings and the page for standard output go into the shared
  // folder too.
  const std::map<std::string, std::string> env = {{"TMPDIR", shared.string()},
                                                  {"ISIS_SCANNER_SETTINGS", shared.string()}};
  RunResult run = sandbox.RunPrepared(c.args, env, [&](pid_t tool) {
    std::string at = c.at;
    if (const size_t pid = at.find("<pid>"); pid != std::string::npos) {
      at.replace(pid, 5, std::to_string(tool));
    }
    planted = shared / at;
    if (c.plant == Plant::kLink) {
      ASSERT_TRUE(OtherUser::PlantLink(victim, planted));
    } else {
      ASSERT_TRUE(OtherUser::PlantFifo(planted));
      fifo = std::make_unique<FifoReader>(planted);
    }
  });
  EXPECT_EQ(run.exitStatus, c.exitStatus) << Describe(run);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(victim)));
  EXPECT_TRUE(ReadText(victim) == victimBytes) << "the file the link leads to changed";
  if (fifo != nullptr) {
    EXPECT_EQ(fifo->Finish(), 0u) << "bytes were written into the FIFO";
  }
  if (!c.replaced) {
    const fs::file_status status = fs::symlink_status(planted);
    EXPECT_TRUE(c.plant == Plant::kLink ? fs::is_symlink(status) : fs::is_fifo(status))
        << planted << " is not as it was planted";
  }
  if (!c.written.empty()) {
    const fs::path file = shared / c.written;
    if (fs::is_regular_file(fs::symlink_status(file))) { // never read a FIFO: it would wait
      EXPECT_EQ(ReadText(file).substr(0, c.magic.size()), c.magic) << file;
    } else {
      ADD_FAILURE() << file << " is not a regular file";
    }
  }
  if (c.args[1] == "-") {
    EXPECT_EQ(run.out.substr(0, 3), kTiff) << "the page on standard output";
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, SharedFolder, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SharedCase> &info) {
                           return info.param.name;
                         });

} // namespace
} // namespace cli_test
