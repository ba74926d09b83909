// Shared pieces of the fuzz targets that drive the library and our ISIS
// toolkit: a scratch folder per process (in memory where possible), open
// descriptor counting, the check that a result code is one isisacq.h
// documents, and what every input must leave as it found it. A broken
// invariant aborts, so that libFuzzer reports the input.
#ifndef ISISACQ_FUZZ_FUZZ_SUPPORT_H
#define ISISACQ_FUZZ_FUZZ_SUPPORT_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "imaging_test_control.h"
#include "isisacq.h"

namespace fuzz_support {

// Where scratch folders go: the shared-memory file system where there is
// one, else the temporary folder. Inputs write, rename and remove files
// each time they run; on a disk file system a rename over an existing file
// flushes it, which made that most of an input's time.
inline std::filesystem::path ScratchParent() {
  std::error_code error;
  const std::filesystem::path memory = "/dev/shm";
  if (std::filesystem::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0) {
    return memory;
  }
  return std::filesystem::temp_directory_path(error);
}

// A folder of its own under ScratchParent, made empty, and removed when the
// process exits normally (a crash leaves it for a look).
inline std::string ScratchFolder(const char *target) {
  static std::string scratch;
  std::error_code error;
  scratch = (ScratchParent() / (std::string("isisacq-") + target + "-" + std::to_string(getpid())))
                .string();
  std::filesystem::remove_all(scratch, error);
  std::filesystem::create_directories(scratch, error);
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  return scratch;
}

// Removes everything inside folder, keeping the folder itself.
inline void EmptyFolder(const std::string &folder) {
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

inline bool WriteFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  bool ok = fwrite(data, 1, size, file) == size;
  return fclose(file) == 0 && ok;
}

// Open descriptors of the process, from /proc/self/fd (the listing's own
// descriptor left out).
inline int OpenDescriptors() {
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count - 1;
}

[[noreturn]] inline void Fail(const char *what, long long detail) {
  fprintf(stderr, "fuzz invariant broken: %s (%lld)\n", what, detail);
  abort();
}

// RC_ codes of isisacq.h and the imaging toolkit's codes -2001..-2099.
inline bool DocumentedResult(int32_t result) {
  switch (result) {
#define FUZZ_RESULT_CASE(name, value, text) case value:
    ISISACQ_RESULT_CODES(FUZZ_RESULT_CASE)
#undef FUZZ_RESULT_CASE
    return true;
  default:
    return result <= -2001 && result >= -2099;
  }
}

inline int32_t Check(int32_t result, const char *call) {
  if (!DocumentedResult(result)) {
    fprintf(stderr, "%s returned an undocumented code\n", call);
    Fail("result code", result);
  }
  return result;
}

// What an input may not leave behind, taken before it runs.
struct Leftovers {
  int64_t memory = KernelMemOutstanding();
  int descriptors = OpenDescriptors();
};

// Aborts when the input left a driver loaded, imaging storage or open
// descriptors.
inline void CheckNothingLeft(const Leftovers &before) {
  int32_t value = 0;
  if (D_ISISGetTagLong(256, &value) != RC_DRIVER_NOT_LOADED) {
    Fail("a driver stays loaded", 0);
  }
  if (KernelMemOutstanding() != before.memory) {
    Fail("imaging storage left behind", KernelMemOutstanding() - before.memory);
  }
  if (OpenDescriptors() != before.descriptors) {
    Fail("descriptors left open", OpenDescriptors() - before.descriptors);
  }
}

// Stops a batch from its page callback with result (below 1): the page the
// callback was given is then the caller's, freed here.
inline int32_t StopWithPage(ToolkitBitmap *bitmap, int32_t result) {
  KernelFreeBitmap(bitmap);
  return result;
}

// A page callback whose 0 stops a batch after its first page.
inline int32_t ISISACQ_CALL StopAfterFirstPage(ToolkitBitmap *bitmap, int32_t, const char *,
                                               intptr_t) {
  return StopWithPage(bitmap, 0);
}

// Scans one page of the loaded scanner without files: the callback's 0 is
// the batch's result, anything else must be a documented code.
inline int32_t ScanOnePage() {
  int32_t pages = 0;
  const int32_t result = D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO,
                                            0, &pages, StopAfterFirstPage, 0);
  return result == 0 ? result : Check(result, "D_ISISAcquireMulti");
}

// Unloads the loaded scanner, which must go.
inline void Unload() {
  if (Check(D_ISISUnloadDriver(), "D_ISISUnloadDriver") != RC_SUCCESS) {
    Fail("the loaded driver does not unload", 0);
  }
}

} // namespace fuzz_support

#endif
