// The tag accessors of the driver loaded in the calling thread, the
// single-entry snapshot updates after a set, and the queries of a tag's
// choices and step.
#include "export_entry.h"
#include "pipe_message.h"
#include "tag_snapshot.h"

// The highest tag number a message can carry, and the highest choice index
// below the toolkit's own queries (ISIS_CHOICE_STEP and up).
static const uint32_t highestTag = 0xFFFFu;
static const int32_t highestChoiceIndex = static_cast<int32_t>(ISIS_CHOICE_STEP) - 1;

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

// The length of the driver's choice list for tag into *count; the driver's
// status, nonzero when it offers no list.
static int32_t ReadChoiceCount(const PipeRecord *pipe, uint32_t tag, uint16_t *count) {
  // The count is 16 bits; room for 32 in case a driver writes a whole word.
  uint16_t answer[2] = {*count, 0};
  const int32_t status = SendPipeMessage(pipe, MSG_GET_CHOICE_COUNT, TagParam(tag),
                                         reinterpret_cast<IsisParam>(answer));
  *count = answer[0];
  return status;
}

// Entry index of tag's choice list into *value, or with ISIS_CHOICE_STEP the
// step a width is rounded up to; the driver's status.
static int32_t ReadChoice(const PipeRecord *pipe, uint32_t tag, uint32_t index, int32_t *value) {
  const IsisParam which = (static_cast<IsisParam>(index) << 16) | TagParam(tag);
  return SendPipeMessage(pipe, MSG_GET_CHOICE, which, reinterpret_cast<IsisParam>(value));
}

// Whether the driver's choice list for tag admits value, sending the set when
// it does. Returns true for a successful set.
static bool SetCheckedTag(const PipeRecord *pipe, uint32_t tag, int32_t value) {
  uint16_t count = 0;
  if (ReadChoiceCount(pipe, tag, &count) != 0) {
    // No list offered: the value goes unchecked.
    return SetPlainTag(pipe, tag, value) == 0;
  }
  for (uint32_t index = 0; index < count; ++index) {
    int32_t choice = TAG_VALUE_DEFAULT; // never matches: value is not -99 here
    if (ReadChoice(pipe, tag, index, &choice) != 0) {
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
    if (ReadChoice(pipe, tag, ISIS_CHOICE_STEP, &step) == 0) {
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

// The start of every choice query: the accessors' entry, then an answer
// variable and a tag number that a message can carry.
static int32_t BeginChoiceQuery(uint32_t tag, const int32_t *answer, const PipeRecord **pipe) {
  ScanContext *context;
  const int32_t result = BeginTagAccess(&context, pipe);
  if (result != RC_SUCCESS) {
    return result;
  }
  return answer != nullptr && tag <= highestTag ? RC_SUCCESS : RC_INVALID_PARAMETER;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagChoiceCount(uint32_t tag,
                                                                       int32_t *count) {
  const PipeRecord *pipe;
  const int32_t result = BeginChoiceQuery(tag, count, &pipe);
  if (result != RC_SUCCESS) {
    return result;
  }
  uint16_t answer = 0;
  if (ReadChoiceCount(pipe, tag, &answer) != 0) {
    return RC_TAG_FAILED;
  }
  *count = answer;
  return RC_SUCCESS;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagChoice(uint32_t tag, int32_t index,
                                                                  int32_t *value) {
  const PipeRecord *pipe;
  const int32_t result = BeginChoiceQuery(tag, value, &pipe);
  if (result != RC_SUCCESS) {
    return result;
  }
  if (index < 0 || index > highestChoiceIndex) {
    return RC_INVALID_PARAMETER;
  }
  int32_t answer = *value;
  if (ReadChoice(pipe, tag, static_cast<uint32_t>(index), &answer) != 0) {
    return RC_TAG_FAILED;
  }
  *value = answer;
  return RC_SUCCESS;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagStep(uint32_t tag, int32_t *step) {
  const PipeRecord *pipe;
  const int32_t result = BeginChoiceQuery(tag, step, &pipe);
  if (result != RC_SUCCESS) {
    return result;
  }
  int32_t answer = 0;
  // A step below 1 is none: D_ISISSetTagLong does not round with it.
  if (ReadChoice(pipe, tag, ISIS_CHOICE_STEP, &answer) != 0 || answer < 1) {
    return RC_TAG_FAILED;
  }
  *step = answer;
  return RC_SUCCESS;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagRange(uint32_t tag, int32_t *minimum,
                                                                 int32_t *maximum) {
  const PipeRecord *pipe;
  const int32_t result = BeginChoiceQuery(tag, maximum, &pipe);
  if (result != RC_SUCCESS) {
    return result;
  }
  if (minimum == nullptr) {
    return RC_INVALID_PARAMETER;
  }
  int32_t low = *minimum;
  int32_t high = *maximum;
  if (ReadChoice(pipe, tag, ISIS_CHOICE_MINIMUM, &low) != 0 ||
      ReadChoice(pipe, tag, ISIS_CHOICE_MAXIMUM, &high) != 0 || low > high) {
    return RC_TAG_FAILED;
  }
  *minimum = low;
  *maximum = high;
  return RC_SUCCESS;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetTagText(uint32_t tag, char *text,
                                                                int32_t size) {
  ScanContext *context;
  const PipeRecord *pipe;
  const int32_t result = BeginTagAccess(&context, &pipe);
  if (result != RC_SUCCESS) {
    return result;
  }
  if (text == nullptr || size < 1 || tag > highestTag) {
    return RC_INVALID_PARAMETER;
  }
  // The driver writes into a buffer of the contract's size, ended here in
  // case it does not end its text.
  char answer[ISIS_TAG_TEXT_SIZE + 1] = {};
  if (SendPipeMessage(pipe, MSG_GET_TAG_TEXT, TagParam(tag), reinterpret_cast<IsisParam>(answer)) !=
      0) {
    return RC_TAG_FAILED;
  }
  answer[ISIS_TAG_TEXT_SIZE] = '\0';
  size_t length = 0;
  while (answer[length] != '\0' && length + 1 < static_cast<size_t>(size)) {
    text[length] = answer[length];
    ++length;
  }
  text[length] = '\0';
  return RC_SUCCESS;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISSetTagText(uint32_t tag, const char *value) {
  ScanContext *context;
  const PipeRecord *pipe;
  const int32_t result = BeginTagAccess(&context, &pipe);
  if (result != RC_SUCCESS) {
    return result;
  }
  if (value == nullptr || tag > highestTag) {
    return RC_INVALID_PARAMETER;
  }
  return SendPipeMessage(pipe, MSG_SET_TAG_TEXT, TagParam(tag),
                         reinterpret_cast<IsisParam>(value)) == 0
             ? RC_SUCCESS
             : RC_TAG_FAILED;
}
