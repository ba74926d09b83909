// Tags in one table: --show walks it, --set looks names and accessors up in it.
#include "tag_table.h"

#include <cctype>

#include "options.h"

namespace isisscan {

// The Long getter reads the geometry, resolution and feeder tags; the Short
// getter the image-format tags and the other ISIS tags. 284 can be set but
// neither getter returns it.
const TagInfo kTags[] = {
    {256, "ImageWidth", TagAccessor::Long, true},
    {257, "ImageLength", TagAccessor::Long, true},
    {258, "BitsPerSample", TagAccessor::Short, true},
    {259, "Compression", TagAccessor::Short, true},
    {262, "PhotometricInterpretation", TagAccessor::Short, true},
    {275, nullptr, TagAccessor::Short, true},
    {277, "SamplesPerPixel", TagAccessor::Short, true},
    {282, "XResolution", TagAccessor::Long, true},
    {283, "YResolution", TagAccessor::Long, true},
    {284, "PlanarConfiguration", TagAccessor::Short, false},
    {286, "XPosition", TagAccessor::Long, true},
    {287, "YPosition", TagAccessor::Long, true},
    {1281, nullptr, TagAccessor::Short, true},
    {1282, nullptr, TagAccessor::Short, true},
    {1283, nullptr, TagAccessor::Long, true},
    {1284, nullptr, TagAccessor::Short, true},
    {1293, nullptr, TagAccessor::Short, true},
    {1295, nullptr, TagAccessor::Short, true},
    {1300, nullptr, TagAccessor::Short, true},
    {1404, nullptr, TagAccessor::Short, true},
};
const int kTagCount = static_cast<int>(sizeof(kTags) / sizeof(kTags[0]));

const TagInfo *FindTag(uint32_t number) {
  for (const TagInfo &info : kTags) {
    if (info.number == number) {
      return &info;
    }
  }
  return nullptr;
}

namespace {

bool EqualNoCase(const std::string &a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return i == a.size() && b[i] == '\0';
}

} // namespace

bool ParseTagName(const std::string &text, uint32_t &number) {
  for (const TagInfo &info : kTags) {
    if (info.name != nullptr && EqualNoCase(text, info.name)) {
      number = info.number;
      return true;
    }
  }
  int64_t value = 0;
  if (!ParseInteger(text, 1, 65535, value)) {
    return false;
  }
  number = static_cast<uint32_t>(value);
  return true;
}

TagAccessor AccessorFor(uint32_t number) {
  const TagInfo *info = FindTag(number);
  return info != nullptr ? info->accessor : TagAccessor::Short;
}

} // namespace isisscan
