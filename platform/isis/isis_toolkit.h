/* The ISIS driver toolkit (PIXDFLTN.DLL) as the library and our toolkit both
 * see it: the pipe record, message and status numbers, and the nine entry
 * points. One definition, included by the product and by the toolkit. */
#ifndef ISISACQ_PLATFORM_ISIS_TOOLKIT_H
#define ISISACQ_PLATFORM_ISIS_TOOLKIT_H

#include <stdint.h>

#if defined(_WIN32)
#define ISIS_CALL __stdcall
#else
#define ISIS_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* wparam and lparam: 32 bits on Win32, pointer-sized on 64-bit hosts. */
typedef uintptr_t IsisParam;
/* Opaque handle of a pipe; for a pipe element it is the element's record. */
typedef void *PipeHandle;

typedef int32_t(ISIS_CALL *PipeMessageProc)(PipeHandle handle, uint32_t message, IsisParam wparam,
                                            IsisParam lparam);

/* Filled in by PixDrvLoad. On Win32 exactly 16 bytes: messageProc at 0,
 * loaded at 4 (nonzero while loaded), handle at 8, reserved at 12. */
typedef struct PipeRecord {
  PipeMessageProc messageProc;
  uintptr_t loaded;
  PipeHandle handle;
  uintptr_t reserved;
} PipeRecord;

#ifdef __cplusplus
static_assert(sizeof(PipeRecord) == 4 * sizeof(void *), "PipeRecord is four words");
#endif

/* A pipe element's record as the toolkit hands it to the element's message
 * function: the upstream pipe (towards the driver) at its start and the
 * downstream pipe (the next element) 64 bytes in. The toolkit may keep more
 * after it. */
#define ISIS_ELEMENT_DOWNSTREAM_OFFSET 64
typedef struct IsisElementRecord {
  PipeRecord upstream;
  uint8_t gap[ISIS_ELEMENT_DOWNSTREAM_OFFSET - sizeof(PipeRecord)];
  PipeRecord downstream;
} IsisElementRecord;

/* ---- Messages (low 16 bits of the message number) ---------------------- */
enum IsisMessage {
  MSG_QUERY_TAGS = 259,       /* element: declare the tags it reads */
  MSG_ATTACH_ELEMENT = 272,   /* driver: wparam element record, 0 detaches */
  MSG_SETTINGS_DIALOG = 288,  /* driver: wparam parent window, lparam 6 */
  MSG_GET_MODULE = 545,       /* element: lparam -> slot for the toolkit's module */
  MSG_DECLARE_TAG = 768,      /* upstream: lparam (field type << 16) | tag */
  MSG_GET_TAG = 784,          /* wparam tag, lparam -> 32-bit destination */
  MSG_GET_TAG_RATIONAL = 785, /* wparam tag, lparam -> numerator, denominator */
  MSG_SET_TAG = 801,          /* wparam tag, lparam value */
  MSG_SET_TAG_RATIONAL = 802, /* wparam tag, lparam -> value, 1 */
  MSG_GET_TAG_DEFAULT = 816,  /* wparam tag, lparam -> 32-bit destination */
  MSG_GET_TAG_DEFAULT_RATIONAL = 817,
  MSG_SET_TAG_DEFAULT = 832, /* wparam tag: reset to default */
  MSG_STORE_SETTINGS = 838,
  MSG_RESTORE_SETTINGS = 839,
  MSG_GET_CHOICE_COUNT = 1040, /* wparam tag, lparam -> 16-bit count */
  MSG_GET_CHOICE = 1041,       /* wparam index << 16 | tag, lparam -> 32 bits */
  MSG_GET_TAG_TEXT = 1056,     /* wparam tag, lparam -> ISIS_TAG_TEXT_SIZE bytes */
  MSG_SET_TAG_TEXT = 1057,     /* wparam tag, lparam -> the value as NUL-terminated text */
  MSG_INIT_ELEMENT = 1312,     /* element: wparam target bitmap */
  MSG_CLOSE_ELEMENT = 1328,
  MSG_END_PAGE = 1330,
  MSG_START_PAGE = 1536,
  MSG_PAGE_DATA = 1538, /* wparam byte count, lparam -> bytes */
  MSG_NEXT_PAGE = 1540, /* wparam 1, lparam -> feed status, bit 1 = page ready */
  MSG_CANCEL_PAGES = 1542
};

/* Choice index of MSG_GET_CHOICE that asks for the width step of tag 256. */
#define ISIS_CHOICE_STEP 0xFFFDu
/* Choice indexes of MSG_GET_CHOICE that ask for the lowest and the highest
 * value a tag takes; for 256 and 257 the highest is the scanner's largest
 * area in pixels at the current resolution. */
#define ISIS_CHOICE_MINIMUM 0xFFFEu
#define ISIS_CHOICE_MAXIMUM 0xFFFFu
/* Tags from ISIS_DEVICE_OPTION_TAG on are a driver's own options that no
 * ISIS tag stands for (the SANE bridge: the device's option n is tag
 * ISIS_DEVICE_OPTION_TAG + n), read and set as text. MSG_GET_TAG_TEXT writes
 * one NUL-terminated line of tab-separated fields: name, title, type (int,
 * fixed, bool, string, button, group), unit, what it accepts ("1..100 step
 * 1", "a|b|c" or ""), value, and state (active, inactive, read-only). A
 * driver refuses the first number past its options. */
#define ISIS_DEVICE_OPTION_TAG 0x8000u
#define ISIS_TAG_TEXT_SIZE 1024
/* Tag 1283: bit 16 set when the scanner has a feeder. MSG_NEXT_PAGE's feed
 * status: bit 1 set while a page waits. */
#define ISIS_FEED_HAS_FEEDER 0x10000u
#define ISIS_FEED_PAGE_READY 0x2u

/* ---- Driver statuses --------------------------------------------------- */
enum IsisDriverStatus {
  DRV_DRIVER_4400 = -4400,
  DRV_FEEDER_EMPTY = -4401,
  DRV_DRIVER_4426 = -4426,
  DRV_DRIVER_4437 = -4437,
  DRV_NO_MEMORY = -4500,
  DRV_OUTPUT_FAILED = -4512,
  DRV_NO_SCANNER = -4525,
  DRV_CANCELLED = -4526,
  DRV_PAGE_REFUSED = -4540, /* element: a second page begun in the zone of a page */
  DRV_BAD_DEPTH = -14000,
  DRV_BAD_GEOMETRY = -14001 /* element: a page without pixels, or too large to hold; the
                              acquisition reports the element's RC_BAD_GEOMETRY */
};

/* ---- The nine entry points --------------------------------------------- */
/* PixDrvLoad(0, name, record, 0) loads the named scanner's driver: 0 loaded,
 * above 0 refused (release with PixDrvUnload), below 0 nothing done.
 * PixDrvLoad(0, (IsisParam)messageProc, record, 1) makes a pipe element. */
typedef int32_t(ISIS_CALL *PixDrvLoadProc)(PipeHandle parent, IsisParam nameOrProc,
                                           PipeRecord *record, int32_t asElement);
/* A driver gets value 0 and answers 0 when ready; an element receives value
 * as wparam of MSG_INIT_ELEMENT. */
typedef int32_t(ISIS_CALL *PixDrvInitializeProc)(PipeRecord *record, IsisParam value,
                                                 IsisParam reserved);
typedef int32_t(ISIS_CALL *PixDrvUnloadProc)(PipeRecord *record);
/* Scans one page from the driver through its attached element. */
typedef int32_t(ISIS_CALL *PixRunZoneProc)(PipeRecord *driver, uint8_t *buffer, int32_t size);
/* Writes the current scanner's name into a 256-byte buffer. */
typedef int32_t(ISIS_CALL *PixDrvGetScanNameProc)(PipeHandle reserved, char *name);
/* Runs the scanner choice, owned by window (may be 0). */
typedef int32_t(ISIS_CALL *PixDrvSetScanNameProc)(void *window);
/* Default handling of a message that an element passes on. */
typedef int32_t(ISIS_CALL *PixDrvDefaultProc)(PipeHandle pipe, uint32_t message, IsisParam wparam,
                                              IsisParam lparam);
typedef int32_t(ISIS_CALL *PixDrvUnloadPipeProc)(PipeRecord *record);
typedef int32_t(ISIS_CALL *PixDrvLoadInitPipeProc)(PipeHandle parent, IsisParam nameOrProc,
                                                   PipeRecord *record, IsisParam value);

/* ---- Optional entry point: the scanner list ------------------------------
 * Beyond the nine, a toolkit may list the scanners it knows. The library
 * looks it up when it loads the toolkit (by the plain name, then by the
 * stdcall-decorated one) and does without it.
 * IsisScannerInfo(index, name, kind, details): entry index (from 0) of the
 * list: its name into name (256 bytes, NUL-terminated), what kind of
 * scanner it is into *kind, and a line about it into details (256 bytes: a
 * profile's file, a module's name). 1, or 0 past the end. Index 0 reads the
 * list afresh; later indexes answer from that reading. */
#define ISIS_SCANNER_INFO_NAME "IsisScannerInfo"
#define ISIS_SCANNER_INFO_DECORATED "IsisScannerInfo@16"
#define ISIS_SCANNER_INFO_TEXT_SIZE 256
enum IsisScannerKind {
  ISIS_SCANNER_KIND_OTHER = 0,   /* a driver the toolkit does not describe */
  ISIS_SCANNER_KIND_BUILTIN = 1, /* a scanner built into the toolkit */
  ISIS_SCANNER_KIND_PROFILE = 2, /* a virtual scanner described by a profile file */
  ISIS_SCANNER_KIND_MODULE = 3,  /* a device of a driver module (the SANE bridge) */
  ISIS_SCANNER_KIND_PROGRAM = 4  /* a driver the running program registered */
};
typedef int32_t(ISIS_CALL *IsisScannerInfoProc)(int32_t index, char *name, int32_t *kind,
                                                char *details);

/* The entry points as the library resolves them, by these exact names. */
typedef struct IsisEntryPoints {
  PixDrvUnloadProc PixDrvUnload;
  PixRunZoneProc PixRunZone;
  PixDrvInitializeProc PixDrvInitialize;
  PixDrvLoadProc PixDrvLoad;
  PixDrvGetScanNameProc PixDrvGetScanName;
  PixDrvSetScanNameProc PixDrvSetScanName;
  PixDrvUnloadPipeProc PixDrvUnloadPipe;
  PixDrvLoadInitPipeProc PixDrvLoadInitPipe;
  PixDrvDefaultProc PixDrvDefault;
  IsisScannerInfoProc IsisScannerInfo; /* optional: null when the toolkit has none */
} IsisEntryPoints;

#define ISIS_TOOLKIT_FILE_NAME "PIXDFLTN.DLL"

#ifdef __cplusplus
}
#endif

#endif
