// Internal: the count behind KernelMemOutstanding, also kept by bitmaps.
#ifndef IMAGING_KERNEL_MEMORY_COUNT_H
#define IMAGING_KERNEL_MEMORY_COUNT_H

#include <stdint.h>

void CountBlock(int64_t delta);

#endif
