// The stall watch's thread on Windows. A thread cannot be waited for while
// a DLL unloads (its end needs the loader's lock), so the watch ends with
// the last driver instead, and holds a reference to PIXDFLTN.DLL while it
// runs: a library that lets go of the toolkit with a driver still loaded
// leaves it loaded, not a thread in code that is gone.
#include <windows.h>

#include "zone_watch.h"

namespace isis_toolkit {
namespace {

HANDLE watchThread = nullptr;
HMODULE heldToolkit = nullptr;
void (*watchBody)() = nullptr;

DWORD WINAPI RunWatch(LPVOID) {
  watchBody();
  FreeLibraryAndExitThread(heldToolkit, 0);
  return 0;
}

} // namespace

extern const bool kWatchEndsWithLastDriver = true;

bool StartWatchThread(void (*body)()) {
  watchBody = body;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&RunWatch), &heldToolkit)) {
    return false;
  }
  watchThread = CreateThread(nullptr, 0, RunWatch, nullptr, 0, nullptr);
  if (watchThread == nullptr) {
    FreeLibrary(heldToolkit);
    return false;
  }
  return true;
}

void JoinWatchThread() {
  WaitForSingleObject(watchThread, INFINITE);
  CloseHandle(watchThread);
  watchThread = nullptr;
}

bool WatchThreadInThisProcess() { return true; }

} // namespace isis_toolkit
