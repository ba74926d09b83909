// SANE statuses as driver statuses of our toolkit: one table, so that every
// failure of a backend reaches the application as a result code of its own.
#ifndef ISISACQ_DRIVERS_SANE_SANE_STATUS_H
#define ISISACQ_DRIVERS_SANE_SANE_STATUS_H

#include <sane/sane.h>

#include <cstdint>

namespace sane_bridge {

// A tag, value or message the bridge refuses, and a backend that answers
// something impossible (parameters that do not fit together, a page longer
// than it said): DRV_DRIVER_4400.
inline constexpr int32_t kRefused = -4400;
// A failed read of the device, and a page that ends short.
inline constexpr int32_t kIoError = -4502;

// The driver status of a SANE status other than SANE_STATUS_GOOD.
int32_t DriverStatus(SANE_Status status);

} // namespace sane_bridge

#endif
