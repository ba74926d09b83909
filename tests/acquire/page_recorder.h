// A page callback that records what D_ISISAcquireMulti hands it.
#ifndef ISISACQ_TESTS_ACQUIRE_PAGE_RECORDER_H
#define ISISACQ_TESTS_ACQUIRE_PAGE_RECORDER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "imaging_access.h"
#include "imaging_test_control.h"
#include "isisacq.h"
#include "page_driver.h"

namespace acquire_test {

struct PageRecorder {
  const std::vector<TestPage> *pages = nullptr; // page n is (*pages)[n - 1]
  std::map<int32_t, int32_t> answers;           // page number -> answer; 1 otherwise
  std::vector<int32_t> numbers;
  std::vector<std::string> names;
  std::vector<std::string> bitmaps; // CompareBitmap per page; "no storage" for none
  std::vector<int64_t> outstanding; // imaging storage held during the callback
  // The page of a callback that stopped the batch, copied as a caller may:
  // its storage is the caller's from then on.
  ToolkitBitmap kept{};

  // Frees the kept page; true when it held storage.
  bool ReleaseKept() {
    const bool held = KernelBitmapHasStorage(&kept) == 1;
    if (held) {
      KernelFreeBitmap(&kept);
    }
    kept = ToolkitBitmap{};
    return held;
  }
};

inline int32_t ISISACQ_CALL RecordPage(ToolkitBitmap *bitmap, int32_t pageNumber,
                                       const char *fileName, intptr_t userData) {
  auto *recorder = reinterpret_cast<PageRecorder *>(userData);
  recorder->numbers.push_back(pageNumber);
  recorder->names.push_back(fileName != nullptr ? fileName : "(null)");
  if (KernelBitmapHasStorage(bitmap) != 1) {
    recorder->bitmaps.push_back("no storage");
  } else if (recorder->pages != nullptr && pageNumber >= 1 &&
             size_t(pageNumber) <= recorder->pages->size()) {
    recorder->bitmaps.push_back(CompareBitmap(*bitmap, (*recorder->pages)[pageNumber - 1]));
  } else {
    recorder->bitmaps.push_back("unexpected page");
  }
  recorder->outstanding.push_back(KernelMemOutstandingOnThread());
  auto answer = recorder->answers.find(pageNumber);
  const int32_t result = answer != recorder->answers.end() ? answer->second : 1;
  if (result < 1) {
    recorder->kept = *bitmap;
  }
  return result;
}

} // namespace acquire_test

#endif
