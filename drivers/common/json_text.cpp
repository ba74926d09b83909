#include "json_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "file_system.h"

namespace driver_common {

namespace {

constexpr size_t kExcerptLength = 40;
constexpr size_t kSyntaxErrorLength = 200;

std::string Cut(std::string text, size_t length) {
  if (text.size() > length) {
    text.resize(length);
    text += "...";
  }
  return text;
}

// The offset of the first bracket that opens level kMaxJsonDepth + 1, or -1.
// Brackets inside strings do not count.
int64_t TooDeepAt(const std::string &text) {
  int32_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) {
        return static_cast<int64_t>(i);
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return -1;
}

} // namespace

bool ParseJson(const std::string &text, nlohmann::json *out, std::string *error) {
  if (const int64_t at = TooDeepAt(text); at >= 0) {
    *error = "lists and objects nested deeper than " + std::to_string(kMaxJsonDepth) +
             " levels (at byte " + std::to_string(at + 1) + ")";
    return false;
  }
  try {
    *out = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception &failure) {
    // The parser's text ends with the token it read, which can be long.
    *error = "syntax error: " + Cut(failure.what(), kSyntaxErrorLength);
    return false;
  }
  return true;
}

namespace {

// Opens path for reading when it is a regular file. Anything else (a FIFO,
// a device, a folder) is refused without blocking: a FIFO left where a
// settings file or profile belongs would otherwise stop the open until some
// process wrote to it.
FILE *OpenRegularFile(const std::string &path, std::string *error) {
#if defined(_WIN32)
  std::error_code kindError;
  if (std::filesystem::exists(path, kindError) &&
      !std::filesystem::is_regular_file(path, kindError)) {
    *error = "it is not a regular file";
    return nullptr;
  }
  FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = std::strerror(errno);
  }
  return file;
#else
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    *error = "it is not a regular file";
    return nullptr;
  }
  FILE *file = fdopen(fd, "rb");
  if (file == nullptr) {
    *error = std::strerror(errno);
    close(fd);
  }
  return file;
#endif
}

} // namespace

bool ReadSmallFile(const std::string &path, int64_t limit, std::string *text, std::string *error) {
  const std::string allowed = " the " + std::to_string(limit) + " bytes allowed";
  std::error_code sizeError;
  const uintmax_t size = std::filesystem::file_size(path, sizeError);
  if (!sizeError && size > static_cast<uintmax_t>(limit)) {
    *error = "it is " + std::to_string(size) + " bytes, more than" + allowed;
    return false;
  }
  FILE *file = OpenRegularFile(path, error);
  if (file == nullptr) {
    return false;
  }
  // At most one block past the limit is read, so that a file that grew
  // since its size was taken is not held whole either.
  text->clear();
  char block[65536];
  bool tooLarge = false;
  while (!tooLarge) {
    const size_t got = std::fread(block, 1, sizeof(block), file);
    if (got == 0) {
      break;
    }
    tooLarge = static_cast<int64_t>(text->size() + got) > limit;
    if (!tooLarge) {
      text->append(block, got);
    }
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (tooLarge || failed) {
    text->clear();
    *error = tooLarge ? "it grew past" + allowed + " as it was read" : "reading it failed";
    return false;
  }
  return true;
}

std::string Excerpt(const nlohmann::json &value) {
  if (value.is_array()) {
    return "a list of " + std::to_string(value.size()) + " entries";
  }
  if (value.is_object()) {
    return "an object of " + std::to_string(value.size()) + " keys";
  }
  if (value.is_string()) {
    return Quote(value.get<std::string>());
  }
  return Cut(value.dump(), kExcerptLength);
}

std::string Quote(const std::string &text) {
  // Through the serializer, so that control characters and bytes that are
  // not UTF-8 come out escaped or replaced, never raw.
  std::string shown = Cut(text, kExcerptLength);
  return nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace driver_common
