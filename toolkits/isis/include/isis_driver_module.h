/* Scanner drivers in modules of their own: shared libraries in the toolkit's
 * driver folder that the toolkit loads when it lists scanners. Each module
 * exports one function, IsisDriverModuleEntry, which hands the toolkit a
 * table: list the scanners the module drives now, open one of them. An
 * opened scanner is a driver exactly like one registered with
 * IsisRegisterDriver: a message function and its data. The toolkit knows
 * module drivers only through this table; a module includes this header and
 * links nothing of the toolkit. */
#ifndef ISIS_DRIVER_MODULE_H
#define ISIS_DRIVER_MODULE_H

#include "isis_test_control.h"

#if defined(_WIN32)
#define ISIS_DRIVER_MODULE_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define ISIS_DRIVER_MODULE_EXPORT __attribute__((visibility("default")))
#else
#define ISIS_DRIVER_MODULE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The folder of driver modules (default: "drivers" beside PIXDFLTN.DLL).
 * Files ending in ".so" (on Windows ".dll") there are modules. */
#define ISIS_ENV_DRIVERS "ISIS_SCANNER_DRIVERS"

/* The exported name of the entry point, and the table's version. */
#define ISIS_DRIVER_MODULE_ENTRY_NAME "IsisDriverModuleEntry"
#define ISIS_DRIVER_MODULE_VERSION 1u

/* Called once per scanner name by listScanners. */
typedef void(ISIS_CALL *IsisScannerNameSink)(void *context, const char *scannerName);

/* What openScanner is given and fills in. */
typedef struct IsisDriverOpenRequest {
  const char *scannerName;    /* in: a name listScanners gave */
  const char *settingsFolder; /* in: the toolkit's settings folder; "" keeps nothing */
  IsisDriverProc proc;        /* out: the driver's message function */
  void *driverData;           /* out: its first argument, one per open */
  /* out: frees driverData; called once, after ISIS_DRIVER_CLOSE when the
   * driver was opened (also when it never was). */
  void(ISIS_CALL *destroy)(void *driverData);
  char error[512]; /* out: why the open failed, NUL-terminated */
} IsisDriverOpenRequest;

typedef struct IsisDriverModule {
  uint32_t version; /* ISIS_DRIVER_MODULE_VERSION */
  const char *name; /* the module's own name, for load errors ("SANE bridge") */
  /* Calls sink(context, name) for each scanner the module can open now,
   * each name 1 to 255 bytes without NUL. May be slow (it may ask the
   * hardware): the toolkit calls it once per reading of its scanner list.
   * Answers the number of names, or a negative driver status. */
  int32_t(ISIS_CALL *listScanners)(void *context, IsisScannerNameSink sink);
  /* Makes a driver for request->scannerName: 0 with proc, driverData and
   * destroy filled in; DRV_NO_SCANNER for a name it does not know; another
   * negative driver status when the scanner cannot be opened. On failure
   * error says why and nothing is to be freed. */
  int32_t(ISIS_CALL *openScanner)(IsisDriverOpenRequest *request);
  /* Called once when the toolkit unloads, before the module is unloaded;
   * drivers still open must not be used after it. May be null. */
  void(ISIS_CALL *exitModule)(void);
} IsisDriverModule;

/* The entry point: the module's table for a toolkit of that table version,
 * or null when the module cannot serve it. Static, never freed. */
typedef const IsisDriverModule *(ISIS_CALL *IsisDriverModuleEntryProc)(uint32_t toolkitVersion);

#ifdef __cplusplus
}
#endif

#endif
