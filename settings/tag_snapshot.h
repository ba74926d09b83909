/* The scanner tags the library knows, described once, and the per-thread
 * TagSnapshot that caches them. The accessors, acquisition and the pipe
 * element all find a tag's entry and its wire form through this table. */
#ifndef ISISACQ_SETTINGS_TAG_SNAPSHOT_H
#define ISISACQ_SETTINGS_TAG_SNAPSHOT_H

#include <stdint.h>

#include "isis_toolkit.h"
#include "pipe_message.h"
#include "scan_context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Which accessor pair a tag belongs to. */
enum TagAccessor {
  TAG_ACCESSOR_NONE = 0,
  TAG_ACCESSOR_LONG = 1, /* D_ISISGetTagLong / D_ISISSetTagLong */
  TAG_ACCESSOR_SHORT = 2 /* D_ISISGetTagShort / D_ISISSetTagShort */
};

/* TagDescriptor.flags */
#define TAG_RATIONAL 0x1u      /* travels as numerator and denominator */
#define TAG_ROUND_TO_STEP 0x2u /* D_ISISSetTagLong rounds up to the driver's step */
#define TAG_SET_UNCHECKED 0x4u /* D_ISISSetTagShort sets it without the choice list */

typedef struct TagDescriptor {
  uint32_t tag;         /* the whole number the accessors match */
  uint16_t entryOffset; /* byte offset of the entry in TagSnapshot */
  uint8_t getter;       /* TagAccessor whose getter returns the entry */
  uint8_t setter;       /* TagAccessor whose setter stores into it after a set */
  uint32_t flags;
} TagDescriptor;

/* The descriptor of tag, matched on all 32 bits; null for a tag without a
 * snapshot entry. */
const TagDescriptor *FindTagDescriptor(uint32_t tag);

/* The entry of descriptor in tags; for a rational, its numerator, with the
 * denominator right after it. */
int32_t *SnapshotEntry(TagSnapshot *tags, const TagDescriptor *descriptor);

/* Re-reads all nineteen tags from driverPipe into tags, in a fixed order
 * (rational ones into their numerator and denominator). Statuses are not
 * examined: an entry the driver does not write keeps its value. */
void RefreshTagSnapshot(const PipeRecord *driverPipe, TagSnapshot *tags);

/* Re-reads one tag from pipe into its entry of tags (MSG_GET_TAG, or
 * MSG_GET_TAG_RATIONAL for 282 and 283). Returns the driver's status, or
 * PIPE_NO_MESSAGE_PROC without sending anything when the tag has no entry. */
int32_t ReadSnapshotTag(const PipeRecord *pipe, TagSnapshot *tags, uint32_t tag);

#ifdef __cplusplus
}
#endif

#endif
