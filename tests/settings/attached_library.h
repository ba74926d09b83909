// For suites that link the library's code directly: attaches it the way the
// platform would, and makes windows that the library's IsWindow accepts.
#ifndef ISISACQ_TESTS_SETTINGS_ATTACHED_LIBRARY_H
#define ISISACQ_TESTS_SETTINGS_ATTACHED_LIBRARY_H

#include "win32_api.h"

namespace settings_test {

HWND MakeTestWindow();
void DestroyTestWindow(HWND window);

} // namespace settings_test

#endif
