// Linked into every test program: scanner settings that a test stores go to
// the build tree's folder for that program, also when the program is run by
// hand outside ctest (which sets ISIS_SCANNER_SETTINGS itself), and never to
// the user's configuration folder, the toolkit's default. Driver modules are
// looked for in a folder that holds none, so that no suite lists the
// machine's own scanners (tests of modules choose the folder themselves).
#include <cstdlib>

namespace {

// ISIS_ENV_SETTINGS of isis_test_control.h, which not every test program
// has on its include path.
constexpr char kSettingsVariable[] = "ISIS_SCANNER_SETTINGS";

// ISIS_ENV_DRIVERS of isis_driver_module.h.
constexpr char kDriversVariable[] = "ISIS_SCANNER_DRIVERS";

void SetUnlessSet(const char *name, const char *value) {
  if (std::getenv(name) == nullptr) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 0);
#endif
  }
}

const bool settingsFolderChosen = [] {
  SetUnlessSet(kSettingsVariable, ISISACQ_TEST_SETTINGS_DIR);
  SetUnlessSet(kDriversVariable, ISISACQ_TEST_SETTINGS_DIR "/no-driver-modules");
  return true;
}();

} // namespace
