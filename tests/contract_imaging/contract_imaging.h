// What the contract-only imaging library answers where the contract leaves
// the answer open, for the library itself and the tests that look for it.
#ifndef ISISACQ_TESTS_CONTRACT_IMAGING_H
#define ISISACQ_TESTS_CONTRACT_IMAGING_H

#include <stdint.h>

#include "imaging_toolkit.h"

// The results of row stores, plane access, palettes, colour conversion,
// freeing, FileRawEnd and inversion: each operation gives them in turn on
// each thread.
#define CONTRACT_GARBAGE_ANSWERS                                                                   \
  { 0, IMG_ERR_WRITE_FAILED, INT32_MAX }

// Every byte of a block fresh from KernelMemCalloc and KernelMemAlloc, and
// of the storage KernelCreateBitmap makes.
#define CONTRACT_CALLOC_BYTE 0xCB
#define CONTRACT_ALLOC_BYTE 0xAB
#define CONTRACT_BITMAP_BYTE 0xB5

#endif
