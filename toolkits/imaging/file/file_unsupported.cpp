// File library of builds without libtiff (Win32): every operation is
// refused with IMG_ERR_UNSUPPORTED and touches nothing.
#include "fault_injection.h"
#include "imaging_access.h"
#include "imaging_test_control.h"
#include "imaging_toolkit.h"

// Gives callers the file library's entry points without doing any file work. Saving and the raw
// begin, write and end calls each ask FaultFires under their own name first, so an injected code
// takes the place of the fixed refusal. No state is kept between calls, so their order changes
// nothing here.
extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileSaveBitmap(const char *, ToolkitBitmap *,
                                                              int32_t, int32_t, int32_t, int32_t,
                                                              int32_t, int32_t, int32_t) {
  int32_t code;
  if (FaultFires("FileSaveBitmap", &code)) {
    return code;
  }
  return IMG_ERR_UNSUPPORTED;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileRawBegin(FileRawHandle *handle, const char *,
                                                            int32_t, int32_t, int32_t, int32_t,
                                                            int32_t, int32_t, const uint8_t *,
                                                            int32_t, int32_t, int32_t, int32_t,
                                                            int32_t) {
  int32_t code;
  if (FaultFires("FileRawBegin", &code)) {
    return code;
  }
  // A fired fault has already returned, leaving the caller's handle as it was; only the plain
  // refusal zeroes it, and a null pointer is accepted.
  if (handle != nullptr) {
    *handle = 0;
  }
  return IMG_ERR_UNSUPPORTED;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileRawWrite(FileRawHandle, const uint8_t *,
                                                            int32_t) {
  int32_t code;
  if (FaultFires("FileRawWrite", &code)) {
    return code;
  }
  return IMG_ERR_UNSUPPORTED;
}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileRawEnd(FileRawHandle) {
  int32_t code;
  if (FaultFires("FileRawEnd", &code)) {
    return code;
  }
  return IMG_ERR_UNSUPPORTED;
}

// Has no fault check, unlike the other raw calls, so its result is constant.
extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileRawAbort(FileRawHandle) {
  return IMG_ERR_NOT_BEGUN; // nothing is ever begun here
}

extern "C" IMAGING_EXTERN void IMAGING_CALL ImagingNextRawHandle(FileRawHandle) {}

extern "C" IMAGING_EXTERN void IMAGING_CALL ImagingSetFileSizeLimit(int64_t) {}

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileLastErrorText(char *buffer, int32_t size) {
  // A size of 1 is enough, since only the terminator is written; a null buffer or a size of 0 or
  // less still returns 0.
  if (buffer != nullptr && size > 0) {
    buffer[0] = '\0'; // no file operation ever runs here
  }
  return 0;
}
