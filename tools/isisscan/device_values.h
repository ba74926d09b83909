// A value for a device's own option brought within what the option accepts,
// as a SANE backend constrains the value scanimage sets: a number past a
// range is the range's end, one off the range's steps the nearest step,
// one off a word list the nearest word, and a word the one choice it is a
// prefix of (in any case). What has no nearby value is left as given, for
// the driver to refuse with what the option accepts.
#ifndef ISISSCAN_DEVICE_VALUES_H
#define ISISSCAN_DEVICE_VALUES_H

#include <string>

namespace isisscan {

struct DeviceValue {
  std::string text;    // what to set
  std::string warning; // why a number was changed ("ppl-loss goes up to 128"), or ""
};

// type and accepts are the option's fields as the driver describes it
// (MSG_GET_TAG_TEXT): "int", "fixed", "bool", "string"; "0..128 step 1",
// "1|8|16", "Gray|Color", "" for any.
DeviceValue ConstrainDeviceValue(const std::string &name, const std::string &type,
                                 const std::string &accepts, const std::string &given);

} // namespace isisscan

#endif
