// A fuzz input read as a stream of small numbers, for the targets that
// decode one into a sequence of calls.
#ifndef ISISACQ_FUZZ_FUZZ_INPUT_H
#define ISISACQ_FUZZ_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>

// Reads the input front to back; past its end every read gives 0.
struct Input {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool Done() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Short() { return uint16_t(Byte() | Byte() << 8); }
  int32_t Long() { return int32_t(uint32_t(Short()) | uint32_t(Short()) << 16); }
  template <typename T, size_t N> T Pick(const T (&table)[N]) { return table[Byte() % N]; }
};

#endif
