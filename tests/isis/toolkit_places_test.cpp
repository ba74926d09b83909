// Where the toolkit keeps scanner settings: the override, then
// ISIS_SCANNER_SETTINGS, then the user's configuration folder, created when
// a driver first stores. The environment is pointed at the test's own
// folder throughout, so nothing reaches the real configuration folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toolkit_fixture.h"

namespace isis_test {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for the test and puts them back after.
class Environment {
public:
  // A saved nullopt marks a variable that did not exist before the test, so it becomes a null
  // value here and Put removes the variable instead of leaving it empty.
  ~Environment() {
    for (const auto &[name, value] : saved_) {
      Put(name, value ? value->c_str() : nullptr);
    }
  }
  void Set(const std::string &name, const char *value) {
    // Only the first Set of a name saves the old value. The first test sets XDG_CONFIG_HOME three
    // times, and without this check the destructor would restore one of the test's own values.
    if (saved_.count(name) == 0) {
      // The text is copied into a string because the pointer from getenv may no longer be valid
      // once the variable is changed below.
      const char *old = std::getenv(name.c_str());
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    Put(name, value);
  }

private:
  static void Put(const std::string &name, const char *value) {
#if defined(_WIN32)
    // On Windows an empty value removes the variable, so null maps to "" here.
    _putenv_s(name.c_str(), value != nullptr ? value : "");
#else
    if (value != nullptr) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
#endif
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

fs::path SettingsFolder() {
  char folder[4096];
  EXPECT_GT(IsisGetSettingsFolder(folder, sizeof(folder)), 0);
  return fs::path(folder);
}

TEST_F(ToolkitTest, SettingsGoToTheUsersConfigurationFolderByDefault) {
  Environment environment;
  // The variable and the override are both cleared first, since either one would hide the default
  // folder that the next checks look at.
  environment.Set(ISIS_ENV_SETTINGS, nullptr);
  IsisSetSettingsFolder(nullptr);
  const fs::path home = folder_ / "home";
#if defined(_WIN32)
  environment.Set("APPDATA", home.string().c_str());
  EXPECT_EQ(SettingsFolder(), home / "isisacq" / "scanner-settings");
#else
  environment.Set("HOME", home.string().c_str());
  environment.Set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(SettingsFolder(), home / ".config" / "isisacq" / "scanner-settings");
  environment.Set("XDG_CONFIG_HOME", "relative/config"); // ignored: not absolute
  EXPECT_EQ(SettingsFolder(), home / ".config" / "isisacq" / "scanner-settings");
  const fs::path config = folder_ / "config";
  environment.Set("XDG_CONFIG_HOME", config.string().c_str());
  EXPECT_EQ(SettingsFolder(), config / "isisacq" / "scanner-settings");
#endif
  // The environment variable wins over the default, the test control over both.
  environment.Set(ISIS_ENV_SETTINGS, (folder_ / "from-environment").string().c_str());
  EXPECT_EQ(SettingsFolder(), folder_ / "from-environment");
  // The environment variable and the platform's own variables are still set at this point, so
  // getting the override back shows that it comes first.
  ASSERT_EQ(IsisSetSettingsFolder((folder_ / "override").string().c_str()), 1);
  EXPECT_EQ(SettingsFolder(), folder_ / "override");
}

TEST_F(ToolkitTest, StoringCreatesTheDefaultFolderAndItsParents) {
  Environment environment;
  environment.Set(ISIS_ENV_SETTINGS, nullptr);
  IsisSetSettingsFolder(nullptr);
  const fs::path home = folder_ / "home";
#if defined(_WIN32)
  environment.Set("APPDATA", home.string().c_str());
  const fs::path settings = home / "isisacq" / "scanner-settings";
#else
  environment.Set("HOME", home.string().c_str());
  environment.Set("XDG_CONFIG_HOME", nullptr);
  const fs::path settings = home / ".config" / "isisacq" / "scanner-settings";
#endif
  // The parent must be missing beforehand, otherwise finding the settings folder later would not
  // show that storing created the whole chain.
  ASSERT_FALSE(fs::exists(home));
  PipeRecord pipe{};
  ASSERT_EQ(PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(ISIS_BUILTIN_SCANNER_NAME), &pipe, 0),
            0);
  EXPECT_EQ(pipe.messageProc(pipe.handle, MSG_STORE_SETTINGS, 0, 0), 0);
  PixDrvUnload(&pipe);
  std::vector<std::string> files;
  for (const auto &entry : fs::directory_iterator(settings)) {
    files.push_back(entry.path().filename().string());
  }
  // This has to be an ASSERT, because the lines below index files[0].
  ASSERT_EQ(files.size(), 1u);
  // With a start position of 0, rfind can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(files[0].rfind("Virtual Scanner", 0), 0u) << files[0];
  EXPECT_NE(files[0].find(".settings.json"), std::string::npos) << files[0];
}

} // namespace
} // namespace isis_test
