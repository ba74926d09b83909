// The stall watch's thread on Windows. It runs only while zones are
// watched: every DLL sees a thread come and go (the library makes a record
// for each), and a thread cannot be waited for while a DLL unloads (its end
// needs the loader's lock). It holds a reference to PIXDFLTN.DLL while it
// runs, so that the toolkit's code stays while the thread is in it.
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

extern const bool kWatchPerZone = true;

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
