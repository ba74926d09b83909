#include "attached_library.h"

#include <gtest/gtest.h>

#include "library_attach.h"

namespace settings_test {

HWND MakeTestWindow() {
#if defined(_WIN32)
  // Under wine the window system may still be starting when many tests start
  // at once: give it a few seconds.
  for (int attempt = 0; attempt < 50; ++attempt) {
    HWND window =
        CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window != nullptr) {
      return window;
    }
    Sleep(100);
  }
  return nullptr;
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
