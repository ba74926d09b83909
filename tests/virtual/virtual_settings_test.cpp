// Stored settings: a store that fails says so (its status and
// IsisLastStoreError) and leaves no file behind; every scanner name, however
// odd, keeps its settings in a file of its own inside the settings folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "virtual_driver.h"
#include "virtual_harness.h"

namespace virtual_test {
namespace {

namespace fs = std::filesystem;

std::string LastStoreError() {
  char text[8192];
  // The buffer is not initialised, so the return below relies on the call writing a terminated
  // text even when there is no error.
  IsisLastStoreError(text, sizeof(text));
  return text;
}

std::vector<fs::path> FilesIn(const fs::path &folder) {
  std::vector<fs::path> files;
  std::error_code error;
  // The error code keeps a missing folder from throwing: the result is then empty, just as for an
  // empty folder. Subfolders are listed as entries but not entered, and the order is unspecified.
  for (const auto &entry : fs::directory_iterator(folder, error)) {
    files.push_back(entry.path());
  }
  return files;
}

struct UnwritableCase {
  const char *label;
  bool readOnlyFolder; // else the folder would be under a regular file
};

class UnwritableSettings : public VirtualTest,
                           public ::testing::WithParamInterface<UnwritableCase> {};

// Each case makes the settings folder unusable in its own way, checks the failed store, then
// stores into a writable folder to see the error cleared.
TEST_P(UnwritableSettings, StoreFailsVisiblyAndLeavesNoFile) {
  const UnwritableCase &c = GetParam();
  fs::path settings = folder_ / "settings";
  std::string reason;
  if (c.readOnlyFolder) {
#if defined(_WIN32)
    GTEST_SKIP() << "a folder's permissions do not stop its owner on Windows";
#else
    // Root may write whatever the mode bits say, so the store would succeed and the case would
    // prove nothing.
    if (geteuid() == 0) {
      GTEST_SKIP() << "permissions do not stop root";
    }
    fs::create_directories(settings);
    // Mode 0555 lets the folder be listed and entered, but no file can be created in it, which
    // fails with EACCES.
    ASSERT_EQ(chmod(settings.c_str(), 0555), 0);
    reason = std::strerror(EACCES);
#endif
  } else {
    std::ofstream(folder_ / "plain-file") << "not a folder";
    // A path below a regular file can never become a folder. No reason text is set for this case;
    // the size check further down shows that one follows the file name.
    settings = folder_ / "plain-file" / "settings";
  }
  // The folder is set before the scanner is loaded, and the second half of the test keeps the same
  // order.
  ASSERT_EQ(IsisSetSettingsFolder(settings.string().c_str()), 1);
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0) << LastLoadError();
  ASSERT_EQ(SetTag(258, 1), 0);
  EXPECT_NE(Send(MSG_STORE_SETTINGS), 0);
  const std::string error = LastStoreError();
  const std::string file =
      (settings / virtual_scanner::SettingsFileName(ISIS_BUILTIN_SCANNER_NAME)).string();
  EXPECT_NE(error.find(file), std::string::npos) << error;
  EXPECT_NE(error.find(reason), std::string::npos) << error;
  // The 2 leaves room for a separator after the path, so at least one more character has to follow
  // it.
  EXPECT_GT(error.size(), error.find(file) + file.size() + 2) << "a reason follows: " << error;
  if (c.readOnlyFolder) {
    EXPECT_TRUE(FilesIn(settings).empty()) << "no half file left";
#if !defined(_WIN32)
    // Write permission comes back once the folder has been checked, so that its contents can be
    // changed and removed again.
    chmod(settings.c_str(), 0755);
#endif
  }
  // A store that works clears the reason.
  ASSERT_EQ(IsisSetSettingsFolder((folder_ / "writable").string().c_str()), 1);
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  EXPECT_EQ(Send(MSG_STORE_SETTINGS), 0);
  EXPECT_EQ(LastStoreError(), "");
  // Nothing in this test creates the writable folder, so the file's presence also shows that the
  // folder was made along the way.
  EXPECT_EQ(FilesIn(folder_ / "writable").size(), 1u) << "the file, and no temporary beside it";
}

INSTANTIATE_TEST_SUITE_P(Virtual, UnwritableSettings,
                         ::testing::Values(UnwritableCase{"readOnlyFolder", true},
                                           UnwritableCase{"folderUnderAFile", false}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(VirtualTest, TheStoreErrorIsKeptPerThread) {
  std::ofstream(folder_ / "plain-file") << "not a folder";
  ASSERT_EQ(IsisSetSettingsFolder((folder_ / "plain-file" / "settings").string().c_str()), 1);
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0);
  EXPECT_NE(Send(MSG_STORE_SETTINGS), 0);
  EXPECT_NE(LastStoreError(), "");
  // The starting text differs from the expected result, so a call that never took place would be
  // noticed.
  std::string other = "untouched";
  // The temporary thread has to be joined before it is destroyed, or the program would terminate.
  // The join also makes its write to other visible here.
  std::thread([&other] { other = LastStoreError(); }).join();
  EXPECT_EQ(other, "") << "another thread stored nothing";
}

// Names that a naive encoding maps outside the folder, onto nothing, or onto
// each other's file: "a/b" and "a_b", "a%2Fb" and "a/b" under a percent
// encoding that keeps '%'.
const std::vector<std::string> &OddNames() {
  // The list is built once and shared by reference. Its last two names are 255 characters long and
  // differ only in the final one, so cutting long names short would make them collide. CON and nul
  // are reserved device names on Windows.
  static const std::vector<std::string> names = {"..",
                                                 ".",
                                                 "a/b",
                                                 "a\\b",
                                                 "a_b",
                                                 "a%2Fb",
                                                 "a%5Cb",
                                                 "/",
                                                 "CON",
                                                 "nul",
                                                 "Scanner \xc3\xa9",
                                                 ". hidden",
                                                 "trailing.",
                                                 std::string(255, 'L'),
                                                 std::string(254, 'L') + "M"};
  return names;
}

std::string Escaped(const std::string &text) {
  std::string json;
  for (char c : text) {
    // Only backslashes and quotes are escaped, so a\b becomes a\\b. Control characters would pass
    // through unescaped and make the JSON invalid, so the names given here must not contain any.
    json += c == '\\' ? "\\\\" : c == '"' ? "\\\"" : std::string(1, c);
  }
  return json;
}

TEST_F(VirtualTest, OddNamesKeepTheirOwnFileInsideTheFolder) {
  const std::vector<std::string> &names = OddNames();
  for (size_t i = 0; i < names.size(); ++i) {
    // Profiles are named by index because the scanner names themselves may not be usable as file
    // names.
    WriteProfile("odd" + std::to_string(i) + ".json",
                 R"({"name": ")" + Escaped(names[i]) + R"(", "tags": {"ImageWidth": 64}})");
  }
  // Each stores a width of its own.
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(Load(names[i]), 0) << names[i] << ": " << LastLoadError();
    // Widths such as 101 are accepted because the profile gives ImageWidth without a step; the
    // built-in scanner accepts only multiples of 4.
    ASSERT_EQ(SetTag(256, int32_t(100 + i)), 0);
    ASSERT_EQ(Send(MSG_STORE_SETTINGS), 0) << names[i] << ": " << LastStoreError();
    Unload();
  }
  const fs::path settings = folder_ / "settings";
  std::set<std::string> files;
  for (const fs::path &file : FilesIn(settings)) {
    // A name such as a/b that was used as a path would leave a subfolder here, which this check
    // rejects.
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    // The limit stays below the 255 bytes that common file systems allow for a name, although the
    // longest scanner names here already have 255 before any suffix.
    EXPECT_LE(file.filename().string().size(), 200u) << file;
    files.insert(file.filename().string());
  }
  EXPECT_EQ(files.size(), names.size()) << "one file each, all in the folder";
  std::set<std::string> beside;
  for (const fs::path &entry : FilesIn(folder_)) {
    beside.insert(entry.filename().string());
  }
  // An exact comparison is needed: a name like .. that escaped the settings folder would add an
  // entry at this level.
  EXPECT_EQ(beside, (std::set<std::string>{"profiles", "settings"})) << "nothing outside";
  // Restoring starts only after every store is done, so a name that overwrote another's file shows
  // up as a wrong width.
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(Load(names[i]), 0);
    ASSERT_EQ(Send(MSG_RESTORE_SETTINGS), 0);
    EXPECT_EQ(GetTag(256), int32_t(100 + i)) << names[i];
  }
}

TEST(SettingsFileName, IsAPlainBoundedNameOfItsOwn) {
  std::vector<std::string> names = OddNames();
  const std::string huge(100000, 'x');
  names.push_back(huge);
  // This has the same length as huge and differs only in its last character, so neither a prefix
  // nor the length can tell the two apart.
  names.push_back(huge.substr(1) + "y");
  // The explicit length keeps the zero byte and what follows it; without it the name would end
  // after the a.
  names.push_back(std::string("a\0b", 3));
  names.push_back(std::string("\xff\xfe", 2));
  // These differ only in letter case, which matters where file names are compared without regard
  // to it.
  names.insert(names.end(), {"Twin", "TWIN", "twin", "%2f", "%2F"});
  std::set<std::string> files; // on Windows as its file names compare: ignoring case
  for (const std::string &name : names) {
    const std::string file = virtual_scanner::SettingsFileName(name);
    // The length of 4 puts the zero byte into the set of forbidden characters instead of ending
    // the set there.
    EXPECT_EQ(file.find_first_of(std::string("/\\\0:", 4)), std::string::npos) << file;
    EXPECT_LE(file.size(), 200u);
    // A leading dot would hide the file on Unix-like systems.
    EXPECT_NE(file[0], '.') << file;
#if defined(_WIN32)
    std::string folded = file;
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    files.insert(folded);
#else
    files.insert(file);
#endif
  }
  // The names are all different, so equal counts mean that no two of them were mapped to one file.
  EXPECT_EQ(files.size(), names.size()) << "no two names share a file";
#if !defined(_WIN32)
  // A harmless name stays readable, while the reserved CON gets its first letter escaped: C is
  // 0x43, hence %43.
  EXPECT_EQ(virtual_scanner::SettingsFileName("Virtual Scanner"), "Virtual Scanner.settings.json");
  EXPECT_EQ(virtual_scanner::SettingsFileName("CON"), "%43ON.settings.json");
#endif
  EXPECT_EQ(virtual_scanner::SettingsFileName(".."), "%2E%2E.settings.json");
  // The slash is 0x2F. The scanner name a%2Fb is also in the list above, so it must get a
  // different file from this one.
  EXPECT_EQ(virtual_scanner::SettingsFileName("a/b"), "a%2Fb.settings.json");
}

// Names far longer than a profile may give, through the driver itself.
TEST_F(VirtualTest, AHundredThousandCharacterNameRoundTrips) {
  const fs::path folder = folder_ / "long-names";
  const std::string first(100000, 'n');
  const std::string second = first.substr(1) + "m";
  // Each call creates a driver, uses it and destroys it, so a restored width can only come from
  // the file. When storing, width is the value to set; when restoring, it is the value expected.
  auto run = [&folder](const std::string &name, uint32_t message, int32_t width) {
    virtual_scanner::Profile profile = virtual_scanner::BuiltinProfile();
    profile.name = name;
    profile.settingsFile = virtual_scanner::SettingsFileName(name);
    void *driver = virtual_scanner::CreateDriver(profile, folder.string());
    int32_t status = 0;
    if (message == MSG_STORE_SETTINGS) {
      // EXPECT is used throughout because ASSERT returns without a value, which a lambda returning
      // a status does not allow.
      EXPECT_EQ(virtual_scanner::DriverProc(driver, MSG_SET_TAG, 256, IsisParam(width)), 0);
      status = virtual_scanner::DriverProc(driver, MSG_STORE_SETTINGS, 0, 0);
      EXPECT_EQ(virtual_scanner::StoreError(driver), "");
    } else {
      status = virtual_scanner::DriverProc(driver, MSG_RESTORE_SETTINGS, 0, 0);
      int32_t value = 0;
      virtual_scanner::DriverProc(driver, MSG_GET_TAG, 256, reinterpret_cast<IsisParam>(&value));
      EXPECT_EQ(value, width);
    }
    virtual_scanner::DestroyDriver(driver);
    return status;
  };
  EXPECT_EQ(run(first, MSG_STORE_SETTINGS, 800), 0);
  // Both names are stored before either is restored. If they shared a file, the first restore
  // would read 1200 instead of 800.
  EXPECT_EQ(run(second, MSG_STORE_SETTINGS, 1200), 0);
  EXPECT_EQ(FilesIn(folder).size(), 2u);
  EXPECT_EQ(run(first, MSG_RESTORE_SETTINGS, 800), 0);
  EXPECT_EQ(run(second, MSG_RESTORE_SETTINGS, 1200), 0);
}

#if !defined(_WIN32)
// Settings stored as they already are leave their file alone (a run that
// set tags for itself and put them back writes nothing); changed ones
// replace it.
TEST_F(VirtualTest, UnchangedSettingsLeaveTheirFileAsItIs) {
  const fs::path settings = folder_ / "settings";
  ASSERT_EQ(IsisSetSettingsFolder(settings.string().c_str()), 1);
  const fs::path file = settings / virtual_scanner::SettingsFileName(ISIS_BUILTIN_SCANNER_NAME);
  // A file that replaces another while the old one still exists has a different inode number, so
  // this reveals a rewrite even when the text is the same. 0 stands for a failed stat.
  const auto inode = [&file] {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? info.st_ino : ino_t(0);
  };
  const auto text = [&file] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_EQ(Load(ISIS_BUILTIN_SCANNER_NAME), 0) << LastLoadError();
  ASSERT_EQ(SetTag(256, 800), 0);
  ASSERT_EQ(Send(MSG_STORE_SETTINGS), 0);
  const ino_t first = inode();
  const std::string stored = text();
  // Without this check a missing file would give 0 both times and the later comparison would pass.
  ASSERT_NE(first, ino_t(0));

  // The width goes to 1200 and back to 800, so tags were set since the last store although the
  // settings are equal to the stored ones.
  ASSERT_EQ(SetTag(256, 1200), 0);
  ASSERT_EQ(SetTag(256, 800), 0);
  EXPECT_EQ(Send(MSG_STORE_SETTINGS), 0);
  EXPECT_EQ(inode(), first) << "the same settings were written again";
  EXPECT_EQ(text(), stored);

  ASSERT_EQ(SetTag(256, 1200), 0);
  EXPECT_EQ(Send(MSG_STORE_SETTINGS), 0);
  EXPECT_NE(text(), stored);
  EXPECT_EQ(FilesIn(settings).size(), 1u) << "the file, and no temporary beside it";
}

// A FIFO where a settings file or a profile belongs is refused at once: an
// open for reading would wait for a writer that never comes. Each read runs
// on a thread of its own; one that waits is released by opening the FIFO
// for writing, so that the test fails instead of hanging.
TEST_F(VirtualTest, AFifoInPlaceOfAFileIsRefusedWithoutWaiting) {
  const fs::path settings = folder_ / "fifo-settings";
  fs::create_directories(settings);
  const fs::path settingsFile =
      settings / virtual_scanner::SettingsFileName(ISIS_BUILTIN_SCANNER_NAME);
  const fs::path profileFile = folder_ / "fifo.json";
  ASSERT_EQ(mkfifo(settingsFile.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(profileFile.c_str(), 0600), 0);
  const auto finishes = [](const fs::path &fifo, auto read) {
    // The async policy forces a separate thread. A deferred call would run only inside wait or
    // get, on this thread, and could block it.
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // With O_NONBLOCK this open succeeds if a reader is waiting and fails at once if there is
      // none, so the rescue cannot hang itself.
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) {
        // Closing the only writer gives the waiting reader an end of file.
        close(writer);
      }
      // The reader uses the caller's variables by reference, so it must have ended before this
      // function returns.
      done.wait();
      return false;
    }
    done.get();
    return true;
  };

  void *driver =
      virtual_scanner::CreateDriver(virtual_scanner::BuiltinProfile(), settings.string());
  // Zero would mean success, so the check below passes only if the restore really reported a
  // failure.
  int32_t restored = 0;
  EXPECT_TRUE(finishes(settingsFile, [&] {
    restored = virtual_scanner::DriverProc(driver, MSG_RESTORE_SETTINGS, 0, 0);
  })) << "the settings restore waited on the FIFO";
  EXPECT_NE(restored, 0);
  // The next store puts a settings file in its place.
  EXPECT_EQ(virtual_scanner::DriverProc(driver, MSG_STORE_SETTINGS, 0, 0), 0);
  virtual_scanner::DestroyDriver(driver);
  // The store must have replaced the FIFO itself, since writing into it would have left a FIFO at
  // this path.
  EXPECT_TRUE(fs::is_regular_file(settingsFile));

  virtual_scanner::Profile profile;
  std::string error;
  // It starts as true so that only a refusal from LoadProfile can make it false.
  bool loaded = true;
  EXPECT_TRUE(finishes(profileFile, [&] {
    loaded = virtual_scanner::LoadProfile(profileFile.string(), &profile, &error);
  })) << "the profile read waited on the FIFO";
  EXPECT_FALSE(loaded);
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}
#endif

} // namespace
} // namespace virtual_test
