// Internal: asks whether an armed fault fires for this call.
#ifndef IMAGING_KERNEL_FAULT_INJECTION_H
#define IMAGING_KERNEL_FAULT_INJECTION_H

#include <stdint.h>

// True when the current call of operation must fail; *code is then the code
// to return.
bool FaultFires(const char *operation, int32_t *code);

#endif
