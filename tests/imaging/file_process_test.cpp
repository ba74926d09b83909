// File library across processes: writers of the same names and of the same
// one file at once, and writers killed with SIGKILL part way. Every file a
// final name holds reads back as whole pages; what else may be left is a
// killed writer's temporary. The writers are imaging_file_writer processes
// (file_writer.cpp), whose pages carry their writer id and index.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "writer_pages.h"

extern char **environ;

namespace imaging_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Page = std::pair<int, int>; // writer, index

std::string ReadText(const fs::path &file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A running imaging_file_writer: its report pipe, its start signal, its
// stderr in a file. Killed and reaped on destruction if still running.
class Writer {
public:
  // environment: variables set for the writer beside this process's own.
  Writer(const std::vector<std::string> &args, const fs::path &errFile, bool waitForGo,
         const std::map<std::string, std::string> &environment = {})
      : errFile_(errFile) {
    int report[2] = {-1, -1}, go[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0 || (waitForGo && pipe2(go, O_CLOEXEC) != 0)) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    std::vector<std::string> all = {FILE_WRITER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--report", std::to_string(kReportFd)});
    if (waitForGo) {
      all.insert(all.end(), {"--go", std::to_string(kGoFd)});
    }
    std::vector<char *> argv;
    for (std::string &arg : all) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char **entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (environment.count(text.substr(0, text.find('='))) == 0) {
        variables.push_back(text);
      }
    }
    for (const auto &[variable, value] : environment) {
      variables.push_back(variable + "=" + value);
    }
    std::vector<char *> envp;
    for (std::string &variable : variables) {
      envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const std::string err = errFile.string();
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec.
      int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (errFd < 0 || !Place(report[1], kReportFd) || (waitForGo && !Place(go[0], kGoFd)) ||
          dup2(errFd, STDERR_FILENO) < 0) {
        _exit(126);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(report[1]);
    reportFd_ = report[0];
    if (waitForGo) {
      close(go[0]);
      goFd_ = go[1];
    }
    if (pid_ < 0) {
      ADD_FAILURE() << "fork failed";
    }
  }
  ~Writer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Reap(Clock::now() + std::chrono::seconds(10));
    }
    if (reportFd_ >= 0) {
      close(reportFd_);
    }
    if (goFd_ >= 0) {
      close(goFd_);
    }
  }
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  pid_t pid() const { return pid_ > 0 ? pid_ : reaped_; }

  void Go() {
    const char go = 'g';
    EXPECT_EQ(write(goFd_, &go, 1), 1);
    close(goFd_);
    goFd_ = -1;
  }

  // The next report line, or nothing at the end of the pipe or deadline.
  std::optional<std::string> NextReport(Clock::time_point deadline) {
    for (;;) {
      size_t end = buffered_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      if (reportFd_ < 0) {
        return std::nullopt;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{reportFd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, int(left)) <= 0) {
        return std::nullopt;
      }
      char chunk[4096];
      const ssize_t n = read(reportFd_, chunk, sizeof chunk);
      if (n <= 0) {
        close(reportFd_);
        reportFd_ = -1;
      } else {
        buffered_.append(chunk, size_t(n));
      }
    }
  }

  // Every report until the pipe ends: the indices of layout 'n' and 's'.
  std::map<char, std::vector<int>> AllReports(Clock::time_point deadline) {
    std::map<char, std::vector<int>> reports;
    while (std::optional<std::string> line = NextReport(deadline)) {
      if (line->size() >= 3) {
        reports[(*line)[0]].push_back(std::atoi(line->c_str() + 2));
      }
    }
    return reports;
  }

  void Kill() { kill(pid_, SIGKILL); }

  // Waits for the writer to end; its wait status, or -1 at the deadline
  // (the writer is then killed).
  int Reap(Clock::time_point deadline) {
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_ || done < 0) {
        reaped_ = pid_;
        pid_ = -1;
        return done == reaped_ ? status : -1;
      }
      if (Clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        reaped_ = pid_;
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }

  std::string Errors() const { return ReadText(errFile_); }

private:
  static constexpr int kReportFd = 10, kGoFd = 11;

  // Puts fd at number target for the program exec'd next.
  static bool Place(int fd, int target) {
    if (fd == target) {
      return fcntl(fd, F_SETFD, 0) == 0;
    }
    return dup2(fd, target) == target;
  }

  fs::path errFile_;
  pid_t pid_ = -1, reaped_ = -1;
  int reportFd_ = -1, goFd_ = -1;
  std::string buffered_;
};

std::string Describe(int status) {
  if (status == -1) {
    return "did not end in time";
  }
  if (WIFEXITED(status)) {
    return "exited with " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return std::string("ended by signal ") + strsignal(WTERMSIG(status));
  }
  return "status " + std::to_string(status);
}

// The size and first bytes of a file, to show what an unreadable one holds.
std::string Peek(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::vector<char> head(16);
  in.read(head.data(), std::streamsize(head.size()));
  std::string text = std::to_string(fs::file_size(name)) + " bytes:";
  char hex[4];
  for (std::streamsize i = 0; i < in.gcount(); ++i) {
    std::snprintf(hex, sizeof hex, " %02x", unsigned(uint8_t(head[size_t(i)])));
    text += hex;
  }
  return text;
}

std::string NumberedLeaf(int j) {
  char leaf[32];
  std::snprintf(leaf, sizeof leaf, "page%04d.tif", j);
  return leaf;
}

const std::regex kTemporary(R"(^\.(page\d{4}\.tif|batch\.tif)\.(\d+)\.(\d+)\.part$)");

class Processes : public ::testing::Test {
protected:
  void SetUp() override {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = "imaging_proc_" + std::to_string(getpid()) + "_" + info->name();
    std::replace(leaf.begin(), leaf.end(), '/', '_');
    directory = fs::temp_directory_path() / leaf;
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  fs::path directory;
};

// ---- Writers at once ---------------------------------------------------------

struct TogetherCase {
  const char *name;
  const char *api[2];
};

void PrintTo(const TogetherCase &c, std::ostream *os) { *os << c.name; }

class TwoWriters : public Processes, public ::testing::WithParamInterface<TogetherCase> {};

// Two writers, started together, each save the same eight numbered names
// many times over and add every page to the same one file as well. Each
// numbered file ends as the last page one of them wrote there, whole; the
// one file holds every page of both, each writer's in its own order; no
// temporary stays behind. Rounds start without the one file, so that both
// writers also race to create it.
TEST_P(TwoWriters, EveryFileHoldsWholePagesOfOneWriter) {
  constexpr int kPages = 150, kNames = 8, kRounds = 3, kWidth = 256, kHeight = 96;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path out = directory / ("round" + std::to_string(round));
    fs::create_directories(out);
    std::vector<std::unique_ptr<Writer>> writers;
    for (int w = 1; w <= 2; ++w) {
      writers.push_back(std::make_unique<Writer>(
          std::vector<std::string>{"--api", GetParam().api[w - 1], "--layout", "both", "--dir",
                                   out.string(), "--writer", std::to_string(w), "--pages",
                                   std::to_string(kPages), "--names", std::to_string(kNames),
                                   "--width", std::to_string(kWidth), "--height",
                                   std::to_string(kHeight), "--piece", "5000"},
          directory / ("writer" + std::to_string(w) + ".err"), true));
    }
    for (auto &writer : writers) {
      writer->Go();
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    bool bothWrote = true;
    for (size_t w = 0; w < writers.size(); ++w) {
      std::map<char, std::vector<int>> reports = writers[w]->AllReports(deadline);
      const int status = writers[w]->Reap(deadline);
      const bool ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      EXPECT_TRUE(ok) << "writer " << w + 1 << " " << Describe(status) << ": "
                      << writers[w]->Errors();
      std::vector<int> all(kPages);
      for (int i = 0; i < kPages; ++i) {
        all[size_t(i)] = i;
      }
      EXPECT_EQ(reports['n'], all) << "writer " << w + 1 << " numbered pages reported";
      EXPECT_EQ(reports['s'], all) << "writer " << w + 1 << " one-file pages reported";
      bothWrote = bothWrote && ok;
    }
    if (!bothWrote) {
      continue;
    }

    for (int j = 0; j < kNames; ++j) {
      const std::string name = (out / NumberedLeaf(j)).string();
      const int last = kPages - 1 - (kPages - 1 - j) % kNames; // the last page saved there
      bool readable = false;
      std::string why;
      const std::vector<WriterPageRead> pages =
          ReadWriterPages(name, kWidth, kHeight, &readable, &why);
      ASSERT_TRUE(readable) << name << ": " << why;
      ASSERT_EQ(pages.size(), 1u) << name;
      EXPECT_TRUE(pages[0].whole) << name << ": " << pages[0].why;
      EXPECT_TRUE(pages[0].writer == 1 || pages[0].writer == 2) << name;
      EXPECT_EQ(pages[0].index, last) << name << " holds writer " << pages[0].writer << "'s page "
                                      << pages[0].index << ", not its last";
    }

    const std::string batch = (out / "batch.tif").string();
    bool readable = false;
    std::string why;
    const std::vector<WriterPageRead> pages =
        ReadWriterPages(batch, kWidth, kHeight, &readable, &why);
    EXPECT_TRUE(readable) << "batch.tif: " << why;
    EXPECT_EQ(pages.size(), size_t(2 * kPages)) << "the one file holds every page of both";
    std::map<int, std::vector<int>> byWriter;
    int broken = 0;
    for (size_t k = 0; k < pages.size(); ++k) {
      if (!pages[k].whole) {
        if (++broken <= 5) {
          ADD_FAILURE() << "batch.tif page " << k << ": " << pages[k].why;
        }
        continue;
      }
      byWriter[pages[k].writer].push_back(pages[k].index);
    }
    EXPECT_EQ(broken, 0) << "pages of batch.tif that are not one writer's whole page";
    for (int w = 1; w <= 2; ++w) {
      std::vector<int> expected(kPages);
      for (int i = 0; i < kPages; ++i) {
        expected[size_t(i)] = i;
      }
      EXPECT_EQ(byWriter[w], expected) << "writer " << w << "'s pages in batch.tif";
    }

    std::set<std::string> finals = {"batch.tif"};
    for (int j = 0; j < kNames; ++j) {
      finals.insert(NumberedLeaf(j));
    }
    EXPECT_EQ(Joined(Listing(out)), Joined(finals)) << "nothing but the files written";
  }
}

INSTANTIATE_TEST_SUITE_P(Apis, TwoWriters,
                         ::testing::Values(TogetherCase{"SaveAndSave", {"save", "save"}},
                                           TogetherCase{"RawAndRaw", {"raw", "raw"}},
                                           TogetherCase{"SaveAndRaw", {"save", "raw"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// On a file system without hard links (FAT, exFAT, many network shares)
// writers still write every page: numbered files, and a one file that the
// first page starts.
TEST_F(Processes, WritersOnAFileSystemWithoutHardLinks) {
  constexpr int kPages = 3, kWidth = 256, kHeight = 64;
  std::map<std::string, std::string> environment = {{"LD_PRELOAD", NO_HARD_LINKS_PATH}};
  // A sanitized writer would refuse a library loaded before its runtime.
  const char *asan = getenv("ASAN_OPTIONS");
  environment["ASAN_OPTIONS"] =
      std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  for (const char *api : {"save", "raw"}) {
    SCOPED_TRACE(api);
    const fs::path out = directory / api;
    fs::create_directories(out);
    Writer writer({"--api", api, "--layout", "both", "--dir", out.string(), "--writer", "1",
                   "--pages", std::to_string(kPages), "--width", std::to_string(kWidth), "--height",
                   std::to_string(kHeight)},
                  directory / "writer.err", false, environment);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    writer.AllReports(deadline);
    const int status = writer.Reap(deadline);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the writer " << Describe(status) << ": " << writer.Errors();
    std::set<std::string> finals = {"batch.tif"};
    for (int j = 0; j < kPages; ++j) {
      finals.insert(NumberedLeaf(j));
    }
    EXPECT_EQ(Joined(Listing(out)), Joined(finals));
    bool readable = false;
    std::string why;
    const std::vector<WriterPageRead> pages =
        ReadWriterPages((out / "batch.tif").string(), kWidth, kHeight, &readable, &why);
    EXPECT_TRUE(readable) << why;
    EXPECT_EQ(pages.size(), size_t(kPages)) << "pages in batch.tif";
  }
}

// ---- Writers killed part way ---------------------------------------------

// What the one file is before each writer starts.
enum class OneFileStart {
  kAsLeft, // as the writers before left it
  kAbsent, // removed: each writer starts it
  kEmpty,  // an empty file, as made by someone who hands it over to be filled
};

struct KillCase {
  const char *name;
  const char *api;
  bool single; // one file rather than numbered files
  OneFileStart start = OneFileStart::kAsLeft;
};

void PrintTo(const KillCase &c, std::ostream *os) { *os << c.name; }

class KilledWriter : public Processes, public ::testing::WithParamInterface<KillCase> {
protected:
  static constexpr int kKills = 30, kNames = 4, kWidth = 1024, kHeight = 1024;

  std::vector<std::string> Args(const fs::path &out, int writer, int pages) const {
    return {"--api",    GetParam().api,
            "--layout", GetParam().single ? "single" : "numbered",
            "--dir",    out.string(),
            "--writer", std::to_string(writer),
            "--pages",  std::to_string(pages),
            "--names",  std::to_string(kNames),
            "--width",  std::to_string(kWidth),
            "--height", std::to_string(kHeight),
            "--piece",  "65536"};
  }

  // The time from a writer's start to its first page, and between pages.
  std::pair<double, double> Calibrate() {
    const fs::path out = directory / "calibration";
    fs::create_directories(out);
    const Clock::time_point start = Clock::now();
    Writer writer(Args(out, 200, 4), directory / "calibration.err", false);
    std::vector<double> at;
    const Clock::time_point deadline = start + std::chrono::seconds(60);
    while (writer.NextReport(deadline)) {
      at.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const int status = writer.Reap(deadline);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << Describe(status) << ": " << writer.Errors();
    fs::remove_all(out);
    if (at.size() != 4) {
      ADD_FAILURE() << "the calibration writer reported " << at.size() << " pages";
      return {0.05, 0.01};
    }
    return {at[0], (at[3] - at[0]) / 3};
  }
};

// A writer killed at 30 moments spread from its start to well into its
// sixth page, again and again on the same folder. After every kill: each
// final name reads back as one whole page (the one last completed there, or
// the page the writer had finished but not yet reported); the one file (as
// the writers before left it, started by each writer, or an empty file each
// writer is to fill) holds every page completed so far, all whole and in
// order, its count the pages reported or one more; nothing else is left but
// at most one temporary of each killed writer, named as documented. A
// writer run to the end afterwards still writes every page.
TEST_P(KilledWriter, FinalNamesNeverHoldPartialPages) {
  const KillCase &c = GetParam();
  const auto [first, period] = Calibrate();
  const fs::path out = directory / "out";
  fs::create_directories(out);
  std::set<pid_t> killed;
  std::map<int, Page> held;  // numbered: what name j holds
  std::vector<Page> oneFile; // one file: its pages so far
  int leftTemporaries = 0, unreported = 0, leftTails = 0;
  uintmax_t oneFileSize = 0; // the one file's size after the last check

  // Checks the folder after writer (id) completed `reported` pages and
  // perhaps one more; returns how many pages it completed.
  auto check = [&](int id, int reported, pid_t pid) -> int {
    int completed = reported;
    if (!c.single) {
      for (int j = 0; j < kNames; ++j) {
        const std::string name = (out / NumberedLeaf(j)).string();
        std::set<std::optional<Page>> allowed;
        int lastDone = -1;
        for (int i = j; i < reported; i += kNames) {
          lastDone = i;
        }
        if (lastDone >= 0) {
          allowed.insert(Page{id, lastDone});
        } else {
          allowed.insert(held.count(j) ? std::optional<Page>(held[j]) : std::nullopt);
        }
        if (reported % kNames == j) {
          allowed.insert(Page{id, reported});
        }
        std::optional<Page> found;
        if (fs::exists(name)) {
          bool readable = false;
          std::string why;
          const std::vector<WriterPageRead> pages =
              ReadWriterPages(name, kWidth, kHeight, &readable, &why);
          if (!readable || pages.size() != 1 || !pages[0].whole) {
            ADD_FAILURE() << name << " is not one whole page: "
                          << (!readable           ? why + " (" + Peek(name) + ")"
                              : pages.size() != 1 ? std::to_string(pages.size()) + " pages"
                                                  : pages[0].why);
            continue;
          }
          found = Page{pages[0].writer, pages[0].index};
          held[j] = *found;
        } else {
          held.erase(j);
        }
        if (found && *found == Page{id, reported}) {
          completed = reported + 1;
        }
        EXPECT_TRUE(allowed.count(found)) << name << " holds "
                                          << (found ? "writer " + std::to_string(found->first) +
                                                          "'s page " + std::to_string(found->second)
                                                    : std::string("nothing"));
      }
    } else {
      const std::string name = (out / "batch.tif").string();
      std::vector<WriterPageRead> pages;
      if (fs::exists(name) && fs::file_size(name) > 0) { // an empty file holds no pages yet
        bool readable = false;
        std::string why;
        pages = ReadWriterPages(name, kWidth, kHeight, &readable, &why);
        EXPECT_TRUE(readable) << "batch.tif: " << why << " (" << Peek(name) << ")";
      }
      const size_t before = oneFile.size();
      EXPECT_TRUE(pages.size() == before + size_t(reported) ||
                  pages.size() == before + size_t(reported) + 1)
          << "batch.tif holds " << pages.size() << " pages after " << before << " earlier ones and "
          << reported << " reported";
      for (size_t k = 0; k < pages.size(); ++k) {
        const Page expected = k < before ? oneFile[k] : Page{id, int(k - before)};
        EXPECT_TRUE(pages[k].whole && Page(pages[k].writer, pages[k].index) == expected)
            << "batch.tif page " << k << " should be writer " << expected.first << "'s page "
            << expected.second << ": "
            << (pages[k].whole ? "writer " + std::to_string(pages[k].writer) + "'s page " +
                                     std::to_string(pages[k].index)
                               : pages[k].why);
      }
      completed = std::max(reported, int(pages.size() - std::min(pages.size(), before)));
      // Bytes past the pages completed: a page the kill cut short.
      const uintmax_t size = fs::exists(name) ? fs::file_size(name) : 0;
      if (size > oneFileSize + uintmax_t(completed) * kWidth * kHeight + 64 * 1024) {
        ++leftTails;
      }
      oneFileSize = size;
      for (int i = 0; i < completed; ++i) {
        oneFile.push_back(Page{id, i});
      }
    }
    std::map<std::string, int> temporaries; // per writer process
    for (const std::string &leaf : Listing(out)) {
      std::smatch match;
      if (leaf == "batch.tif" || (leaf.rfind("page", 0) == 0 && leaf.size() == 12 &&
                                  std::stoi(leaf.substr(4, 4)) < kNames)) {
        continue;
      }
      if (!std::regex_match(leaf, match, kTemporary)) {
        ADD_FAILURE() << "left behind: " << leaf;
        continue;
      }
      const pid_t owner = pid_t(std::stol(match[2].str()));
      EXPECT_TRUE(killed.count(owner)) << leaf << " is no killed writer's temporary";
      EXPECT_LE(++temporaries[match[2].str()], 1) << "two temporaries of writer " << owner;
      if (owner == pid) {
        ++leftTemporaries;
      }
    }
    return completed;
  };

  for (int run = 0; run < kKills; ++run) {
    const int id = run + 1;
    // A fifth of the kills while the writer starts and writes its first
    // page, the rest spread over the five pages after it.
    constexpr int kEarly = kKills / 5;
    const auto delay = std::chrono::duration<double>(
        run < kEarly ? first * (0.4 + 0.6 * run / kEarly)
                     : first + 5 * period * (run - kEarly) / (kKills - kEarly));
    SCOPED_TRACE("kill " + std::to_string(run) + " after " +
                 std::to_string(int(delay.count() * 1e6)) + " us");
    if (c.start != OneFileStart::kAsLeft) {
      fs::remove(out / "batch.tif");
      oneFile.clear();
      oneFileSize = 0;
      if (c.start == OneFileStart::kEmpty) {
        std::ofstream{out / "batch.tif"};
      }
    }
    Writer writer(Args(out, id, 1000), directory / "writer.err", false);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(delay));
    writer.Kill();
    const int status = writer.Reap(Clock::now() + std::chrono::seconds(30));
    const pid_t pid = writer.pid();
    killed.insert(pid);
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer " << Describe(status) << " before it was killed: " << writer.Errors();
    std::map<char, std::vector<int>> reports =
        writer.AllReports(Clock::now() + std::chrono::seconds(5));
    const std::vector<int> &done = reports[c.single ? 's' : 'n'];
    for (size_t i = 0; i < done.size(); ++i) {
      ASSERT_EQ(done[i], int(i)) << "reports out of order";
    }
    const int reported = int(done.size());
    if (check(id, reported, pid) > reported) {
      ++unreported;
    }
  }
  std::printf("[ info ] first page after %.0f us, then one every %.0f us; %d kills: %d left a "
              "temporary, %d part of a page past the one file's end, %d came between a page "
              "and its report\n",
              first * 1e6, period * 1e6, kKills, leftTemporaries, leftTails, unreported);

  // After all the kills a writer still completes every page.
  Writer last(Args(out, kKills + 1, 3), directory / "last.err", false);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  std::map<char, std::vector<int>> reports = last.AllReports(deadline);
  const int status = last.Reap(deadline);
  ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the writer after the kills " << Describe(status) << ": " << last.Errors();
  EXPECT_EQ(reports[c.single ? 's' : 'n'], (std::vector<int>{0, 1, 2}));
  check(kKills + 1, 3, last.pid());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KilledWriter,
    ::testing::Values(KillCase{"SaveNumbered", "save", false},
                      KillCase{"SaveOneFile", "save", true}, KillCase{"RawNumbered", "raw", false},
                      KillCase{"RawOneFile", "raw", true},
                      KillCase{"SaveStartingOneFile", "save", true, OneFileStart::kAbsent},
                      KillCase{"RawStartingOneFile", "raw", true, OneFileStart::kAbsent},
                      KillCase{"SaveFillingEmptyFile", "save", true, OneFileStart::kEmpty},
                      KillCase{"RawFillingEmptyFile", "raw", true, OneFileStart::kEmpty}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace imaging_test
