#include "attached_library.h"

#include <gtest/gtest.h>

#include "dll_main.h"

namespace settings_test {

namespace {

// Process attach loads PIXDFLTN.DLL from the program's folder: the same
// toolkit that the test controls talk to.
class AttachedLibrary : public testing::Environment {
public:
  void SetUp() override {
#if defined(_WIN32)
    ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
#else
    ASSERT_TRUE(Win32EmulationAttach(nullptr, DllMain));
#endif
  }
  void TearDown() override {
#if defined(_WIN32)
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
#else
    Win32EmulationDetach();
#endif
  }
};

const auto *const attached = testing::AddGlobalTestEnvironment(new AttachedLibrary);

} // namespace

HWND MakeTestWindow() {
#if defined(_WIN32)
  return CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
#else
  return Win32EmulationCreateWindow();
#endif
}

void DestroyTestWindow(HWND window) {
#if defined(_WIN32)
  DestroyWindow(window);
#else
  Win32EmulationDestroyWindow(window);
#endif
}

} // namespace settings_test
