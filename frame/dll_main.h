/* The library's entry point, called by the platform (on POSIX by the
 * emulation when the shared library is loaded and unloaded). */
#ifndef ISISACQ_FRAME_DLL_MAIN_H
#define ISISACQ_FRAME_DLL_MAIN_H

#include "win32_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
#else
__attribute__((visibility("default"))) BOOL DllMain(HINSTANCE instance, DWORD reason,
                                                    LPVOID reserved);
#endif

#ifdef __cplusplus
}
#endif

#endif
