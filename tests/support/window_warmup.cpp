// Starts wine's window system before the tests run in parallel: the first
// program to make a window starts the desktop process, and programs that ask
// at the same moment may find none.
#include <windows.h>

int main() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    HWND window =
        CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window != nullptr) {
      DestroyWindow(window);
      return 0;
    }
    Sleep(100);
  }
  return 1;
}
