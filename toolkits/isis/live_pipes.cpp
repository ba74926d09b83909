// The table of live pipes, under one mutex of its own.
#include "live_pipes.h"

#include <mutex>
#include <set>

namespace isis_toolkit {
namespace {

// Handles are kept as bare addresses, so one that a caller passes in is compared before anything
// is read through it. Two sets keep a driver's handle from being taken for an element's.
struct Table {
  std::mutex mutex;
  std::set<const void *> drivers;
  std::set<const void *> elements;
};

Table &Shared() {
  static Table *table = new Table; // never destroyed: drivers may outlive statics
  return *table;
}

} // namespace

void AddDriver(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().drivers.insert(driver);
}

void AddElement(ElementInstance *element) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().elements.insert(element);
}

// Lookup and count share one lock: were they apart, another thread could condemn and free the
// driver between them.
DriverInstance *PinDriver(const void *handle) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (handle == nullptr || Shared().drivers.count(handle) == 0) {
    return nullptr;
  }
  auto *driver = static_cast<DriverInstance *>(const_cast<void *>(handle));
  ++driver->pins;
  return driver;
}

ElementInstance *PinElement(const void *handle) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (handle == nullptr || Shared().elements.count(handle) == 0) {
    return nullptr;
  }
  auto *element = static_cast<ElementInstance *>(const_cast<void *>(handle));
  ++element->pins;
  return element;
}

// Follows the element's link and pins the driver under one lock, so Attach or CondemnDriver cannot
// cut the link halfway. The element itself gets no pin.
DriverInstance *PinDriverOf(const void *elementHandle) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (elementHandle == nullptr || Shared().elements.count(elementHandle) == 0) {
    return nullptr;
  }
  // A condemned driver is detached, so an attached one is live.
  DriverInstance *driver = static_cast<const ElementInstance *>(elementHandle)->driver;
  if (driver != nullptr) {
    ++driver->pins;
  }
  return driver;
}

// Reads through driver without looking it up, so the caller must already hold a pin on it.
ElementInstance *PinAttachedElement(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  ElementInstance *element = driver->element;
  if (element != nullptr) {
    ++element->pins;
  }
  return element;
}

bool UnpinDriver(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  // With two pins on a condemned driver, the first call leaves 1 and answers false, the second
  // leaves 0 and answers true. A condemned driver can no longer be found, so the count only falls
  // and one caller alone destroys it.
  return --driver->pins == 0 && driver->condemned;
}

bool UnpinElement(ElementInstance *element) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  return --element->pins == 0 && element->condemned;
}

// Frees nothing: the caller's own pin keeps the count above 0, and the UnpinDriver that drops the
// last one reports the condemned state. Of two threads unloading the same driver, the second gets
// false.
bool CondemnDriver(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (driver->condemned.load()) {
    return false;
  }
  driver->condemned.store(true);
  // Both ends of the link go together, or the element would keep a pointer to a freed driver. The
  // element stays live and can be attached again.
  if (driver->element != nullptr) {
    driver->element->driver = nullptr;
    driver->element = nullptr;
  }
  Shared().drivers.erase(driver);
  return true;
}

bool CondemnElement(ElementInstance *element) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (element->condemned.load()) {
    return false;
  }
  element->condemned.store(true);
  if (element->driver != nullptr) {
    element->driver->element = nullptr;
    element->driver = nullptr;
  }
  Shared().elements.erase(element);
  return true;
}

// Asked at every step of a zone: no lock. A pipe is condemned once and for
// good, and its pinned instance stays valid while it is asked.
bool IsCondemned(const DriverInstance *driver) { return driver->condemned.load(); }

bool IsCondemned(const ElementInstance *element) { return element->condemned.load(); }

bool Attach(DriverInstance *driver, const void *elementHandle) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (driver->condemned ||
      (elementHandle != nullptr && Shared().elements.count(elementHandle) == 0)) {
    return false;
  }
  // Attaching the same element again also passes here: it is unlinked, then linked anew below with
  // its tag query due again.
  if (driver->element != nullptr) {
    driver->element->driver = nullptr;
    driver->element = nullptr;
  }
  if (elementHandle != nullptr) {
    auto *element = static_cast<ElementInstance *>(const_cast<void *>(elementHandle));
    // Without this, two drivers would point at one element, and condemning it would clear only one
    // of them.
    if (element->driver != nullptr) {
      element->driver->element = nullptr;
    }
    element->driver = driver;
    element->tagsQueried = false;
    driver->element = element;
  }
  return true;
}

bool TakeTagQuery(ElementInstance *element) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  const bool ask = !element->tagsQueried;
  element->tagsQueried = true;
  return ask;
}

// Refuses instead of waiting, since a zone started from the driver's own read would wait for
// itself. Only a caller that got true may call LeaveZone.
bool EnterZone(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  if (driver->inZone) {
    return false;
  }
  driver->inZone = true;
  return true;
}

void LeaveZone(DriverInstance *driver) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  driver->inZone = false;
}

} // namespace isis_toolkit
