// D_ISISVersion: the version the library was built with.
#include "isisacq.h"

// Needs no toolkit and no thread record, so it works before and without both.
extern "C" ISISACQ_EXTERN const char *ISISACQ_CALL D_ISISVersion(int32_t *number) {
  if (number != nullptr) {
    *number = ISISACQ_VERSION_NUMBER;
  }
  return ISISACQ_VERSION_STRING;
}
