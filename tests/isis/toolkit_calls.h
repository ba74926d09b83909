// The toolkit's entry points as tests call them, plus a recording pipe
// element and a scriptable in-process driver for the toolkit's tests.
#ifndef ISISACQ_TESTS_ISIS_TOOLKIT_CALLS_H
#define ISISACQ_TESTS_ISIS_TOOLKIT_CALLS_H

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "isis_test_control.h"
#include "toolkit_entry_points.h"

namespace isis_test {

// A pipe element that records what it receives. It declares tag 256 on
// MSG_QUERY_TAGS, reads 256 and 257 from its driver at page start, keeps the
// page's bytes, and fails the message failMessage (low 16 bits) with
// failStatus. during, when set, is called with each message (low 16 bits)
// before it is handled. The element of the calling thread is Current().
struct RecordingElement {
  std::vector<uint32_t> messages;
  std::vector<uint8_t> bytes;
  std::vector<std::thread::id> threads;
  IsisParam initValue = 0;
  int32_t width = -1, height = -1;
  uint32_t failMessage = 0;
  int32_t failStatus = 0;
  std::function<void(uint32_t message)> during;
  static RecordingElement &Current();
};
int32_t ISIS_CALL RecordingElementProc(PipeHandle pipe, uint32_t message, IsisParam wparam,
                                       IsisParam lparam);

// An in-process driver: answers its lifecycle messages with the statuses
// below, delivers page in blocks of blockSize, and answers tags 256 and 257
// with width and height. Every message it receives is kept in messages;
// during, when set, is called with each one before it is answered.
struct ScriptDriver {
  int32_t openStatus = 0;
  int32_t initStatus = 0;
  int32_t beginStatus = 0;
  int32_t blockSize = 100;
  int32_t readFailAfter = -1; // the read after this many bytes answers readStatus
  int32_t readStatus = 0;
  int32_t width = 10, height = 3;
  std::vector<uint8_t> page;
  size_t delivered = 0;
  std::vector<uint32_t> messages;
  std::function<void(uint32_t message)> during;
};
int32_t ISIS_CALL ScriptDriverProc(void *driverData, uint32_t message, IsisParam wparam,
                                   IsisParam lparam);

// One traced event in comparable form.
struct Traced {
  int32_t kind;
  std::string target;
  uint32_t message;
  int32_t result;
  bool operator==(const Traced &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Traced &traced);
// The trace since the last IsisTraceClear, of the given thread (0: all).
std::vector<Traced> ReadTrace(uint32_t thread = 0);
std::vector<IsisTraceEntry> ReadEntries();

} // namespace isis_test

#endif
