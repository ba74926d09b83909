#include "attached_library.h"

#include <gtest/gtest.h>

#include "library_attach.h"

namespace settings_test {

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
