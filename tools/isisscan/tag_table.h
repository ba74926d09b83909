// The scanner tags isisscan knows: number, readable name, and which accessor
// pair of the library reads and writes it.
#ifndef ISISSCAN_TAG_TABLE_H
#define ISISSCAN_TAG_TABLE_H

#include <cstdint>
#include <string>

namespace isisscan {

enum class TagAccessor { Long, Short };

struct TagInfo {
  uint32_t number;
  const char *name; // TIFF name, or null for tags known by number only
  TagAccessor accessor;
  bool readable; // the accessor's getter returns the current value
};

extern const TagInfo kTags[];
extern const int kTagCount;

// The entry for a tag number, or null.
const TagInfo *FindTag(uint32_t number);

// Resolves "282", "0x11a" or a name such as "XResolution" (any case) to a tag
// number; false when it is neither a known name nor a number from 1 to 65535.
bool ParseTagName(const std::string &text, uint32_t &number);

// The accessor that fits a tag: the table's, or Short (which checks the
// driver's choices) for tags the table does not know.
TagAccessor AccessorFor(uint32_t number);

} // namespace isisscan

#endif
