/*
 * Turns a user's output pattern or file name into the names of the files a scan writes. A pattern
 * is completed with an extension, its '%' fields are checked, and the page number then goes into
 * the field or before the last '.'. PageFileName repeats the field check itself, so it can be
 * called on an unchecked pattern. Nothing is kept between calls and no file is touched.
 */
#include "output_names.h"

#include <cstdio>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace isisscan {

namespace {

// Where the file part of a name begins: after the last '/' or '\'. Both
// count on every system, as they do for a pattern typed for Windows.
size_t FilePartStart(const std::string &name) {
  size_t separator = name.find_last_of("/\\");
  return separator == std::string::npos ? 0 : separator + 1;
}

// Where the file part begins for the system: a '\' is an ordinary character
// of a POSIX file name.
size_t SystemFilePartStart(const std::string &name) {
#if defined(_WIN32)
  return FilePartStart(name);
#else
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
#endif
}

} // namespace

std::string BatchPattern(const std::string &pattern, const char *extension) {
  if (pattern.find('.', FilePartStart(pattern)) != std::string::npos) {
    return pattern;
  }
  return pattern + extension;
}

std::string CheckNumberField(const std::string &pattern, bool &hasField) {
  hasField = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      continue;
    }
    size_t k = i + 1;
    if (k < pattern.size() && pattern[k] == '%') {
      i = k; // a '%' of the name
      continue;
    }
    // At most three digits are taken: "%003d" passes, while "%0001d" stops at its fourth digit,
    // which is no 'd', and is refused.
    while (k < pattern.size() && pattern[k] >= '0' && pattern[k] <= '9' && k - i <= 3) {
      ++k;
    }
    if (k >= pattern.size() || pattern[k] != 'd') {
      return "'" + pattern + "' holds a '%' that is not %d, %0Nd or %%";
    }
    if (hasField) {
      return "'" + pattern + "' holds more than one page number (%d)";
    }
    hasField = true;
    i = k;
  }
  return "";
}

std::string PageFileName(const std::string &pattern, int32_t pageNumber) {
  bool hasField = false;
  // The check ensures that a character follows each '%' and that a 'd' ends the field, which the
  // loop relies on.
  if (CheckNumberField(pattern, hasField).empty() && hasField) {
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] != '%') {
        name += pattern[i];
      } else if (pattern[i + 1] == '%') {
        name += '%';
        ++i;
      } else {
        const size_t end = pattern.find('d', i);
        char number[32];
        // For "scan%03d.png" i is 4 and end is 7, so the format is "%" + "03d" and page 7 gives
        // "007".
        std::snprintf(number, sizeof(number), ("%" + pattern.substr(i + 1, end - i)).c_str(),
                      static_cast<int>(pageNumber));
        name += number;
        i = end;
      }
    }
    return name;
  }
  size_t dot = pattern.rfind('.');
  if (dot == std::string::npos) {
    dot = pattern.size();
  }
  char number[16];
  std::snprintf(number, sizeof(number), "%04d", static_cast<int>(pageNumber));
  return pattern.substr(0, dot) + number + pattern.substr(dot);
}

std::string FolderOf(const std::string &file) {
  size_t start = SystemFilePartStart(file);
  // "./" rather than "" lets a caller append a name or show the folder as it is.
  return start == 0 ? std::string("./") : file.substr(0, start);
}

std::string FilePart(const std::string &file) { return file.substr(SystemFilePartStart(file)); }

std::string HiddenName(const std::string &folder, const std::string &stem) {
#if defined(_WIN32)
  int process = _getpid();
#else
  int process = static_cast<int>(getpid());
#endif
  // The same folder and stem give the same name again within one process.
  return folder + "." + stem + "." + std::to_string(process);
}

} // namespace isisscan
