// The four tag accessors of the driver loaded in the calling thread, and the
// single-entry snapshot updates after a set.
#include "export_entry.h"
#include "pipe_message.h"
#include "tag_snapshot.h"

// Choice index of MSG_GET_CHOICE that asks for the width step.
static const IsisParam widthStepQuery = (static_cast<IsisParam>(ISIS_CHOICE_STEP) << 16) | 256u;

// The start of every accessor: the thread's record, the toolkit, a driver.
// Sets *pipe and returns RC_SUCCESS, or the code that ends the accessor.
static int32_t BeginTagAccess(ScanContext **context, const PipeRecord **pipe) {
  const int32_t result = BeginExport(context);
  if (result != RC_SUCCESS) {
    return result;
  }
  *pipe = &(*context)->driverPipe;
  return (*pipe)->loaded != 0 ? RC_SUCCESS : RC_DRIVER_NOT_LOADED;
}

// Resets tag to the driver's default. The snapshot keeps its entry.
static int32_t ResetTag(const PipeRecord *pipe, uint32_t tag) {
  return SendPipeMessage(pipe, MSG_SET_TAG_DEFAULT, TagParam(tag), 0) == 0 ? RC_SUCCESS
                                                                           : RC_TAG_FAILED;
}

static int32_t SetPlainTag(const PipeRecord *pipe, uint32_t tag, int32_t value) {
  return SendPipeMessage(pipe, MSG_SET_TAG, TagParam(tag), ValueParam(value));
}

// Rounds width up to a multiple of a positive step, in 64 bits so that no
// intermediate overflows. A step of 0 or less, or a result beyond 32 bits,
// leaves the width as it is.
static int32_t RoundUpToStep(int32_t width, int32_t step) {
  if (step <= 0) {
    return width;
  }
  const int64_t rounded = (static_cast<int64_t>(width) + step - 1) / step * step;
  return rounded <= INT32_MAX ? static_cast<int32_t>(rounded) : width;
}

// Asks for the tag's default into *value: the numerator for a rational when
// asked as one. *value is changed only on success.
static int32_t ReadDefault(const PipeRecord *pipe, uint32_t tag, bool asRational, int32_t *value) {
  // Two words even for a plain read, in case a driver writes a pair.
  int32_t answer[2] = {*value, 1};
  const uint32_t message = asRational ? MSG_GET_TAG_DEFAULT_RATIONAL : MSG_GET_TAG_DEFAULT;
  if (SendPipeMessage(pipe, message, TagParam(tag), reinterpret_cast<IsisParam>(answer)) != 0) {
    return RC_TAG_FAILED;
  }
  *value = answer[0];
  return RC_SUCCESS;
}

// Whether the driver's choice list for tag admits value, sending the set when
// it does. Returns true for a successful set.
static bool SetCheckedTag(const PipeRecord *pipe, uint32_t tag, int32_t value) {
  uint16_t count = 0;
  if (SendPipeMessage(pipe, MSG_GET_CHOICE_COUNT, TagParam(tag),
                      reinterpret_cast<IsisParam>(&count)) != 0) {
    // No list offered: the value goes unchecked.
    return SetPlainTag(pipe, tag, value) == 0;
  }
  for (uint32_t index = 0; index < count; ++index) {
    int32_t choice = TAG_VALUE_DEFAULT; // never matches: value is not -99 here
    const IsisParam which = (static_cast<IsisParam>(index) << 16) | TagParam(tag);
    if (SendPipeMessage(pipe, MSG_GET_CHOICE, which, reinterpret_cast<IsisParam>(&choice)) != 0) {
      return false;
    }
    if (choice == value) {
      // The value is one the driver offers: the set counts whatever it answers.
      (void)SetPlainTag(pipe, tag, value);
      return true;
    }
  }
  return false;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetTagLong(uint32_t tag, int32_t value) {
  ScanContext *context;
  const PipeRecord *pipe;
  const int32_t result = BeginTagAccess(&context, &pipe);
  if (result != RC_SUCCESS) {
    return result;
  }
  RefreshTagSnapshot(pipe, &context->tags);
  if (value == TAG_VALUE_DEFAULT) {
    return ResetTag(pipe, tag);
  }
  const TagDescriptor *descriptor = FindTagDescriptor(tag);
  const uint32_t flags = descriptor != nullptr ? descriptor->flags : 0;

  int32_t status;
  if ((flags & TAG_ROUND_TO_STEP) != 0) {
    int32_t step = 0;
    if (SendPipeMessage(pipe, MSG_GET_CHOICE, widthStepQuery, reinterpret_cast<IsisParam>(&step)) ==
        0) {
      value = RoundUpToStep(value, step);
    }
    status = SetPlainTag(pipe, tag, value);
  } else if ((flags & TAG_RATIONAL) != 0) {
    int32_t pair[2] = {value, 1};
    status = SendPipeMessage(pipe, MSG_SET_TAG_RATIONAL, TagParam(tag),
                             reinterpret_cast<IsisParam>(pair));
  } else {
    status = SetPlainTag(pipe, tag, value);
  }
  if (status != 0) {
    return RC_TAG_FAILED;
  }
  if (descriptor != nullptr && descriptor->setter == TAG_ACCESSOR_LONG) {
    int32_t *entry = SnapshotEntry(&context->tags, descriptor);
    entry[0] = value;
    if ((flags & TAG_RATIONAL) != 0) {
      entry[1] = 1;
    }
  }
  return RC_SUCCESS;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagLong(uint32_t tag, int32_t *value) {
  ScanContext *context;
  const PipeRecord *pipe;
  const int32_t result = BeginTagAccess(&context, &pipe);
  if (result != RC_SUCCESS) {
    return result;
  }
  if (value == nullptr) {
    return RC_INVALID_PARAMETER;
  }
  const TagDescriptor *descriptor = FindTagDescriptor(tag);
  if (*value == TAG_VALUE_DEFAULT) {
    const bool rational = descriptor != nullptr && (descriptor->flags & TAG_RATIONAL) != 0;
    return ReadDefault(pipe, tag, rational, value);
  }
  RefreshTagSnapshot(pipe, &context->tags);
  if (descriptor == nullptr || descriptor->getter != TAG_ACCESSOR_LONG) {
    return RC_TAG_FAILED;
  }
  *value = *SnapshotEntry(&context->tags, descriptor);
  return RC_SUCCESS;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetTagShort(uint32_t tag, int32_t value) {
  ScanContext *context;
  const PipeRecord *pipe;
  const int32_t result = BeginTagAccess(&context, &pipe);
  if (result != RC_SUCCESS) {
    return result;
  }
  RefreshTagSnapshot(pipe, &context->tags);
  if (value == TAG_VALUE_DEFAULT) {
    return ResetTag(pipe, tag);
  }
  const TagDescriptor *descriptor = FindTagDescriptor(tag);
  const bool unchecked = descriptor != nullptr && (descriptor->flags & TAG_SET_UNCHECKED) != 0;
  const bool set = unchecked ? SetPlainTag(pipe, tag, value) == 0 : SetCheckedTag(pipe, tag, value);
  if (!set) {
    return RC_TAG_FAILED;
  }
  if (descriptor != nullptr && descriptor->setter == TAG_ACCESSOR_SHORT) {
    *SnapshotEntry(&context->tags, descriptor) = value;
  }
  return RC_SUCCESS;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagShort(uint32_t tag, int32_t *value) {
  ScanContext *context;
  const PipeRecord *pipe;
  const int32_t result = BeginTagAccess(&context, &pipe);
  if (result != RC_SUCCESS) {
    return result;
  }
  if (value == nullptr) {
    return RC_INVALID_PARAMETER;
  }
  if (*value == TAG_VALUE_DEFAULT) {
    // Asked as a plain value whatever the tag, rational ones included.
    return ReadDefault(pipe, tag, false, value);
  }
  RefreshTagSnapshot(pipe, &context->tags);
  const TagDescriptor *descriptor = FindTagDescriptor(tag);
  if (descriptor != nullptr && descriptor->getter == TAG_ACCESSOR_SHORT) {
    *value = *SnapshotEntry(&context->tags, descriptor);
  }
  return RC_SUCCESS;
}
