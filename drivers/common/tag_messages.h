// The tag messages every driver of our toolkit answers alike: a tag's value
// and its default, read plainly or as a rational (n / 1), set plainly or as
// a rational that must be a whole number, and reset. A driver says what its
// tags hold; this decodes the messages once for all drivers.
#ifndef ISISACQ_DRIVERS_COMMON_TAG_MESSAGES_H
#define ISISACQ_DRIVERS_COMMON_TAG_MESSAGES_H

#include <cstdint>
#include <optional>

#include "isis_toolkit.h"

namespace driver_common {

// Answers message (its low 16 bits) when it is one of the tag messages,
// else nothing. The tag is wparam's low 16 bits; reads and rational sets
// take lparam as a pointer to one or two int32_t. Driver provides
//   std::optional<int32_t> TagValue(uint16_t tag)    nothing: not a tag of it
//   std::optional<int32_t> TagDefault(uint16_t tag)  nothing: no default
//   int32_t SetTagValue(uint16_t tag, int32_t value) its status
//   int32_t ResetTag(uint16_t tag)                   its status
// and refused is its status for a message it refuses.
template <class Driver>
std::optional<int32_t> AnswerTagMessage(Driver &driver, uint32_t message, IsisParam wparam,
                                        IsisParam lparam, int32_t refused) {
  const uint32_t number = message & 0xFFFFu;
  const uint16_t tag = static_cast<uint16_t>(wparam & 0xFFFFu);
  auto *out = reinterpret_cast<int32_t *>(lparam);
  switch (number) {
  case MSG_GET_TAG:
  case MSG_GET_TAG_RATIONAL:
  case MSG_GET_TAG_DEFAULT:
  case MSG_GET_TAG_DEFAULT_RATIONAL: {
    if (out == nullptr) {
      return refused;
    }
    const bool isDefault = number == MSG_GET_TAG_DEFAULT || number == MSG_GET_TAG_DEFAULT_RATIONAL;
    const std::optional<int32_t> value = isDefault ? driver.TagDefault(tag) : driver.TagValue(tag);
    if (!value) {
      return refused;
    }
    out[0] = *value;
    if (number == MSG_GET_TAG_RATIONAL || number == MSG_GET_TAG_DEFAULT_RATIONAL) {
      out[1] = 1;
    }
    return 0;
  }
  case MSG_SET_TAG:
    return driver.SetTagValue(tag, static_cast<int32_t>(static_cast<uint32_t>(lparam)));
  case MSG_SET_TAG_RATIONAL:
    if (out == nullptr || out[1] < 1 || out[0] % out[1] != 0) {
      return refused;
    }
    return driver.SetTagValue(tag, out[0] / out[1]);
  case MSG_SET_TAG_DEFAULT:
    return driver.ResetTag(tag);
  default:
    return std::nullopt;
  }
}

} // namespace driver_common

#endif
