/*
 * Starts from the address of KernelMemAlloc to find the module already loaded in the process, by
 * handle on Windows and by file name elsewhere. Path and function lookups both rest on that step,
 * and nothing is cached between calls. The result queries build on the function lookup, so a
 * module lacking the optional function counts as making no promise.
 */
#include "imaging_module.h"

#include <cstring>

#include "imaging_toolkit.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace test_support {

#if defined(_WIN32)
static HMODULE ImagingModule() {
  HMODULE module = nullptr;
  // The reference count stays unchanged, so the handle is borrowed and must not be freed.
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&KernelMemAlloc), &module) == FALSE) {
    return nullptr;
  }
  return module;
}

bool ImagingModulePath(char *path, size_t size) {
  HMODULE module = ImagingModule();
  if (module == nullptr || size == 0) {
    return false;
  }
  const DWORD length = GetModuleFileNameA(module, path, DWORD(size));
  // A truncated name returns length equal to size, so only a smaller length means the whole path
  // fitted.
  return length > 0 && length < size;
}

void *ImagingModuleProc(const char *plain, const char *decorated) {
  HMODULE module = ImagingModule();
  if (module == nullptr) {
    return nullptr;
  }
  FARPROC proc = GetProcAddress(module, plain);
  if (proc == nullptr) {
    proc = GetProcAddress(module, decorated);
  }
  return reinterpret_cast<void *>(proc);
}
#else
static const char *ImagingModuleName() {
  Dl_info info = {};
  if (dladdr(reinterpret_cast<void *>(&KernelMemAlloc), &info) == 0) {
    return nullptr;
  }
  return info.dli_fname;
}

bool ImagingModulePath(char *path, size_t size) {
  const char *name = ImagingModuleName();
  // The terminator needs a byte too: a 9-character name needs size 10.
  if (name == nullptr || std::strlen(name) >= size) {
    return false;
  }
  std::strcpy(path, name);
  return true;
}

void *ImagingModuleProc(const char *plain, const char *decorated) {
  (void)decorated;
  const char *name = ImagingModuleName();
  // RTLD_NOLOAD yields a handle only if the module is already resident, so a second copy is never
  // loaded.
  void *module = name != nullptr ? dlopen(name, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  if (module == nullptr) {
    return nullptr;
  }
  void *proc = dlsym(module, plain);
  dlclose(module); // only found, not loaded: the count is as it was
  return proc;
}
#endif

bool ImagingReportsResults() {
  auto reports = reinterpret_cast<ImagingReportsResultsProc>(
      ImagingModuleProc(IMAGING_REPORTS_RESULTS_NAME, IMAGING_REPORTS_RESULTS_DECORATED));
  return reports != nullptr && reports() == 1;
}

bool ImagingFailureSeen(const char *operation) {
  // Operations whose failure counts only with the promise; a name not listed here, even a misspelt
  // one, answers true.
  static const char *const onlyPromised[] = {
      "KernelPutBitmapRow",
      "KernelAccessBitmap",
      "KernelReleaseBitmap",
      "KernelSetBitmapPalette",
      "KernelConvertColorRes",
      "KernelFreeBitmap",
      "FileRawEnd",
      "ImageInvert",
  };
  for (const char *name : onlyPromised) {
    if (std::strcmp(name, operation) == 0) {
      return ImagingReportsResults();
    }
  }
  return true;
}

} // namespace test_support
