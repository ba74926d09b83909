// For test programs that link the library's code itself (isisacq_static):
// attaches it as the platform would, on POSIX through the emulation, which
// also turns thread exits into thread detach. Process attach loads
// PIXDFLTN.DLL from the program's folder, the same toolkit that the test
// controls talk to. Including this header registers the attach once per
// program.
#ifndef ISISACQ_TESTS_LIBRARY_ATTACH_H
#define ISISACQ_TESTS_LIBRARY_ATTACH_H

#include <gtest/gtest.h>

#include "dll_main.h"

namespace test_support {

class AttachedLibrary : public testing::Environment {
public:
  void SetUp() override {
#if defined(_WIN32)
    ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
#else
    ASSERT_TRUE(Win32EmulationAttach(nullptr, DllMain));
#endif
  }
  void TearDown() override {
#if defined(_WIN32)
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
#else
    Win32EmulationDetach();
#endif
  }
};

inline testing::Environment *const attachedLibrary =
    testing::AddGlobalTestEnvironment(new AttachedLibrary);

} // namespace test_support

#endif
