#include "sane_status.h"

#include "isis_toolkit.h"

namespace sane_bridge {
namespace {

struct StatusRow {
  SANE_Status sane;
  int32_t driver;
};

// What the library makes of each (its result code): feeder empty, paper jam,
// cover open, I/O failure, no memory, device busy and cancelled all differ.
constexpr StatusRow kStatuses[] = {
    {SANE_STATUS_NO_DOCS, DRV_FEEDER_EMPTY},   // -4401: RC_FEEDER_EMPTY
    {SANE_STATUS_JAMMED, DRV_DRIVER_4437},     // -4437: RC_DRIVER_4437
    {SANE_STATUS_COVER_OPEN, DRV_DRIVER_4426}, // -4426: RC_DRIVER_4426
    {SANE_STATUS_IO_ERROR, kIoError},          // -4502: RC_DRIVER_RANGE_4501_4517
    {SANE_STATUS_NO_MEM, DRV_NO_MEMORY},       // -4500: RC_NO_MEMORY
    {SANE_STATUS_DEVICE_BUSY, -4570},          // -4570: RC_DRIVER_RANGE_4570_4586
    {SANE_STATUS_CANCELLED, DRV_CANCELLED},    // -4526: RC_CANCELLED or RC_DRIVER_ERROR
    {SANE_STATUS_ACCESS_DENIED, -4571},        // -4571: RC_DRIVER_RANGE_4570_4586
};

} // namespace

int32_t DriverStatus(SANE_Status status) {
  for (const StatusRow &row : kStatuses) {
    if (row.sane == status) {
      return row.driver;
    }
  }
  // SANE_STATUS_UNSUPPORTED, SANE_STATUS_INVAL, an EOF where data was due,
  // and any status SANE may add later.
  return kRefused;
}

} // namespace sane_bridge
