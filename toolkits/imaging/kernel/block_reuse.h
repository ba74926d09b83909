// Internal: the heap blocks behind KernelMem* and bitmap storage. A freed
// block of page size is kept for the next request of about its size, so
// that a batch does not hand a page's memory back to the system and fault
// it in again for every page.
#ifndef IMAGING_KERNEL_BLOCK_REUSE_H
#define IMAGING_KERNEL_BLOCK_REUSE_H

#include <stddef.h>

// A block of size bytes (at least 1), zero-filled when zeroed is set; null
// when there is no memory.
void *AllocateBlock(size_t size, bool zeroed);

// Frees a block AllocateBlock made, or keeps it for reuse. Null is ignored.
void FreeBlock(void *block);

#endif
