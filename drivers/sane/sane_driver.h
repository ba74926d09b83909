// One open SANE device as a driver of our ISIS toolkit: its options as tags,
// its feeder through MSG_NEXT_PAGE, its pages through zones, its option
// values stored per device in the settings folder.
#ifndef ISISACQ_DRIVERS_SANE_SANE_DRIVER_H
#define ISISACQ_DRIVERS_SANE_SANE_DRIVER_H

#include <sane/sane.h>

#include <string>

#include "isis_toolkit.h"

namespace sane_bridge {

// Makes a driver of an open device (which it then owns and closes).
void *CreateDriver(const std::string &scannerName, SANE_Handle handle,
                   const std::string &settingsFolder);
void ISIS_CALL DestroyDriver(void *driver);
// Why the driver's last MSG_STORE_SETTINGS failed, naming the settings file
// and the system's reason (the module's store-error hook).
void ISIS_CALL StoreError(const void *driver, char *buffer, int32_t size);
int32_t ISIS_CALL DriverProc(void *driver, uint32_t message, IsisParam wparam, IsisParam lparam);

} // namespace sane_bridge

#endif
