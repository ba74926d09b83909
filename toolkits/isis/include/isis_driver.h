/* A scanner driver of our ISIS toolkit (PIXDFLTN.DLL): the message protocol
 * between the toolkit and a driver, and the table through which a driver
 * module hands the toolkit its scanners. A driver module is a shared library
 * that exports one function, IsisDriverModuleEntry; an opened scanner is a
 * message function and its data. The toolkit knows every driver only
 * through this header; a module includes it and links nothing of the
 * toolkit. One definition for the toolkit, its modules and its tests. */
#ifndef ISIS_DRIVER_H
#define ISIS_DRIVER_H

#include "isis_toolkit.h"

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

/* ---- The protocol ---------------------------------------------------------
 * A driver is a message function. It receives every message sent to its
 * pipe record, with all 32 bits of the message, and these toolkit
 * messages: */
enum IsisDriverLifecycle {
  ISIS_DRIVER_OPEN = 0x7F01,  /* PixDrvLoad: answer 0 loaded, >0 refused, <0 nothing done */
  ISIS_DRIVER_INIT = 0x7F02,  /* PixDrvInitialize: answer 0 when ready */
  ISIS_DRIVER_CLOSE = 0x7F03, /* PixDrvUnload */
  /* PixRunZone, for one page: BEGIN (answer 0; below 0 ends the zone with
   * that status, no page; above 0 is a warning: the page is still scanned
   * and the status is PixRunZone's answer if nothing fails); READ with
   * wparam -> buffer, lparam its size (answer the bytes written, at most the
   * size, 0 when the page is complete, or a negative status; a failure ends
   * the page unfinished); END with wparam the zone's status, for every zone
   * whose BEGIN answered 0 or above. */
  ISIS_DRIVER_ZONE_BEGIN = 0x7F10,
  ISIS_DRIVER_ZONE_READ = 0x7F11,
  ISIS_DRIVER_ZONE_END = 0x7F12,
  /* Sent from the toolkit's watch thread, not the zone's, while a READ has
   * brought nothing for the stall time (IsisSetZoneStallTime): end that
   * read now, with any status. Answer at once; the zone fails with
   * ISIS_ZONE_STALLED whatever the read answers. A driver that cannot end
   * its read holds the zone until the read returns. */
  ISIS_DRIVER_ZONE_CANCEL = 0x7F13
};

typedef int32_t(ISIS_CALL *IsisDriverProc)(void *driverData, uint32_t message, IsisParam wparam,
                                           IsisParam lparam);

/* ---- Driver modules ---------------------------------------------------------
 * The folder of driver modules (default: "drivers" beside PIXDFLTN.DLL).
 * Files ending in ".so" (on Windows ".dll") there are modules. The
 * toolkit's own modules (the virtual scanner) are in "builtin-drivers"
 * beside it, and are asked first whatever the driver folder. */
#define ISIS_ENV_DRIVERS "ISIS_SCANNER_DRIVERS"
#define ISIS_BUILTIN_DRIVERS_LEAF "builtin-drivers"

/* The exported name of the entry point, and the table's version. */
#define ISIS_DRIVER_MODULE_ENTRY_NAME "IsisDriverModuleEntry"
#define ISIS_DRIVER_MODULE_VERSION 2u

/* The toolkit's folders, as a module is given them (never null; "" when
 * there is none: then no profiles are read, no settings kept). */
typedef struct IsisDriverPlaces {
  const char *profileFolder;  /* scanner profiles (ISIS_SCANNER_PROFILES) */
  const char *settingsFolder; /* stored scanner settings (ISIS_SCANNER_SETTINGS) */
} IsisDriverPlaces;

/* Called once per scanner by listScanners: its name, its IsisScannerKind
 * and a line about it (a profile's file; null: the module's name). */
typedef void(ISIS_CALL *IsisScannerSink)(void *context, const char *scannerName, int32_t kind,
                                         const char *details);

/* What openScanner is given and fills in. */
typedef struct IsisDriverOpenRequest {
  const char *scannerName; /* in: a name listScanners gave */
  IsisDriverPlaces places; /* in */
  IsisDriverProc proc;     /* out: the driver's message function */
  void *driverData;        /* out: its first argument, one per open */
  /* out: frees driverData; called once, after ISIS_DRIVER_CLOSE when the
   * driver was opened (also when it never was). */
  void(ISIS_CALL *destroy)(void *driverData);
  /* out, may stay null: writes why the driver's last MSG_STORE_SETTINGS
   * failed (empty after one that succeeded) into buffer, at most size bytes,
   * NUL-terminated. The toolkit asks it when a store fails, for
   * IsisLastStoreError. */
  void(ISIS_CALL *storeError)(const void *driverData, char *buffer, int32_t size);
  char error[512]; /* out: why the open failed, NUL-terminated */
} IsisDriverOpenRequest;

typedef struct IsisDriverModule {
  uint32_t version; /* ISIS_DRIVER_MODULE_VERSION */
  const char *name; /* the module's own name, for load errors ("SANE bridge") */
  /* Calls sink(context, ...) for each scanner the module can open now, each
   * name 1 to 255 bytes without NUL. May be slow (it may ask the hardware):
   * the toolkit calls it once per reading of its scanner list. Answers the
   * number of scanners, or a negative driver status. */
  int32_t(ISIS_CALL *listScanners)(const IsisDriverPlaces *places, void *context,
                                   IsisScannerSink sink);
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
