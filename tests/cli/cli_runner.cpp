/*
 * Forks a child for each run of the tool and gives it a working folder, standard streams and
 * environment of its own. RunProgram sends both output streams to files, waits for the child, then
 * reads the files back; Start instead hands the caller a pipe to read while the tool still runs.
 * Both build the environment before the fork and end in Exec in the child. The remaining functions
 * turn the collected text into JSON objects that tests can search, and read or write the files
 * that the tests compare.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <tiffio.h>

extern char **environ;

namespace cli_test {

namespace {

std::string ReadFile(const std::filesystem::path &file) { return ReadText(file); }

// The child's side of Run and Start: cwd, stdio, exec. Never returns.
[[noreturn]] void Exec(const std::filesystem::path &cwd, const std::string &program,
                       const std::vector<std::string> &args, const std::vector<std::string> &env,
                       int outFd, int errFd) {
  if (chdir(cwd.c_str()) != 0) {
    // _exit, not exit: the child holds a copy of the test program's buffers and exit handlers, and
    // exit would flush and run them a second time.
    _exit(126);
  }
  int devNull = open("/dev/null", O_RDONLY);
  dup2(devNull, STDIN_FILENO); // never a terminal: the toolkit asks no questions
  dup2(outFd, STDOUT_FILENO);
  dup2(errFd, STDERR_FILENO);
  std::vector<char *> argv;
  // execve wants non-const pointers but leaves the strings alone. They point into program, args
  // and env, which must therefore outlive this call.
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &arg : args) {
    argv.push_back(const_cast<char *>(arg.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (const std::string &entry : env) {
    envp.push_back(const_cast<char *>(entry.c_str()));
  }
  envp.push_back(nullptr);
  // Takes program as a path, with no search of PATH, and returns only on failure, so 127 means
  // that the tool never started.
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

} // namespace

Sandbox::Sandbox() {
  // mkdtemp overwrites the six X in place, so the pattern must be a modifiable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "isisscan-test-XXXXXX").string();
  char *made = mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "cannot make a scratch folder";
    // root_ stays empty, which the destructor takes to mean that there is nothing to delete.
    return;
  }
  root_ = made;
  std::filesystem::create_directories(profiles());
  std::filesystem::create_directories(settings());
}

Sandbox::~Sandbox() {
  // With an error code remove_all reports a failure here instead of throwing out of a destructor.
  std::error_code ignored;
  if (!root_.empty()) {
    std::filesystem::remove_all(root_, ignored);
  }
}

void Sandbox::WriteProfile(const std::string &file, const std::string &json) const {
  std::ofstream out(profiles() / file);
  out << json;
}

// Layers three sources, later ones winning: the test's own environment, the sandbox's folders,
// then env. A test can thus redirect even ISIS_SCANNER_SETTINGS, and the map keeps one entry per
// name.
std::vector<std::string> Sandbox::Environment(const std::map<std::string, std::string> &env) const {
  std::map<std::string, std::string> values;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    size_t equals = text.find('=');
    // Splits at the first equals sign, so A=b=c gives the name A and the value b=c.
    if (equals != std::string::npos) {
      values[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  values.erase("ISIS_SCANNER");
  values["ISIS_SCANNER_PROFILES"] = profiles().string();
  values["ISIS_SCANNER_SETTINGS"] = settings().string();
  for (const auto &[name, value] : env) {
    values[name] = value;
  }
  std::vector<std::string> entries;
  for (const auto &[name, value] : values) {
    entries.push_back(name + "=" + value);
  }
  return entries;
}

RunResult Sandbox::Run(const std::vector<std::string> &args,
                       const std::map<std::string, std::string> &env,
                       const std::string &program) const {
  // The null callback makes an empty function, so RunProgram starts the child without holding it
  // back.
  return RunProgram(program.empty() ? ISISSCAN_PATH : program, args, env, nullptr);
}

RunResult Sandbox::RunPrepared(const std::vector<std::string> &args,
                               const std::map<std::string, std::string> &env,
                               const std::function<void(pid_t tool)> &beforeExec) const {
  return RunProgram(ISISSCAN_PATH, args, env, beforeExec);
}

RunResult Sandbox::RunProgram(const std::string &tool, const std::vector<std::string> &args,
                              const std::map<std::string, std::string> &env,
                              const std::function<void(pid_t tool)> &beforeExec) const {
  // Files rather than pipes: the tool can write any amount without a reader, so waiting for it
  // first cannot deadlock.
  std::filesystem::path outFile = root_ / ".stdout";
  std::filesystem::path errFile = root_ / ".stderr";
  std::vector<std::string> environment = Environment(env);
  int outFd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child waits for a byte on go before it starts the program.
  int go[2] = {-1, -1};
  // Without a callback go[0] stays -1, and parent and child both test that to skip the handshake.
  if (beforeExec && pipe(go) != 0) {
    ADD_FAILURE() << "pipe failed";
  }
  RunResult result;
  pid_t pid = fork();
  if (pid == 0) {
    if (go[0] >= 0) {
      // While the child held a write end itself, its read could not see end of file if the parent
      // went away without sending the byte.
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 1) {
        _exit(126);
      }
      close(go[0]);
    }
    Exec(root_, tool, args, environment, outFd, errFd);
  }
  close(outFd);
  close(errFd);
  if (go[0] >= 0) {
    close(go[0]);
    if (pid > 0) {
      // Runs in the parent, so the callback can change the test's variables. The child is blocked
      // in read meanwhile, and execve keeps its process id, so pid is already the tool's.
      beforeExec(pid);
      const char byte = 1;
      EXPECT_EQ(write(go[1], &byte, 1), 1);
    }
    close(go[1]);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  // The output is complete only once the child has ended, so the wait must come before the reads.
  result.exitStatus = Wait(pid);
  result.out = ReadFile(outFile);
  result.err = ReadFile(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return result;
}

// Returns -1 and leaves *outFd alone if no pipe can be made. The read end belongs to the caller,
// who has to close it; the tool's stderr is discarded.
pid_t Sandbox::Start(const std::vector<std::string> &args, int *outFd,
                     const std::map<std::string, std::string> &env) const {
  std::vector<std::string> environment = Environment(env);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return -1;
  }
  int errFd = open("/dev/null", O_WRONLY);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    Exec(root_, ISISSCAN_PATH, args, environment, pipeFds[1], errFd);
  }
  // A write end left open here would keep the caller's reads from reaching end of file after the
  // tool exits.
  close(pipeFds[1]);
  close(errFd);
  *outFd = pipeFds[0];
  return pid;
}

// A death by SIGINT (2) gives 128 + 2 = 130, the same number as kExitInterrupted, so a result of
// 130 does not tell the two apart. -1 means that waitpid failed or the status was neither an exit
// nor a signal.
int Sandbox::Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::vector<nlohmann::json> JsonLines(const std::string &text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      continue;
    }
    // The false turns exceptions off: a bad line comes back as a discarded value, which fails the
    // test and is left out of the result.
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << "not JSON: " << line;
    EXPECT_TRUE(value.is_object()) << "not an object: " << line;
    if (!value.is_discarded()) {
      lines.push_back(value);
    }
  }
  return lines;
}

std::vector<nlohmann::json> OfType(const std::vector<nlohmann::json> &lines,
                                   const std::string &type) {
  std::vector<nlohmann::json> matching;
  for (const nlohmann::json &line : lines) {
    if (line.value("type", "") == type) {
      matching.push_back(line);
    }
  }
  return matching;
}

nlohmann::json TagOf(const std::vector<nlohmann::json> &lines, int tag) {
  for (const nlohmann::json &line : OfType(lines, "tag")) {
    if (line["tag"] == tag) {
      return line;
    }
  }
  // Indexing this null with a key yields null again, so a missing tag shows up as a failed
  // comparison.
  return nlohmann::json();
}

std::string Describe(const RunResult &run) {
  return "exit " + std::to_string(run.exitStatus) + "\nstdout:\n" + run.out + "\nstderr:\n" +
         run.err;
}

TiffFacts ReadTiff(const std::filesystem::path &file) {
  TiffFacts facts;
  // The handler is global to libtiff, so warnings stay off for the rest of the test program.
  TIFFSetWarningHandler(nullptr);
  TIFF *tiff = TIFFOpen(file.c_str(), "r");
  if (tiff == nullptr) {
    return facts;
  }
  // TIFFOpen has loaded the first directory, so these fields describe page one, while the
  // directory count below covers the whole file.
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &facts.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &facts.height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &facts.bitsPerSample);
  facts.pages = TIFFNumberOfDirectories(tiff);
  TIFFClose(tiff);
  return facts;
}

std::string ReadText(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  // A file that does not open gives an empty string, just as an empty file does.
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::filesystem::path &file, const std::string &text) {
  std::ofstream(file) << text;
}

void WriteGroup4Pages(const std::filesystem::path &file) {
  TIFF *tiff = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  constexpr uint32_t kWidth = 256, kHeight = 64;
  for (int page = 0; page < 2; ++page) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // As many rows per strip as the page has, so each page is a single compressed strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 200.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 200.0);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page, 2);
    std::vector<uint8_t> row(kWidth / 8);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (size_t x = 0; x < row.size(); ++x) {
        // Draws a checkerboard of 8 x 8 pixel squares. On page 0 the byte at x 0 is 0x00 (white)
        // for rows 0 to 7 and 0xFF (black) for rows 8 to 15; adding page swaps the colours, so the
        // two pages differ.
        row[x] = static_cast<uint8_t>(((x + y / 8 + page) % 2) != 0 ? 0xFF : 0x00);
      }
      ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    // Ends the page and starts an empty directory, which is why the loop sets the fields anew for
    // each page.
    ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
  }
  TIFFClose(tiff);
}

} // namespace cli_test
