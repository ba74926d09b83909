// POSIX emulation of the Win32 names in win32_api.h.
#include "win32_api.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

// Set by Win32EmulationAttach; read by the thread-exit hook.
HINSTANCE emulatedInstance = nullptr;
Win32DllMainProc emulatedDllMain = nullptr;
pthread_key_t threadExitKey;
// pthread_key_t has no invalid value, so this flag is what tells whether threadExitKey may be
// used.
bool threadExitKeyMade = false;

// Runs on the exiting thread itself, as the destructor of threadExitKey, and only on threads where
// TlsSetValue stored the marker.
void OnThreadExit(void *) {
  if (emulatedDllMain != nullptr) {
    emulatedDllMain(emulatedInstance, DLL_THREAD_DETACH, nullptr);
  }
}

// Window stand-in: handles are addresses inside this table, valid while set.
constexpr int kMaxWindows = 64;
// Static storage starts out all false, so every slot is free at first. The handle is the entry's
// address, not its content.
std::atomic<bool> windowInUse[kMaxWindows];

} // namespace

extern "C" {

DWORD TlsAlloc(void) {
  pthread_key_t key;
  // With no destructor on the key, a stored value is not freed at thread exit; its owner has to
  // release it.
  if (pthread_key_create(&key, nullptr) != 0) {
    return TLS_OUT_OF_INDEXES;
  }
  return static_cast<DWORD>(key);
}

LPVOID TlsGetValue(DWORD slot) { return pthread_getspecific(static_cast<pthread_key_t>(slot)); }

BOOL TlsSetValue(DWORD slot, LPVOID value) {
  if (pthread_setspecific(static_cast<pthread_key_t>(slot), value) != 0) {
    return FALSE;
  }
  // A thread that holds a value must hear of its own exit, as a thread
  // detach does on Windows. The marker key's destructor runs at exit.
  if (value != nullptr && threadExitKeyMade) {
    // Pthreads runs a destructor only for a non-null value, hence the 1. Storing null in a slot
    // later leaves the marker set.
    pthread_setspecific(threadExitKey, reinterpret_cast<void *>(1));
  }
  return TRUE;
}

BOOL TlsFree(DWORD slot) {
  return pthread_key_delete(static_cast<pthread_key_t>(slot)) == 0 ? TRUE : FALSE;
}

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr || fileName[0] == '\0') {
    return nullptr;
  }
  if (strchr(fileName, '/') != nullptr) {
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  }
  // The program's folder first, as Windows searches the application's.
  char path[4096];
  // readlink does not terminate its result, so one byte is held back for that. On failure only the
  // loader's own search remains.
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length > 0) {
    path[length] = '\0';
    char *slash = strrchr(path, '/');
    size_t nameLength = strlen(fileName);
    // Strictly less, to leave room for the terminator: "/opt/app/" (9) plus "PIXDFLTN.DLL" (12)
    // makes 21, and 22 bytes are used.
    if (slash != nullptr && static_cast<size_t>(slash + 1 - path) + nameLength < sizeof(path)) {
      memcpy(slash + 1, fileName, nameLength + 1);
      HMODULE module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
      if (module != nullptr) {
        return module;
      }
    }
  }
  return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (module == nullptr || procName == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(dlsym(module, procName));
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE *module) {
  const DWORD known =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (module == nullptr) {
    return FALSE;
  }
  *module = nullptr;
  if (flags != known || moduleName == nullptr) {
    return FALSE;
  }
  Dl_info info = {};
  if (dladdr(moduleName, &info) == 0 || info.dli_fname == nullptr) {
    return FALSE;
  }
  // The object is loaded already: this only finds its handle, and giving the
  // reference back at once leaves its count as it was.
  HMODULE found = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (found == nullptr) {
    return FALSE;
  }
  dlclose(found);
  *module = found;
  return TRUE;
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    return FALSE;
  }
  return dlclose(module) == 0 ? TRUE : FALSE;
}

LPSTR lstrcpyA(LPSTR destination, LPCSTR source) {
  if (destination == nullptr || source == nullptr) {
    return nullptr;
  }
  return strcpy(destination, source);
}

LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int maxChars) {
  if (destination == nullptr || source == nullptr || maxChars <= 0) {
    return destination;
  }
  int i = 0;
  for (; i < maxChars - 1 && source[i] != '\0'; ++i) {
    destination[i] = source[i];
  }
  destination[i] = '\0';
  return destination;
}

int lstrlenA(LPCSTR text) { return text == nullptr ? 0 : static_cast<int>(strlen(text)); }

int wsprintfA(LPSTR destination, LPCSTR format, ...) {
  if (destination == nullptr || format == nullptr) {
    return 0;
  }
  va_list args;
  va_start(args, format);
  int written = vsnprintf(destination, 1024, format, args);
  va_end(args);
  if (written < 0) {
    destination[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the whole text needs, not what it stored: for 1500 characters,
  // 1023 are in the buffer and 1023 is returned.
  return written < 1024 ? written : 1023;
}

BOOL IsWindow(HWND window) {
  auto *slot = static_cast<std::atomic<bool> *>(window);
  // The range test comes before the load, so null or a foreign pointer is turned down without
  // being dereferenced.
  if (slot < &windowInUse[0] || slot >= &windowInUse[kMaxWindows]) {
    return FALSE;
  }
  return slot->load() ? TRUE : FALSE;
}

HWND Win32EmulationCreateWindow(void) {
  for (auto &slot : windowInUse) {
    // Set anew for each slot, because a failed exchange overwrites it with true. The exchange
    // keeps two threads from claiming one slot.
    bool expected = false;
    if (slot.compare_exchange_strong(expected, true)) {
      return &slot;
    }
  }
  return nullptr;
}

void Win32EmulationDestroyWindow(HWND window) {
  if (IsWindow(window)) {
    static_cast<std::atomic<bool> *>(window)->store(false);
  }
}

BOOL Win32EmulationAttach(HINSTANCE instance, Win32DllMainProc dllMain) {
  // The key has to exist before dllMain runs, or a value stored during process attach would not
  // mark its thread.
  if (!threadExitKeyMade) {
    threadExitKeyMade = pthread_key_create(&threadExitKey, OnThreadExit) == 0;
  }
  emulatedInstance = instance;
  emulatedDllMain = dllMain;
  return dllMain(instance, DLL_PROCESS_ATTACH, nullptr);
}

void Win32EmulationDetach(void) {
  Win32DllMainProc dllMain = emulatedDllMain;
  // Cleared before the call, so the exit hook finds null from here on and a second detach does not
  // call dllMain again.
  emulatedDllMain = nullptr;
  if (dllMain != nullptr) {
    dllMain(emulatedInstance, DLL_PROCESS_DETACH, nullptr);
  }
  // Threads still running must not call into a library that is gone.
  if (threadExitKeyMade) {
    // Deleting a key runs no destructors. Clearing the flag stops TlsSetValue from using the dead
    // key and lets a later attach make a new one.
    pthread_key_delete(threadExitKey);
    threadExitKeyMade = false;
  }
}

} // extern "C"
