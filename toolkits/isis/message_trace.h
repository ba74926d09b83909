// The message trace (IsisTraceRead): every entry-point call and every
// message through every pipe, in order, shared by all threads. Off until a
// program turns it on: a switched-off trace costs one test of an atomic flag
// per call and message, and builds and locks nothing.
#ifndef ISISACQ_TOOLKITS_ISIS_MESSAGE_TRACE_H
#define ISISACQ_TOOLKITS_ISIS_MESSAGE_TRACE_H

#include <atomic>
#include <cstdint>
#include <string_view>

#include "isis_test_control.h"

namespace isis_toolkit {

// Small number of the calling thread, from 1 in the order threads first ask.
uint32_t ThreadNumber();
// Whether the trace records (IsisTraceEnable).
extern std::atomic<bool> traceOn;

// Records an event when it begins, so that nested calls keep their order;
// Done fills in the result. With the trace off it does nothing but test
// traceOn: no entry is built and no lock taken.
class TraceScope {
public:
  TraceScope(int32_t kind, std::string_view target, uint32_t message, IsisParam wparam,
             IsisParam lparam) {
    if (traceOn.load(std::memory_order_relaxed)) {
      Record(kind, target, message, wparam, lparam);
    }
  }
  int32_t Done(int32_t result) { return index_ < 0 ? result : Finish(result); }

private:
  void Record(int32_t kind, std::string_view target, uint32_t message, IsisParam wparam,
              IsisParam lparam);
  int32_t Finish(int32_t result);
  int64_t index_ = -1;
  uint64_t generation_ = 0;
};

int32_t TraceCount();
bool TraceRead(int32_t index, IsisTraceEntry *entry);
void TraceClear();
void TraceEnable(bool on);

} // namespace isis_toolkit

#endif
