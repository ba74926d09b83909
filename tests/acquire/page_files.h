// What a batch left on disk, and a page callback that records the pages it
// is handed together with the one file's bytes at that moment: a page that
// fails later must leave that file exactly as it was.
#ifndef ISISACQ_TESTS_ACQUIRE_PAGE_FILES_H
#define ISISACQ_TESTS_ACQUIRE_PAGE_FILES_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "page_recorder.h"

namespace acquire_test {

// The regular files under path, at any depth.
inline size_t FilesIn(const std::string &path) {
  size_t count = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(path)) {
    count += entry.is_regular_file() ? 1 : 0;
  }
  return count;
}

// Every byte of the file; empty when it cannot be read.
inline std::vector<uint8_t> FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct PageWatch {
  PageRecorder recorder;
  std::string oneFile; // read at every callback when not empty
  std::vector<std::vector<uint8_t>> oneFileBytes;
};

inline int32_t ISISACQ_CALL WatchPage(ToolkitBitmap *bitmap, int32_t pageNumber,
                                      const char *fileName, intptr_t userData) {
  auto *watch = reinterpret_cast<PageWatch *>(userData);
  if (!watch->oneFile.empty()) {
    watch->oneFileBytes.push_back(FileBytes(watch->oneFile));
  }
  return RecordPage(bitmap, pageNumber, fileName, reinterpret_cast<intptr_t>(&watch->recorder));
}

} // namespace acquire_test

#endif
