// The descriptor table of the nineteen cached tags and the snapshot reads.
#include "tag_snapshot.h"

#include <stddef.h>

#include "pipe_message.h"

// Maps each cached tag to the place of its value in a TagSnapshot and has the driver fill that
// place directly. A lookup by tag number yields a table row, the row's byte offset yields the
// entry's address, and the row's flags pick the message that carries this address down the pipe.
// Refreshing walks the whole table, while a single read looks up one row first; both then share
// the same send step. The table is constant, so the only state changed here is the caller's
// snapshot.
#define ENTRY(field) static_cast<uint16_t>(offsetof(TagSnapshot, field))

// Rows in the order RefreshTagSnapshot reads them: the plain reads first, then
// the two resolutions, then position and size.
static const TagDescriptor tagTable[] = {
    {ISIS_TAG_SAMPLES_PER_PIXEL, ENTRY(samplesPerPixel), TAG_ACCESSOR_SHORT, TAG_ACCESSOR_SHORT, 0},
    {ISIS_TAG_BITS_PER_SAMPLE, ENTRY(bitsPerSample), TAG_ACCESSOR_SHORT, TAG_ACCESSOR_SHORT, 0},
    {ISIS_TAG_275, ENTRY(tag275), TAG_ACCESSOR_SHORT, TAG_ACCESSOR_SHORT, 0},
    {ISIS_TAG_1293, ENTRY(tag1293), TAG_ACCESSOR_SHORT, TAG_ACCESSOR_SHORT, 0},
    {ISIS_TAG_1404, ENTRY(tag1404), TAG_ACCESSOR_SHORT, TAG_ACCESSOR_SHORT, TAG_SET_UNCHECKED},
    {ISIS_TAG_1284, ENTRY(tag1284), TAG_ACCESSOR_SHORT, TAG_ACCESSOR_NONE, 0},
    {ISIS_TAG_COMPRESSION, ENTRY(compression), TAG_ACCESSOR_SHORT, TAG_ACCESSOR_SHORT, 0},
    {ISIS_TAG_1281, ENTRY(tag1281), TAG_ACCESSOR_SHORT, TAG_ACCESSOR_SHORT, TAG_SET_UNCHECKED},
    {ISIS_TAG_1282, ENTRY(tag1282), TAG_ACCESSOR_SHORT, TAG_ACCESSOR_SHORT, TAG_SET_UNCHECKED},
    {ISIS_TAG_1295, ENTRY(tag1295), TAG_ACCESSOR_SHORT, TAG_ACCESSOR_SHORT, TAG_SET_UNCHECKED},
    {ISIS_TAG_1300, ENTRY(tag1300), TAG_ACCESSOR_SHORT, TAG_ACCESSOR_SHORT, 0},
    {ISIS_TAG_PHOTOMETRIC, ENTRY(photometric), TAG_ACCESSOR_SHORT, TAG_ACCESSOR_SHORT, 0},
    {ISIS_TAG_X_RESOLUTION, ENTRY(xResolution), TAG_ACCESSOR_LONG, TAG_ACCESSOR_LONG, TAG_RATIONAL},
    {ISIS_TAG_Y_RESOLUTION, ENTRY(yResolution), TAG_ACCESSOR_LONG, TAG_ACCESSOR_LONG, TAG_RATIONAL},
    {ISIS_TAG_1283, ENTRY(tag1283), TAG_ACCESSOR_LONG, TAG_ACCESSOR_NONE, 0},
    {ISIS_TAG_X_POSITION, ENTRY(xPosition), TAG_ACCESSOR_LONG, TAG_ACCESSOR_LONG, 0},
    {ISIS_TAG_Y_POSITION, ENTRY(yPosition), TAG_ACCESSOR_LONG, TAG_ACCESSOR_LONG, 0},
    {ISIS_TAG_IMAGE_LENGTH, ENTRY(imageLength), TAG_ACCESSOR_LONG, TAG_ACCESSOR_LONG, 0},
    {ISIS_TAG_IMAGE_WIDTH, ENTRY(imageWidth), TAG_ACCESSOR_LONG, TAG_ACCESSOR_LONG,
     TAG_ROUND_TO_STEP},
};

#undef ENTRY

static_assert(sizeof(tagTable) / sizeof(tagTable[0]) == 19, "nineteen cached tags");
// The driver gets only the numerator's address for a rational, so the denominator must lie exactly
// one int32_t further on.
static_assert(offsetof(TagSnapshot, xResolution[1]) == offsetof(TagSnapshot, xResolution) + 4 &&
                  offsetof(TagSnapshot, yResolution[1]) == offsetof(TagSnapshot, yResolution) + 4,
              "each denominator follows its numerator");

// Searches the rows in turn. The result points into the static table, so it stays valid for the
// whole run and must not be freed.
const TagDescriptor *FindTagDescriptor(uint32_t tag) {
  for (const TagDescriptor &descriptor : tagTable) {
    if (descriptor.tag == tag) {
      return &descriptor;
    }
  }
  return nullptr;
}

int32_t *SnapshotEntry(TagSnapshot *tags, const TagDescriptor *descriptor) {
  // The offset counts bytes, hence the step through uint8_t: tag 282 has twelve 4-byte fields
  // before it, so its numerator is at byte 48 and its denominator at 52.
  return reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(tags) + descriptor->entryOffset);
}

static int32_t ReadIntoEntry(const PipeRecord *pipe, TagSnapshot *tags,
                             const TagDescriptor *descriptor) {
  const uint32_t message =
      (descriptor->flags & TAG_RATIONAL) != 0 ? MSG_GET_TAG_RATIONAL : MSG_GET_TAG;
  // The value arrives through the entry's address; the return value is only the status.
  return SendPipeMessage(pipe, message, TagParam(descriptor->tag),
                         reinterpret_cast<IsisParam>(SnapshotEntry(tags, descriptor)));
}

void RefreshTagSnapshot(const PipeRecord *driverPipe, TagSnapshot *tags) {
  // A tag that fails does not stop the loop, so the later rows are still read.
  for (const TagDescriptor &descriptor : tagTable) {
    (void)ReadIntoEntry(driverPipe, tags, &descriptor);
  }
}

int32_t ReadSnapshotTag(const PipeRecord *pipe, TagSnapshot *tags, uint32_t tag) {
  const TagDescriptor *descriptor = FindTagDescriptor(tag);
  if (descriptor == nullptr) {
    return PIPE_NO_MESSAGE_PROC;
  }
  return ReadIntoEntry(pipe, tags, descriptor);
}
