// The element's two pipes: upstream to the driver, downstream to the next
// element, and the toolkit's default handling of what it passes on.
#include "element_internal.h"

namespace {

int32_t Send(const PipeRecord *record, uint32_t message, IsisParam wparam, IsisParam lparam) {
  if (record->messageProc == nullptr) {
    return 0;
  }
  return record->messageProc(record->handle, message, wparam, lparam);
}

} // namespace

int32_t SendUpstream(PipeHandle pipe, uint32_t message, IsisParam wparam, IsisParam lparam) {
  if (pipe == nullptr) {
    return 0;
  }
  return Send(&static_cast<IsisElementRecord *>(pipe)->upstream, message, wparam, lparam);
}

int32_t SendDownstream(PipeHandle pipe, uint32_t message, IsisParam wparam, IsisParam lparam) {
  if (pipe == nullptr) {
    return 0;
  }
  const PipeRecord *downstream = &static_cast<IsisElementRecord *>(pipe)->downstream;
  if (downstream->handle == nullptr) {
    return 0;
  }
  return Send(downstream, message, wparam, lparam);
}

int32_t PassOn(PipeHandle pipe, uint32_t message, IsisParam wparam, IsisParam lparam) {
  if (isisToolkit.PixDrvDefault == nullptr) {
    return 0;
  }
  return isisToolkit.PixDrvDefault(pipe, message, wparam, lparam);
}
