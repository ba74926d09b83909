// Linked into every program that runs with the contract-only imaging
// library: before any case, checks that the imaging module the program (and,
// on POSIX, the shared library) uses is that library, beside the program,
// with none of our toolkit's extras. A program that found our toolkit instead
// would pass its cases without showing anything.
#include <gtest/gtest.h>

#include <string>

#include "imaging_module.h"
#include "imaging_toolkit.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

std::string FolderOf(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ProgramPath() {
  char path[4096] = "";
#if defined(_WIN32)
  GetModuleFileNameA(nullptr, path, sizeof path);
#else
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  path[length > 0 ? length : 0] = '\0';
#endif
  return path;
}

class ContractImaging : public testing::Environment {
public:
  void SetUp() override {
    char module[4096] = "";
    ASSERT_TRUE(test_support::ImagingModulePath(module, sizeof module));
    ASSERT_EQ(FolderOf(module), FolderOf(ProgramPath()))
        << module << " is not the contract-only imaging library beside the program";
    ASSERT_EQ(test_support::ImagingModuleProc(IMAGING_FILE_RAW_ABORT_NAME,
                                              IMAGING_FILE_RAW_ABORT_DECORATED),
              nullptr)
        << module;
    ASSERT_FALSE(test_support::ImagingReportsResults()) << module;
#if !defined(_WIN32)
    // The shared library, where the program loads it, binds its imports to
    // the same module.
    if (void *library = dlopen("libisisacq.so.0", RTLD_NOW | RTLD_NOLOAD)) {
      EXPECT_EQ(dlsym(library, "KernelMemAlloc"), reinterpret_cast<void *>(&KernelMemAlloc));
      dlclose(library);
    }
#endif
  }
};

testing::Environment *const contractImaging =
    testing::AddGlobalTestEnvironment(new ContractImaging);

} // namespace
