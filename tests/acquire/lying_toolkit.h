// A stand-in ISIS toolkit, built as PIXDFLTN.DLL into a folder of its own,
// whose zones send the pipe element the page messages a test scripts: ends
// without a start, pages started twice, data after the end, zones without a
// page, and failures the zone does not pass on. Its one scanner,
// LYING_SCANNER_NAME, has a feeder and reports a page waiting while scripted
// zones remain. On Win32 every function is stdcall and exported under its
// plain name (lying_toolkit.def), like those of our own toolkit.
#ifndef ISISACQ_TESTS_ACQUIRE_LYING_TOOLKIT_H
#define ISISACQ_TESTS_ACQUIRE_LYING_TOOLKIT_H

#include <stdint.h>

#include "isis_toolkit.h"

#if defined(_WIN32)
#define LYING_EXTERN
#elif defined(__GNUC__)
#define LYING_EXTERN __attribute__((visibility("default")))
#else
#define LYING_EXTERN
#endif

#define LYING_SCANNER_NAME "Lying Scanner"

#ifdef __cplusplus
extern "C" {
#endif

// A page as the element reads it through its upstream pipe (tags 256, 257,
// 258, 277, 284, 259, 262 and the resolutions 282, 283) and the bytes sent
// as its data.
typedef struct LyingPage {
  int32_t width;
  int32_t height;
  int32_t bitsPerSample;
  int32_t samplesPerPixel;
  int32_t planar;
  int32_t compression;
  int32_t photometric;
  int32_t xResolution;
  int32_t yResolution;
  const uint8_t *data;
  int32_t size;
} LyingPage;

// One zone: a letter per step, in order.
//   'S'  MSG_START_PAGE for the next page of the script
//   'H'  MSG_PAGE_DATA up to the first half of the current page's bytes
//   'D'  MSG_PAGE_DATA with the rest of them, all of them again after 'E';
//        before any 'S' the bytes of the page that 'S' would take
//   'E'  MSG_END_PAGE
// Data goes in blocks of at most the zone's buffer, through that buffer.
typedef struct LyingZone {
  const char *steps;
  // 0: the zone stops at the first failure the element answers and returns
  // it; nonzero: it sends every step whatever the element answers and
  // returns 0.
  int32_t ignoresFailures;
} LyingZone;

// Replaces the script (copied) and sets the zone count to 0. compression is
// the driver's tag 259 outside a zone. With endless nonzero a page is
// waiting for ever (up to LYING_ZONE_LIMIT zones), and zones past the script
// send nothing and return 0.
#define LYING_ZONE_LIMIT 5000
LYING_EXTERN void ISIS_CALL LyingScript(const LyingPage *pages, int32_t pageCount,
                                        const LyingZone *zones, int32_t zoneCount,
                                        int32_t compression, int32_t endless);
// Zones run since the script was set.
LYING_EXTERN int32_t ISIS_CALL LyingZonesRun(void);
// Element records made and not yet unloaded.
LYING_EXTERN int32_t ISIS_CALL LyingElementsLive(void);
// Nonzero: the scanner name the toolkit answers fills the whole 256-byte
// name buffer with no terminating NUL, as a careless toolkit may.
LYING_EXTERN void ISIS_CALL LyingUnterminatedName(int32_t on);

#ifdef __cplusplus
}
#endif

#endif
