#include "real_imaging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imaging_module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef REAL_IMAGING_TOOLKIT
#error "REAL_IMAGING_TOOLKIT: our toolkit's path, relative to the library in front of it"
#endif

namespace real_imaging {
namespace {

[[noreturn]] void Fail(const char *what, const char *name, const char *why) {
  std::fprintf(stderr, "real imaging toolkit: %s %s: %s\n", what, name, why);
  std::abort();
}

struct Loaded {
  char path[4096] = "";
  void *module = nullptr;
};

// The folder of the module that holds KernelMemAlloc, with its separator.
void FolderOfFront(char *path, size_t size) {
  if (!test_support::ImagingModulePath(path, size)) {
    Fail("cannot find", "the module of KernelMemAlloc", "no file name");
  }
  char *slash = std::strrchr(path, '/');
#if defined(_WIN32)
  if (char *backslash = std::strrchr(path, '\\');
      backslash != nullptr && (slash == nullptr || backslash > slash)) {
    slash = backslash;
  }
#endif
  if (slash == nullptr) {
    path[0] = '\0';
  } else {
    slash[1] = '\0';
  }
}

const Loaded &Load() {
  static const Loaded loaded = [] {
    Loaded l;
    FolderOfFront(l.path, sizeof l.path);
    if (std::strlen(l.path) + std::strlen(REAL_IMAGING_TOOLKIT) >= sizeof l.path) {
      Fail("cannot load", REAL_IMAGING_TOOLKIT, "path too long");
    }
    std::strcat(l.path, REAL_IMAGING_TOOLKIT);
#if defined(_WIN32)
    // Given a file name alone, LoadLibrary would answer with the module of
    // that name already loaded, the front library: our toolkit is loaded
    // by its full path.
    char full[sizeof l.path];
    const DWORD length = GetFullPathNameA(l.path, DWORD(sizeof full), full, nullptr);
    if (length == 0 || length >= sizeof full) {
      Fail("cannot load", l.path, "no full path");
    }
    std::strcpy(l.path, full);
    l.module =
        reinterpret_cast<void *>(LoadLibraryExA(l.path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (l.module == nullptr) {
      Fail("cannot load", l.path, "LoadLibrary failed");
    }
#else
    // Its symbols stay out of the global scope, where the front library's
    // operations of the same names already are.
    l.module = dlopen(l.path, RTLD_NOW | RTLD_LOCAL);
    if (l.module == nullptr) {
      Fail("cannot load", l.path, dlerror());
    }
#endif
    return l;
  }();
  return loaded;
}

} // namespace

void *Proc(const char *plain, const char *decorated) {
  const Loaded &loaded = Load();
#if defined(_WIN32)
  (void)plain;
  void *proc =
      reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(loaded.module), decorated));
  if (proc == nullptr) {
    Fail("no", decorated, loaded.path);
  }
#else
  (void)decorated;
  void *proc = dlsym(loaded.module, plain);
  if (proc == nullptr) {
    Fail("no", plain, loaded.path);
  }
#endif
  return proc;
}

const char *Path() { return Load().path; }

} // namespace real_imaging
