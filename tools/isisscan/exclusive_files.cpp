/*
 * Looks up one optional function of the module that holds FileSaveBitmap and calls it with 1 or 0.
 * The lookup runs anew at each call and keeps no state; when it finds nothing, the mode is left
 * alone and the caller is told so by false.
 */
#include "exclusive_files.h"

#include <cstdint>

#include "imaging_toolkit.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace isisscan {

namespace {

using ExclusiveModeProc = int32_t(IMAGING_CALL *)(int32_t on);

// FileSetExclusiveMode of the module FileSaveBitmap comes from, or null.
ExclusiveModeProc FindExclusiveMode() {
  const auto *anchor = reinterpret_cast<const void *>(&FileSaveBitmap);
#if defined(_WIN32)
  HMODULE module = nullptr;
  // FROM_ADDRESS makes the name argument an address inside the module, hence the cast; with
  // UNCHANGED_REFCOUNT no FreeLibrary is owed.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(anchor), &module)) {
    return nullptr;
  }
  FARPROC proc = GetProcAddress(module, "FileSetExclusiveMode");
  if (proc == nullptr) {
    proc = GetProcAddress(module, "FileSetExclusiveMode@4"); // stdcall, without a .def
  }
  return reinterpret_cast<ExclusiveModeProc>(reinterpret_cast<void *>(proc));
#else
  Dl_info info{};
  if (dladdr(anchor, &info) == 0 || info.dli_fname == nullptr) {
    return nullptr;
  }
  // RTLD_NOLOAD gives a handle only to a module already loaded, so no second copy comes in.
  void *module = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) {
    return nullptr;
  }
  void *proc = dlsym(module, "FileSetExclusiveMode");
  dlclose(module); // drops only the reference taken above
  return reinterpret_cast<ExclusiveModeProc>(proc);
#endif
}

} // namespace

bool SetExclusiveFiles(bool on) {
  const ExclusiveModeProc setMode = FindExclusiveMode();
  if (setMode == nullptr) {
    return false;
  }
  setMode(on ? 1 : 0);
  return true;
}

} // namespace isisscan
