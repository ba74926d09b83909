// Internal: memory for blocks of a page's size, straight from the system.
#ifndef IMAGING_KERNEL_LARGE_BLOCKS_H
#define IMAGING_KERNEL_LARGE_BLOCKS_H

#include <stddef.h>

// A zero-filled block of size bytes (at least 1), or null when there is no
// memory. On Linux a block of 256 KiB or more is mapped in whole 2 MiB
// pieces and offered to the system's transparent huge pages: a fresh block
// then comes in a fault per 2 MiB in place of one per 4 KiB memory page,
// the larger part of what a page-sized block costs on the first page of a
// batch. Smaller blocks, other systems and AddressSanitizer builds (whose
// leak checker sees only the heap) get calloc's.
void *MapLargeBlock(size_t size);

// Releases a block MapLargeBlock made for the same size. Null is ignored.
void UnmapLargeBlock(void *block, size_t size);

#endif
