/* The Win32 names the library uses. On Windows this is <windows.h>; on POSIX a
 * small emulation (posix/win32_posix.cpp) provides exactly these names. */
#ifndef ISISACQ_PLATFORM_WIN32_API_H
#define ISISACQ_PLATFORM_WIN32_API_H

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#else /* POSIX emulation */

#include <stdarg.h>
#include <stdint.h>

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0
#define TLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFFu)
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

typedef int BOOL;
typedef uint32_t DWORD;
typedef void *LPVOID;
typedef void *HMODULE;
typedef void *HINSTANCE;
typedef void *HWND;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef int (*FARPROC)(void);

#ifdef __cplusplus
extern "C" {
#endif

/* Thread-local storage. Each slot is a pthread key. */
DWORD TlsAlloc(void);
LPVOID TlsGetValue(DWORD slot);
BOOL TlsSetValue(DWORD slot, LPVOID value);
BOOL TlsFree(DWORD slot);

/* Dynamic loading. LoadLibraryA searches like Windows does for an
 * application: a name with a '/' as given; otherwise the program's own
 * folder first, then the normal search path of the dynamic loader. */
HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

/* The module that holds an address. The emulation knows only the one use
 * the library makes of it: FROM_ADDRESS with UNCHANGED_REFCOUNT. */
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x2u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4u
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE *module);

/* Text. lstrcpynA copies at most maxChars - 1 characters and always
 * terminates (when maxChars > 0). wsprintfA is bounded like the Windows one:
 * it writes at most 1024 bytes, terminator included. */
LPSTR lstrcpyA(LPSTR destination, LPCSTR source);
LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int maxChars);
int lstrlenA(LPCSTR text);
int wsprintfA(LPSTR destination, LPCSTR format, ...);

/* Windows. IsWindow answers for handles made by the window stand-in below. */
BOOL IsWindow(HWND window);

/* Window stand-in of the emulation: a handle that IsWindow accepts until it
 * is destroyed. */
HWND Win32EmulationCreateWindow(void);
void Win32EmulationDestroyWindow(HWND window);

/* Library lifecycle of the emulation. Attach runs dllMain for process attach
 * with the given instance and remembers both; afterwards every thread on
 * which TlsSetValue stores a non-null value gets dllMain(DLL_THREAD_DETACH)
 * when it exits. Detach runs dllMain for process detach. */
typedef BOOL (*Win32DllMainProc)(HINSTANCE instance, DWORD reason, LPVOID reserved);
BOOL Win32EmulationAttach(HINSTANCE instance, Win32DllMainProc dllMain);
void Win32EmulationDetach(void);

#ifdef __cplusplus
}
#endif

#endif /* _WIN32 */

#endif
