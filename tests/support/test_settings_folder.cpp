// Linked into every test program: scanner settings that a test stores go to
// the build tree's folder for that program, also when the program is run by
// hand outside ctest (which sets ISIS_SCANNER_SETTINGS itself), and never to
// the user's configuration folder, the toolkit's default.
#include <cstdlib>

namespace {

// ISIS_ENV_SETTINGS of isis_test_control.h, which not every test program
// has on its include path.
constexpr char kSettingsVariable[] = "ISIS_SCANNER_SETTINGS";

const bool settingsFolderChosen = [] {
  if (std::getenv(kSettingsVariable) == nullptr) {
#if defined(_WIN32)
    _putenv_s(kSettingsVariable, ISISACQ_TEST_SETTINGS_DIR);
#else
    setenv(kSettingsVariable, ISISACQ_TEST_SETTINGS_DIR, 0);
#endif
  }
  return true;
}();

} // namespace
