// Internal: whole runs of pixels at a time, for the passes over a page that
// the kernel, image and file libraries make (colour order, planes,
// inversion). Vector code where the processor has it, plain loops elsewhere.
#ifndef IMAGING_KERNEL_PIXEL_RUNS_H
#define IMAGING_KERNEL_PIXEL_RUNS_H

#include <stddef.h>
#include <stdint.h>

// Writes pixels 3-byte pixels of in to out with the first and third byte of
// each exchanged (red, green, blue <-> blue, green, red). in may be out.
void SwapRedBlue(const uint8_t *in, uint8_t *out, size_t pixels);

// Writes count pixels of three 8-bit planes to out as first, second, third.
// With stream set the stores bypass the cache where the processor can and
// out is aligned to 16 bytes (as block storage is): for outputs larger than
// the cache, whose lines would otherwise be read in only to be overwritten.
void InterleavePlanes(const uint8_t *first, const uint8_t *second, const uint8_t *third,
                      uint8_t *out, size_t count, bool stream);

// Copies count bytes of in to out, which do not overlap, as memcpy does:
// for rows whose length and place are no multiple of the cache line, with
// aligned stores, which the C library's copy of a few KiB does not make.
void CopyRun(const uint8_t *in, uint8_t *out, size_t count);

// Turns every byte b of in into b ^ mask in out; in may be out.
void XorBytes(const uint8_t *in, uint8_t *out, size_t count, uint8_t mask);

#endif
