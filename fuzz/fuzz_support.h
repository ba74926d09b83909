// Shared pieces of the fuzz targets that drive the library and our ISIS
// toolkit: a scratch folder per process, open descriptor counting, and the
// check that a result code is one isisacq.h documents. A broken invariant
// aborts, so that libFuzzer reports the input.
#ifndef ISISACQ_FUZZ_FUZZ_SUPPORT_H
#define ISISACQ_FUZZ_FUZZ_SUPPORT_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "isisacq.h"

namespace fuzz_support {

// A folder of its own under the temporary folder, made empty, and removed
// when the process exits normally (a crash leaves it for a look).
inline std::string ScratchFolder(const char *target) {
  static std::string scratch;
  std::error_code error;
  scratch = (std::filesystem::temp_directory_path(error) /
             (std::string("isisacq-") + target + "-" + std::to_string(getpid())))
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

} // namespace fuzz_support

#endif
