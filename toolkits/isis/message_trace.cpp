// The message trace, under one mutex of its own.
#include "message_trace.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace isis_toolkit {
namespace {

struct Trace {
  std::mutex mutex;
  std::vector<IsisTraceEntry> trace;
  uint64_t traceGeneration = 1; // counts the clears: a scope begun before one is dropped
};

Trace &Shared() {
  static Trace *trace = new Trace; // never destroyed: drivers may outlive statics
  return *trace;
}

} // namespace

uint32_t ThreadNumber() {
  static std::atomic<uint32_t> next{1};
  // Initialised once per thread: the first thread to ask gets 1, the next 2, and each keeps its
  // number.
  thread_local uint32_t number = next.fetch_add(1);
  return number;
}

std::atomic<bool> traceOn{false};

void TraceScope::Record(int32_t kind, std::string_view target, uint32_t message, IsisParam wparam,
                        IsisParam lparam) {
  IsisTraceEntry entry{};
  entry.kind = kind;
  entry.thread = ThreadNumber();
  // Leaves room for the NUL: a 70-byte name is cut to its first 63 bytes.
  const size_t length = std::min(target.size(), sizeof(entry.target) - 1);
  if (length > 0) { // an empty view may hold no storage at all
    std::memcpy(entry.target, target.data(), length);
  }
  entry.target[length] = '\0';
  entry.message = message;
  entry.wparam = wparam;
  entry.lparam = lparam;
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Trace &state = Shared();
  // The flag is tested again under the lock, as the trace may have been switched off since the
  // constructor looked. Returning here leaves index_ at -1, so Done skips Finish.
  if (!traceOn.load() || state.trace.size() >= ISIS_TRACE_LIMIT) {
    return;
  }
  // A position, not a pointer, because the vector may move its entries as it grows.
  index_ = static_cast<int64_t>(state.trace.size());
  generation_ = state.traceGeneration;
  state.trace.push_back(entry);
}

// If a scope recorded entry 5, the trace was cleared and a new event took index 5, the generations
// differ and the new entry keeps its own result. The result is returned unchanged either way.
int32_t TraceScope::Finish(int32_t result) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Trace &state = Shared();
  if (index_ >= 0 && generation_ == state.traceGeneration &&
      static_cast<size_t>(index_) < state.trace.size()) {
    state.trace[static_cast<size_t>(index_)].result = result;
  }
  return result;
}

int32_t TraceCount() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  return static_cast<int32_t>(Shared().trace.size());
}

bool TraceRead(int32_t index, IsisTraceEntry *entry) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  const auto &trace = Shared().trace;
  if (entry == nullptr || index < 0 || static_cast<size_t>(index) >= trace.size()) {
    return false;
  }
  *entry = trace[static_cast<size_t>(index)];
  return true;
}

// The generation rises under the same lock as the clear, so Finish cannot see one without the
// other.
void TraceClear() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().trace.clear();
  ++Shared().traceGeneration;
}

// Switching off keeps the entries already recorded, and scopes still open can fill in their
// results.
void TraceEnable(bool on) { traceOn.store(on); }

} // namespace isis_toolkit
