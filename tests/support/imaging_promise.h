// Tests that need more of the imaging toolkit than the contract gives skip,
// with the reason, where it does not give it: a fault injected into an
// operation whose result only the promise to report every result makes
// meaningful, or a raw page given up that only FileRawAbort takes back.
#ifndef ISISACQ_TESTS_SUPPORT_IMAGING_PROMISE_H
#define ISISACQ_TESTS_SUPPORT_IMAGING_PROMISE_H

#include <gtest/gtest.h>

#include "imaging_module.h"
#include "imaging_toolkit.h"

// Skips a test of operation failing where the library cannot see it fail.
#define SKIP_UNLESS_FAILURE_SEEN(operation)                                                        \
  do {                                                                                             \
    if (!test_support::ImagingFailureSeen(operation)) {                                            \
      GTEST_SKIP() << "the imaging toolkit does not promise " << (operation) << "'s result";       \
    }                                                                                              \
  } while (0)

// Skips a test that needs a raw page given up to be taken back out of its
// file (FileRawAbort): without it the page is left unfinished.
#define SKIP_UNLESS_RAW_PAGES_ROLL_BACK()                                                          \
  do {                                                                                             \
    if (test_support::ImagingModuleProc(IMAGING_FILE_RAW_ABORT_NAME,                               \
                                        IMAGING_FILE_RAW_ABORT_DECORATED) == nullptr) {            \
      GTEST_SKIP() << "the imaging toolkit has no FileRawAbort: a raw page given up stays "        \
                      "unfinished in its file";                                                    \
    }                                                                                              \
  } while (0)

#endif
