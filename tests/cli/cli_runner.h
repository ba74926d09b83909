// Runs isisscan as a child process in a folder of its own, with the ISIS
// toolkit's profile and settings folders pointed into that folder, and
// collects its exit status and output.
#ifndef ISISACQ_TESTS_CLI_CLI_RUNNER_H
#define ISISACQ_TESTS_CLI_CLI_RUNNER_H

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cli_test {

// isisscan's exit statuses.
constexpr int kExitSuccess = 0;
constexpr int kExitScanner = 1;
constexpr int kExitUsage = 2;
constexpr int kExitOutput = 3;
constexpr int kExitRefused = 4;
constexpr int kExitNoScanner = 5;
constexpr int kExitInterrupted = 130;

struct RunResult {
  int exitStatus = -1; // exit code, or 128 + signal when the tool was killed
  std::string out;
  std::string err;
};

// A scratch folder with profiles/ and settings/ that every run uses:
// ISIS_SCANNER_PROFILES and ISIS_SCANNER_SETTINGS point there, and
// ISIS_SCANNER is unset unless given in env.
class Sandbox {
public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox &) = delete;
  Sandbox &operator=(const Sandbox &) = delete;

  const std::filesystem::path &root() const { return root_; }
  std::filesystem::path profiles() const { return root_ / "profiles"; }
  std::filesystem::path settings() const { return root_ / "settings"; }

  // Writes a scanner profile file profiles/<file>.
  void WriteProfile(const std::string &file, const std::string &json) const;

  // Runs program (default: the isisscan under test) with args, in root().
  RunResult Run(const std::vector<std::string> &args,
                const std::map<std::string, std::string> &env = {},
                const std::string &program = "") const;
  // As Run, with beforeExec called with the tool's process id once it
  // exists and before it starts, so that names made of its process id can
  // be prepared first.
  RunResult RunPrepared(const std::vector<std::string> &args,
                        const std::map<std::string, std::string> &env,
                        const std::function<void(pid_t tool)> &beforeExec) const;

  // Starts the tool with stdout on a pipe; the caller reads lines from
  // *outFd, then calls Wait.
  pid_t Start(const std::vector<std::string> &args, int *outFd,
              const std::map<std::string, std::string> &env = {}) const;
  static int Wait(pid_t pid);

private:
  std::vector<std::string> Environment(const std::map<std::string, std::string> &env) const;
  RunResult RunProgram(const std::string &tool, const std::vector<std::string> &args,
                       const std::map<std::string, std::string> &env,
                       const std::function<void(pid_t tool)> &beforeExec) const;
  std::filesystem::path root_;
};

// Each non-empty line of text parsed as JSON; a line that is not JSON fails
// the calling test.
std::vector<nlohmann::json> JsonLines(const std::string &text);
// The objects whose "type" is type.
std::vector<nlohmann::json> OfType(const std::vector<nlohmann::json> &lines,
                                   const std::string &type);

// The object of --show --json for tag, or null.
nlohmann::json TagOf(const std::vector<nlohmann::json> &lines, int tag);

// Exit status, stdout and stderr of a run, for a failed expectation.
std::string Describe(const RunResult &run);

// Pages (directories) and the first page's size of a TIFF file; pages 0 when
// the file does not open as TIFF.
struct TiffFacts {
  int pages = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 0;
};
TiffFacts ReadTiff(const std::filesystem::path &file);

// A file's bytes, and a file of text.
std::string ReadText(const std::filesystem::path &file);
void WriteText(const std::filesystem::path &file, const std::string &text);

// Writes a two-page CCITT Group 4 TIFF whose pages a profile scanner sends
// as they are, compressed (256 x 64 pixels each).
void WriteGroup4Pages(const std::filesystem::path &file);

} // namespace cli_test

#endif
