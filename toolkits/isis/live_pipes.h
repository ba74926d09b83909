// The toolkit's table of live pipes: every loaded driver and pipe element,
// with the count of calls running into each. A pipe is live from Add until
// it is condemned (unloaded). Every call into a pipe pins it first; a
// condemned pipe is destroyed by whoever drops its last pin, so nothing is
// freed under a call that is still running. One mutex guards the table; no
// driver or element is called with it held.
#ifndef ISISACQ_TOOLKITS_ISIS_LIVE_PIPES_H
#define ISISACQ_TOOLKITS_ISIS_LIVE_PIPES_H

#include <atomic>
#include <cstdint>
#include <string>

#include "isis_driver.h"

namespace isis_toolkit {

struct ElementInstance;

// One loaded (or refused) scanner driver. pins, inZone and element are
// guarded by the table's mutex; condemned is set under it and read without.
struct DriverInstance {
  std::string scannerName;
  IsisDriverProc proc = nullptr;
  void *data = nullptr;
  void(ISIS_CALL *destroy)(void *) = nullptr; // frees data a driver module made
  // Why the driver's last store failed (isis_driver.h); may be null.
  void(ISIS_CALL *storeError)(const void *, char *, int32_t) = nullptr;
  bool opened = false; // ISIS_DRIVER_OPEN answered 0
  ElementInstance *element = nullptr;
  int32_t pins = 0;                   // calls into the driver, and zones through it, running now
  std::atomic<bool> condemned{false}; // unloaded: destroyed when the last pin goes
  bool inZone = false;                // a PixRunZone through this driver is running
};

// One pipe element. The record comes first: the element is called with the
// address of the instance as its IsisElementRecord. driver, tagsQueried and
// pins are guarded by the mutex; condemned is set under it and read without.
struct ElementInstance {
  IsisElementRecord record{};
  PipeMessageProc proc = nullptr;
  DriverInstance *driver = nullptr;
  bool tagsQueried = false;
  int32_t pins = 0;
  std::atomic<bool> condemned{false};
};

void AddDriver(DriverInstance *driver);
void AddElement(ElementInstance *element);
// The live pipe of that handle, pinned; null when there is none.
DriverInstance *PinDriver(const void *handle);
ElementInstance *PinElement(const void *handle);
// The driver a live element is attached to, pinned; null when detached.
DriverInstance *PinDriverOf(const void *elementHandle);
// The element attached to driver, pinned; null when none.
ElementInstance *PinAttachedElement(DriverInstance *driver);
// Drop a pin: true when the pipe is condemned and that was its last pin, so
// the caller must destroy it.
bool UnpinDriver(DriverInstance *driver);
bool UnpinElement(ElementInstance *element);
// Takes a pinned pipe out of the live set and detaches it: false when it was
// already condemned.
bool CondemnDriver(DriverInstance *driver);
bool CondemnElement(ElementInstance *element);
bool IsCondemned(const DriverInstance *driver);
bool IsCondemned(const ElementInstance *element);
// Puts the live element of elementHandle behind driver (null detaches),
// taking it from any other one. False, changing nothing, when either is gone.
bool Attach(DriverInstance *driver, const void *elementHandle);
// True once after each attach: the element's tags are to be asked for.
bool TakeTagQuery(ElementInstance *element);
// Marks driver as running a zone: false when it already is.
bool EnterZone(DriverInstance *driver);
void LeaveZone(DriverInstance *driver);

} // namespace isis_toolkit

#endif
