/* Test controls of our ISIS toolkit (PIXDFLTN.DLL): the message trace,
 * in-process drivers and a scriptable scanner choice, so that tests and
 * applications can run every path without a scanner or a person. */
#ifndef ISIS_TEST_CONTROL_H
#define ISIS_TEST_CONTROL_H

#include "isis_driver.h"

#if defined(_WIN32) && defined(ISIS_TOOLKIT_BUILDING)
#define ISIS_TOOLKIT_EXTERN __declspec(dllexport)
#elif defined(_WIN32)
#define ISIS_TOOLKIT_EXTERN __declspec(dllimport)
#elif defined(__GNUC__)
#define ISIS_TOOLKIT_EXTERN __attribute__((visibility("default")))
#else
#define ISIS_TOOLKIT_EXTERN
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Message trace ------------------------------------------------------
 * Every entry-point call and every message through every pipe, in order,
 * with its parameters and result. Shared by all threads. */
enum IsisTraceKind {
  ISIS_TRACE_CALL = 1,    /* an entry point: target is its name ("PixDrvLoad") */
  ISIS_TRACE_DRIVER = 2,  /* a message to a driver: target is the scanner name */
  ISIS_TRACE_ELEMENT = 3, /* a message to a pipe element: target "element" */
  ISIS_TRACE_UPSTREAM = 4 /* a message an element sent to its driver */
};

typedef struct IsisTraceEntry {
  int32_t kind;    /* IsisTraceKind */
  uint32_t thread; /* small number of the calling thread, from 1 */
  char target[64];
  uint32_t message; /* as sent, all 32 bits; 0 for entry-point calls */
  IsisParam wparam; /* entry points: their first two integer arguments */
  IsisParam lparam;
  int32_t result;
} IsisTraceEntry;

ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisTraceCount(void);
/* Copies entry index (from 0) into *entry: 1, or 0 when out of range. */
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisTraceRead(int32_t index, IsisTraceEntry *entry);
ISIS_TOOLKIT_EXTERN void ISIS_CALL IsisTraceClear(void);

/* ---- In-process drivers ---------------------------------------------------
 * A driver registered by the program: a message function under a scanner
 * name, spoken to as isis_driver.h describes. */

/* What PixRunZone answers for a page it stops itself. The library reports
 * both as RC_DRIVER_ERROR; IsisLastZoneError says which and why. */
enum IsisZoneStatus {
  /* The page brought more bytes than it can be: past its size uncompressed
   * (width, height, bits per sample and samples per pixel as the driver
   * answered the element's MSG_GET_TAG when the page started), past 16
   * times that and 1 MiB compressed, or past 4 GiB when its size is not
   * known. */
  ISIS_ZONE_PAGE_TOO_LONG = -4541,
  /* A read brought nothing for the stall time and was cancelled. */
  ISIS_ZONE_STALLED = -4542
};

/* Makes a scanner of that name whose driver is proc; replaces one of the
 * same name. Returns 1, or 0 for a null or over-long name. */
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisRegisterDriver(const char *scannerName,
                                                         IsisDriverProc proc, void *driverData);
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisUnregisterDriver(const char *scannerName);

/* ---- Scanner choice --------------------------------------------------------
 * The current choice is what PixDrvGetScanName reports. An empty name means
 * no scanner (PixDrvGetScanName answers DRV_NO_SCANNER); null goes back to
 * the default choice. Returns 1, or 0 for an over-long name. */
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisSetCurrentScanner(const char *scannerName);
/* Scripts the next PixDrvSetScanName: status 0 chooses scannerName;
 * DRV_CANCELLED or DRV_NO_SCANNER (or any status) is answered unchanged and
 * the choice stays. Without a script the toolkit asks on the terminal. Scripts
 * queue up: each call of PixDrvSetScanName takes the oldest. Without a script
 * and without a terminal, PixDrvSetScanName keeps the choice and answers 0. */
ISIS_TOOLKIT_EXTERN void ISIS_CALL IsisScriptChoice(int32_t status, const char *scannerName);
/* Scripts the next PixDrvGetScanName to answer status and write name (null
 * writes nothing). Queued like IsisScriptChoice. */
ISIS_TOOLKIT_EXTERN void ISIS_CALL IsisScriptGetScanName(int32_t status, const char *name);
/* Lists the known scanners: writes name index (from 0) into a 256-byte
 * buffer; 1, or 0 past the end. Index 0 reads the list afresh (each profile
 * once); the later indexes answer from that reading, so that going through
 * the list from 0 up reads the profile folder once. Names are bytes, written
 * as they are. */
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisScannerName(int32_t index, char *name);
/* The same list described (isis_toolkit.h's optional entry point). */
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisScannerInfo(int32_t index, char *name, int32_t *kind,
                                                      char *details);

/* ---- Additions: toolkit places, load errors, trace switch -----------------
 * The built-in scanner, which needs no profile file, and the default choice. */
#define ISIS_BUILTIN_SCANNER_NAME "Virtual Scanner"
/* Environment variables read by the toolkit: the folder of scanner profiles
 * (default: "scanners" beside PIXDFLTN.DLL), the folder of stored scanner
 * settings (default: "isisacq/scanner-settings" in the user's configuration
 * folder: $XDG_CONFIG_HOME, else $HOME/.config; on Windows %APPDATA%), and
 * the scanner chosen when the toolkit starts (default: the built-in
 * scanner). */
#define ISIS_ENV_PROFILES "ISIS_SCANNER_PROFILES"
#define ISIS_ENV_SETTINGS "ISIS_SCANNER_SETTINGS"
#define ISIS_ENV_SCANNER "ISIS_SCANNER"

/* Overrides the profile or settings folder for this process; null goes back
 * to the environment variable or the default. 1, or 0 for an over-long path. */
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisSetProfileFolder(const char *folder);
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisSetSettingsFolder(const char *folder);
/* The folder of driver modules (isis_driver.h; environment variable
 * ISIS_SCANNER_DRIVERS, default "drivers" beside PIXDFLTN.DLL), as
 * IsisSetProfileFolder. A module loaded once stays loaded until the toolkit
 * unloads; another folder changes which modules are asked for scanners. */
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisSetDriverFolder(const char *folder);
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisGetDriverFolder(char *buffer, int32_t size);
/* Write the folder in use into buffer (size bytes, NUL-terminated): the
 * length written, or 0 when it does not fit. */
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisGetProfileFolder(char *buffer, int32_t size);
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisGetSettingsFolder(char *buffer, int32_t size);
/* Why the calling thread's last PixDrvLoad of a scanner failed (empty after a
 * successful load): writes at most size bytes, NUL-terminated, and returns
 * the length written. */
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisLastLoadError(char *buffer, int32_t size);
/* Why the calling thread's last MSG_STORE_SETTINGS failed (empty after one
 * that succeeded): the scanner, and for the virtual scanner its settings
 * file and the system's reason. Written like IsisLastLoadError. */
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisLastStoreError(char *buffer, int32_t size);
/* How long a zone's read may bring nothing before the toolkit cancels it
 * and fails the zone with ISIS_ZONE_STALLED: the environment variable
 * ISIS_ZONE_STALL_SECONDS (whole seconds, 0 never), else
 * ISIS_DEFAULT_STALL_SECONDS. IsisSetZoneStallTime overrides it for the
 * process (milliseconds, 0 never; below 0 goes back to the environment)
 * from the next zone on; IsisGetZoneStallTime answers the time in use, in
 * milliseconds. */
#define ISIS_ENV_STALL "ISIS_ZONE_STALL_SECONDS"
#define ISIS_DEFAULT_STALL_SECONDS 120
ISIS_TOOLKIT_EXTERN void ISIS_CALL IsisSetZoneStallTime(int32_t milliseconds);
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisGetZoneStallTime(void);
/* Why the calling thread's last PixRunZone failed, when the toolkit stopped
 * the page itself (ISIS_ZONE_PAGE_TOO_LONG, ISIS_ZONE_STALLED): the scanner
 * and the page's bound, or how long the read brought nothing. Empty after
 * any other zone. Written like IsisLastLoadError. */
ISIS_TOOLKIT_EXTERN int32_t ISIS_CALL IsisLastZoneError(char *buffer, int32_t size);
/* Drops every scripted PixDrvSetScanName and PixDrvGetScanName answer. */
ISIS_TOOLKIT_EXTERN void ISIS_CALL IsisClearScripts(void);
/* Turns the trace on (nonzero) or off (0, the default: a program that does
 * not read the trace keeps none). The trace keeps at most
 * ISIS_TRACE_LIMIT entries; later ones are dropped until IsisTraceClear. */
#define ISIS_TRACE_LIMIT 262144
ISIS_TOOLKIT_EXTERN void ISIS_CALL IsisTraceEnable(int32_t on);

/* ---- Version ---------------------------------------------------------------
 * This toolkit's version as text ("0.2.0"), static, never null. Other ISIS
 * toolkits do not have the call. */
ISIS_TOOLKIT_EXTERN const char *ISIS_CALL IsisToolkitVersion(void);

#ifdef __cplusplus
}
#endif

#endif
