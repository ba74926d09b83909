// Settings survive unloading and loading the driver: the virtual scanner
// stores them in its settings file on unload and restores them on load.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "isisacq.h"
#include "table_driver.h"
#include "toolkit_trace.h"

namespace settings_test {
namespace {

namespace fs = std::filesystem;

class StoredSettings : public testing::Test {
protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    folder = fs::temp_directory_path() / ("isisacq-settings-" + std::to_string(stamp));
    fs::create_directories(folder);
    ASSERT_EQ(IsisSetSettingsFolder(folder.string().c_str()), 1);
  }
  void TearDown() override {
    D_ISISUnloadDriver();
    IsisSetSettingsFolder(nullptr);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  struct Values {
    int32_t xResolution = 0, xPosition = 0, imageLength = 0, tag1293 = 0;
    bool operator==(const Values &) const = default;
  };
  static Values Read() {
    Values v;
    EXPECT_EQ(D_ISISGetTagLong(282, &v.xResolution), RC_SUCCESS);
    EXPECT_EQ(D_ISISGetTagLong(286, &v.xPosition), RC_SUCCESS);
    EXPECT_EQ(D_ISISGetTagLong(257, &v.imageLength), RC_SUCCESS);
    EXPECT_EQ(D_ISISGetTagShort(1293, &v.tag1293), RC_SUCCESS);
    return v;
  }

  fs::path folder;
};

TEST_F(StoredSettings, SurviveUnloadAndLoad) {
  ASSERT_EQ(D_ISISLoadDriver(ISIS_BUILTIN_SCANNER_NAME), RC_SUCCESS);
  const Values fresh = Read();
  ASSERT_EQ(D_ISISSetTagLong(282, 300), RC_SUCCESS);
  ASSERT_EQ(D_ISISSetTagLong(286, 40), RC_SUCCESS);
  ASSERT_EQ(D_ISISSetTagLong(257, 1500), RC_SUCCESS);
  ASSERT_EQ(D_ISISSetTagShort(1293, 1), RC_SUCCESS);
  const Values set = {300, 40, 1500, 1};
  ASSERT_EQ(Read(), set);
  ASSERT_NE(fresh, set);

  ASSERT_EQ(D_ISISUnloadDriver(), RC_SUCCESS);
  EXPECT_FALSE(fs::is_empty(folder)) << "unloading stores the settings";

  // The new driver restores them, and the load refreshes the snapshot
  // right after the restore answered 0.
  StartTrace();
  ASSERT_EQ(D_ISISLoadDriver(ISIS_BUILTIN_SCANNER_NAME), RC_SUCCESS);
  EXPECT_EQ(TracedMessages(ISIS_BUILTIN_SCANNER_NAME),
            Then({Msg(MSG_RESTORE_SETTINGS, 0, 0)}, RefreshReads()));
  IsisTraceEntry entry;
  for (int32_t i = 0; IsisTraceRead(i, &entry) == 1; ++i) {
    if (entry.kind == ISIS_TRACE_DRIVER && entry.message == MSG_RESTORE_SETTINGS) {
      EXPECT_EQ(entry.result, 0);
    }
  }
  EXPECT_EQ(Read(), set);

  // Elsewhere there is nothing stored: the scanner starts as it was made.
  ASSERT_EQ(D_ISISUnloadDriver(), RC_SUCCESS);
  const fs::path empty = folder / "empty";
  fs::create_directories(empty);
  ASSERT_EQ(IsisSetSettingsFolder(empty.string().c_str()), 1);
  ASSERT_EQ(D_ISISLoadDriver(ISIS_BUILTIN_SCANNER_NAME), RC_SUCCESS);
  EXPECT_EQ(Read(), fresh);
}

} // namespace
} // namespace settings_test
