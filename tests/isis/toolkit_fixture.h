// A toolkit with a clean trace, no scripts, empty temporary profile and
// settings folders, and one in-process scanner, "Test Scanner".
#ifndef ISISACQ_TESTS_ISIS_TOOLKIT_FIXTURE_H
#define ISISACQ_TESTS_ISIS_TOOLKIT_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>

#include "toolkit_calls.h"
#include "toolkit_trace.h"

namespace isis_test {

// Gives each test a folder named after the seed and the test, and a driver_ whose fields script
// the scanner. SetUp starts the trace last, so that a test reads back its own calls and not the
// preparation.
inline constexpr char kTestScanner[] = "Test Scanner";

class ToolkitTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("isis_toolkit_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "profiles");
    ASSERT_EQ(IsisSetProfileFolder((folder_ / "profiles").string().c_str()), 1);
    ASSERT_EQ(IsisSetSettingsFolder((folder_ / "settings").string().c_str()), 1);
    IsisClearScripts();
    IsisSetCurrentScanner(nullptr);
    // The toolkit gets the address of driver_, so TearDown must unregister it before the fixture
    // is destroyed.
    ASSERT_EQ(IsisRegisterDriver(kTestScanner, ScriptDriverProc, &driver_), 1);
    RecordingElement::Current() = RecordingElement{};
    StartTrace();
  }
  void TearDown() override {
    IsisUnregisterDriver(kTestScanner);
    IsisSetProfileFolder(nullptr);
    IsisSetSettingsFolder(nullptr);
    IsisClearScripts();
    // With an error_code, remove_all reports a failure here instead of throwing out of TearDown.
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  std::filesystem::path folder_;
  ScriptDriver driver_;
};

} // namespace isis_test

#endif
