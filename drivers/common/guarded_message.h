// The message function of a driver object: a C boundary that no exception
// crosses. Shared by the drivers of our toolkit.
#ifndef ISISACQ_DRIVERS_COMMON_GUARDED_MESSAGE_H
#define ISISACQ_DRIVERS_COMMON_GUARDED_MESSAGE_H

#include <cstdint>
#include <exception>

#include "isis_toolkit.h"

namespace driver_common {

// driver->Message(message, wparam, lparam), or refused for a null driver
// and for any failure thrown inside.
template <class Driver>
int32_t GuardedMessage(void *driver, uint32_t message, IsisParam wparam, IsisParam lparam,
                       int32_t refused) {
  if (driver == nullptr) {
    return refused;
  }
  try {
    return static_cast<Driver *>(driver)->Message(message, wparam, lparam);
  } catch (const std::exception &) {
    return refused;
  }
}

} // namespace driver_common

#endif
