// The imaging module a program runs with, found as the library finds it: the
// module that holds KernelMemAlloc, whichever file that is.
#ifndef ISISACQ_TESTS_SUPPORT_IMAGING_MODULE_H
#define ISISACQ_TESTS_SUPPORT_IMAGING_MODULE_H

#include <cstddef>

namespace test_support {

// The module's file name into path (size bytes, NUL-terminated); false when
// it cannot be told or does not fit.
bool ImagingModulePath(char *path, size_t size);

// The named function of that module, under its plain name, else its
// stdcall-decorated one; null when it has neither.
void *ImagingModuleProc(const char *plain, const char *decorated);

// Whether the module promises to report the result of every operation:
// ImagingReportsResults is there and answers 1. Our toolkit makes the
// promise; the contract-only imaging library does not.
bool ImagingReportsResults();

// Whether a failure of the named operation reaches the library: always for
// the operations whose result the contract gives (allocations, bitmap
// creation, saving, raw begin and write, plane combination), only with the
// promise for the others.
bool ImagingFailureSeen(const char *operation);

} // namespace test_support

#endif
