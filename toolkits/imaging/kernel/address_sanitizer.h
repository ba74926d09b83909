// Internal: IMAGING_ASAN is defined when the build runs under
// AddressSanitizer (GCC and Clang spell the test differently).
#ifndef IMAGING_KERNEL_ADDRESS_SANITIZER_H
#define IMAGING_KERNEL_ADDRESS_SANITIZER_H

#if defined(__SANITIZE_ADDRESS__)
#define IMAGING_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGING_ASAN 1
#endif
#endif

#endif
