// The page file's exported modes: the calling thread's exclusive mode
// (isisscan's: a new file replaces nothing) and the process's size limit.
#include <atomic>

#include "imaging_test_control.h"
#include "imaging_toolkit.h"
#include "page_file_parts.h"

namespace {

std::atomic<uint64_t> fileSizeLimit{kTiffSizeLimit};
// The calling thread's FileSetExclusiveMode.
thread_local bool exclusiveMode = false;

} // namespace

bool ExclusiveModeOn() { return exclusiveMode; }

uint64_t FileSizeLimit() { return fileSizeLimit.load(); }

extern "C" IMAGING_EXTERN int32_t IMAGING_CALL FileSetExclusiveMode(int32_t on) {
  const int32_t before = exclusiveMode ? 1 : 0;
  exclusiveMode = on != 0;
  return before;
}

extern "C" IMAGING_EXTERN void IMAGING_CALL ImagingSetFileSizeLimit(int64_t bytes) {
  fileSizeLimit.store(bytes > 0 ? uint64_t(bytes) : kTiffSizeLimit);
}
