/* The tag snapshot: the settings' cache of a thread's scanner tags, a record
 * of each thread's ScanContext. */
#ifndef ISISACQ_SETTINGS_TAG_SNAPSHOT_RECORD_H
#define ISISACQ_SETTINGS_TAG_SNAPSHOT_RECORD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cached scanner tags of a thread. TAG_VALUE_DEFAULT (-99) means unknown.
 * Each rational's denominator follows its numerator: the driver writes both
 * through one pointer. */
typedef struct TagSnapshot {
  int32_t samplesPerPixel; /* 277 */
  int32_t bitsPerSample;   /* 258 */
  int32_t tag275;
  int32_t tag1283;
  int32_t tag1293;
  int32_t tag1404;
  int32_t tag1284;
  int32_t compression; /* 259 */
  int32_t tag1281;
  int32_t tag1282;
  int32_t tag1295;
  int32_t photometric;    /* 262 */
  int32_t xResolution[2]; /* 282: numerator, denominator */
  int32_t yResolution[2]; /* 283: numerator, denominator */
  int32_t xPosition;      /* 286 */
  int32_t yPosition;      /* 287 */
  int32_t imageWidth;     /* 256 */
  int32_t imageLength;    /* 257 */
  int32_t tag1300;
} TagSnapshot;

#ifdef __cplusplus
}
#endif

#endif
