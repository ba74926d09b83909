// On POSIX the shared library's load and unload stand for process attach and
// detach; the emulation turns thread exits into thread detach.
#include <dlfcn.h>

#include "dll_main.h"

__attribute__((constructor)) static void LibraryLoaded(void) {
  Dl_info info = {};
  HINSTANCE instance = nullptr;
  if (dladdr(reinterpret_cast<void *>(&LibraryLoaded), &info) != 0) {
    instance = info.dli_fbase;
  }
  Win32EmulationAttach(instance, DllMain);
}

__attribute__((destructor)) static void LibraryUnloaded(void) { Win32EmulationDetach(); }
