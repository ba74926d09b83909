// MapDriverStatus and the text of every result code.
#include "result_codes.h"

#include "imaging_toolkit.h"
#include "isis_toolkit.h"
#include "isisacq.h"

// Two stateless lookups: a driver or toolkit status becomes a result code through range tests and
// a switch, and a result code becomes its name or text through a search of one constant table.
// Success has no case of its own in the mapping, so callers sort it out first.
int32_t MapDriverStatus(int32_t status) {
  if (status == DRV_BAD_DEPTH) {
    return RC_BAD_BITS_PER_PIXEL;
  }
  // Both ends are included: -4570 and -4586 match, while -4569 goes on to the later tests.
  if (status >= -4586 && status <= -4570) {
    return RC_DRIVER_RANGE_4570_4586;
  }
  if (status >= -4517 && status <= -4501) {
    return RC_DRIVER_RANGE_4501_4517;
  }
  switch (status) {
  case DRV_NO_MEMORY:
    return RC_NO_MEMORY;
  case DRV_DRIVER_4437:
    return RC_DRIVER_4437;
  case DRV_DRIVER_4426:
    return RC_DRIVER_4426;
  case DRV_FEEDER_EMPTY:
    return RC_FEEDER_EMPTY;
  case DRV_DRIVER_4400:
    return RC_DRIVER_4400;
  default:
    return RC_DRIVER_ERROR;
  }
}

namespace {

struct ResultEntry {
  int32_t value;
  const char *name;
  const char *text;
};

// The library's codes, then the imaging toolkit's, which a batch passes on.
#define RESULT_ENTRY(name, value, text) {value, #name, text},
constexpr ResultEntry kResults[] = {ISISACQ_RESULT_CODES(RESULT_ENTRY)
                                        IMAGING_ERROR_CODES(RESULT_ENTRY)};
#undef RESULT_ENTRY

const ResultEntry *FindResult(int32_t result) {
  // The library's codes come first in the table, so they win if a value occurs in both lists.
  for (const ResultEntry &entry : kResults) {
    if (entry.value == result) {
      return &entry;
    }
  }
  return nullptr;
}

} // namespace

extern "C" ISISACQ_EXTERN const char *ISISACQ_CALL D_ISISResultName(int32_t result) {
  const ResultEntry *entry = FindResult(result);
  return entry != nullptr ? entry->name : "RC_UNKNOWN";
}

// The result is never null and points to static text, which the caller must not free.
extern "C" ISISACQ_EXTERN const char *ISISACQ_CALL D_ISISResultText(int32_t result) {
  const ResultEntry *entry = FindResult(result);
  return entry != nullptr ? entry->text : "an unknown result (a page callback's own value?)";
}
