// Pixel runs: SSSE3 byte shuffles, 16 pixels at a time, and on 64-bit x86
// AVX2 row copies and AVX-512 colour swaps of 64 pixels at a time, chosen at
// run time (the default flags, and the 32-bit Windows build's, enable none),
// with SSE2 or plain loops for the rest of a run and other processors.
#include "pixel_runs.h"

#include <string.h>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define IMAGING_X86_SHUFFLE 1
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// 48 output bytes gathered from 48 source bytes held in three 16-byte
// registers: mask[o][s][j] picks the byte of source register s that goes to
// byte j of output register o, 0x80 where another register supplies it.
struct Gather48 {
  alignas(16) uint8_t mask[3][3][16];
};

template <typename SourceOf> constexpr Gather48 MakeGather(SourceOf sourceOf) {
  Gather48 g{};
  for (int n = 0; n < 48; ++n) {
    const int from = sourceOf(n); // as source register * 16 + byte
    for (int s = 0; s < 3; ++s) {
      g.mask[n / 16][s][n % 16] = from / 16 == s ? uint8_t(from % 16) : uint8_t(0x80);
    }
  }
  return g;
}

// Byte n of a run of pixels, swapped: the same pixel, the other end.
constexpr int SwappedSource(int n) { return 3 * (n / 3) + 2 - n % 3; }
constexpr Gather48 swapGather = MakeGather(SwappedSource);
// Byte n of interleaved pixels: plane n % 3, pixel n / 3.
constexpr Gather48 interleaveGather = MakeGather([](int n) { return 16 * (n % 3) + n / 3; });

#if defined(IMAGING_X86_SHUFFLE)
bool HasShuffle() {
#if defined(__SSSE3__)
  return true;
#else
  static const bool has = __builtin_cpu_supports("ssse3") != 0;
  return has;
#endif
}

// Whether source register s supplies any byte of output register o.
constexpr bool Supplies(const Gather48 &g, int o, int s) {
  for (uint8_t pick : g.mask[o][s]) {
    if (pick != 0x80) {
      return true;
    }
  }
  return false;
}

// Output register o of one step: the picks of the registers that supply it.
template <const Gather48 &G, int O>
__attribute__((target("ssse3"))) inline __m128i GatherOne(const __m128i src[3]) {
  __m128i v = _mm_setzero_si128();
  if constexpr (Supplies(G, O, 0)) {
    v = _mm_shuffle_epi8(src[0], _mm_load_si128(reinterpret_cast<const __m128i *>(G.mask[O][0])));
  }
  if constexpr (Supplies(G, O, 1)) {
    v = _mm_or_si128(
        v,
        _mm_shuffle_epi8(src[1], _mm_load_si128(reinterpret_cast<const __m128i *>(G.mask[O][1]))));
  }
  if constexpr (Supplies(G, O, 2)) {
    v = _mm_or_si128(
        v,
        _mm_shuffle_epi8(src[2], _mm_load_si128(reinterpret_cast<const __m128i *>(G.mask[O][2]))));
  }
  return v;
}

// Gathers 48 bytes per step from three sources (16 bytes each, at source +
// step * stride) into out; returns the steps done. Streamed stores go past
// the cache and need out aligned to 16 bytes.
template <bool Stream> __attribute__((target("ssse3"))) inline void Store(uint8_t *at, __m128i v) {
  if constexpr (Stream) {
    _mm_stream_si128(reinterpret_cast<__m128i *>(at), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), v);
  }
}

template <const Gather48 &G, bool Stream = false>
__attribute__((target("ssse3"))) size_t GatherRuns(const uint8_t *const from[3], size_t stride,
                                                   size_t steps, uint8_t *out) {
  for (size_t i = 0; i < steps; ++i) {
    __m128i src[3];
    for (int s = 0; s < 3; ++s) {
      src[s] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from[s] + stride * i));
    }
    Store<Stream>(out + 48 * i, GatherOne<G, 0>(src));
    Store<Stream>(out + 48 * i + 16, GatherOne<G, 1>(src));
    Store<Stream>(out + 48 * i + 32, GatherOne<G, 2>(src));
  }
  if constexpr (Stream) {
    _mm_sfence(); // the streamed stores are seen before anything after them
  }
  return steps;
}
#endif

#if defined(IMAGING_X86_SHUFFLE) && defined(__x86_64__)
// The swap with byte permutes across 64-byte registers, where the processor
// has them: 64 pixels (192 bytes, three registers) a step. Output register
// 0 takes its bytes from input registers 0 and 1, register 2 from 1 and 2,
// register 1 from 0 and 1 and, for its last bytes, from 2 (merged under a
// mask). An index picks from the pair of registers by its bit 6.
struct SwapPermutes {
  alignas(64) uint8_t low[64];      // output 0 from inputs 0, 1
  alignas(64) uint8_t middle[64];   // output 1 from inputs 0, 1
  alignas(64) uint8_t fromLast[64]; // output 1 from input 2, where the mask says
  alignas(64) uint8_t high[64];     // output 2 from inputs 1, 2
  uint64_t lastMask;
};

constexpr SwapPermutes MakeSwapPermutes() {
  SwapPermutes t{};
  for (int n = 0; n < 64; ++n) {
    t.low[n] = uint8_t(SwappedSource(n));
    const int middle = SwappedSource(64 + n);
    if (middle >= 128) {
      t.fromLast[n] = uint8_t(middle - 128);
      t.lastMask |= uint64_t(1) << n;
    } else {
      t.middle[n] = uint8_t(middle);
    }
    t.high[n] = uint8_t(SwappedSource(128 + n) - 64);
  }
  return t;
}

constexpr SwapPermutes swapPermutes = MakeSwapPermutes();

// Swaps whole steps of 64 pixels; returns the pixels done. All three loads
// of a step come before its stores: in place works too.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t
SwapRedBlueVbmi(const uint8_t *in, uint8_t *out, size_t pixels) {
  const __m512i low = _mm512_load_si512(swapPermutes.low);
  const __m512i middle = _mm512_load_si512(swapPermutes.middle);
  const __m512i fromLast = _mm512_load_si512(swapPermutes.fromLast);
  const __m512i high = _mm512_load_si512(swapPermutes.high);
  const __mmask64 lastMask = swapPermutes.lastMask;
  const size_t steps = pixels / 64;
  for (size_t i = 0; i < steps; ++i) {
    const uint8_t *from = in + 192 * i;
    uint8_t *to = out + 192 * i;
    const __m512i a = _mm512_loadu_si512(from);
    const __m512i b = _mm512_loadu_si512(from + 64);
    const __m512i c = _mm512_loadu_si512(from + 128);
    const __m512i m =
        _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(a, middle, b), lastMask, fromLast, c);
    _mm512_storeu_si512(to, _mm512_permutex2var_epi8(a, low, b));
    _mm512_storeu_si512(to + 64, m);
    _mm512_storeu_si512(to + 128, _mm512_permutex2var_epi8(b, high, c));
  }
  return 64 * steps;
}

bool HasVbmi() {
  static const bool has =
      __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  return has;
}
#endif

} // namespace

void SwapRedBlue(const uint8_t *in, uint8_t *out, size_t pixels) {
#if defined(IMAGING_X86_SHUFFLE) && defined(__x86_64__)
  if (HasVbmi()) {
    const size_t wide = SwapRedBlueVbmi(in, out, pixels);
    in += 3 * wide;
    out += 3 * wide;
    pixels -= wide;
  }
#endif
  size_t done = 0;
#if defined(IMAGING_X86_SHUFFLE)
  if (HasShuffle()) {
    // The three registers of a step are 48 consecutive bytes of the run,
    // all loaded before the step stores: in place works too.
    const uint8_t *src[3] = {in, in + 16, in + 32};
    done = 16 * GatherRuns<swapGather>(src, 48, pixels / 16, out);
  }
#endif
  for (size_t p = done; p < pixels; ++p) {
    const uint8_t first = in[3 * p];
    out[3 * p + 1] = in[3 * p + 1];
    out[3 * p] = in[3 * p + 2];
    out[3 * p + 2] = first;
  }
}

void InterleavePlanes(const uint8_t *first, const uint8_t *second, const uint8_t *third,
                      uint8_t *out, size_t count, bool stream) {
  size_t done = 0;
#if defined(IMAGING_X86_SHUFFLE)
  if (HasShuffle()) {
    const uint8_t *src[3] = {first, second, third};
    if (stream && (reinterpret_cast<uintptr_t>(out) & 15) == 0) {
      done = 16 * GatherRuns<interleaveGather, true>(src, 16, count / 16, out);
    } else {
      done = 16 * GatherRuns<interleaveGather>(src, 16, count / 16, out);
    }
  }
#else
  (void)stream;
#endif
  for (size_t x = done; x < count; ++x) {
    out[3 * x] = first[x];
    out[3 * x + 1] = second[x];
    out[3 * x + 2] = third[x];
  }
}

namespace {

#if defined(IMAGING_X86_SHUFFLE) && defined(__x86_64__)
// CopyRun's loop with 32-byte registers, for processors that have them.
__attribute__((target("avx2"))) void CopyRunAvx2(const uint8_t *in, uint8_t *out, size_t count) {
  using V = __m256i;
  const V first = _mm256_loadu_si256(reinterpret_cast<const V *>(in));
  const V last = _mm256_loadu_si256(reinterpret_cast<const V *>(in + count - 32));
  size_t i = (32 - (reinterpret_cast<uintptr_t>(out) & 31)) & 31;
  for (; i + 128 <= count; i += 128) {
    const V a = _mm256_loadu_si256(reinterpret_cast<const V *>(in + i));
    const V b = _mm256_loadu_si256(reinterpret_cast<const V *>(in + i + 32));
    const V c = _mm256_loadu_si256(reinterpret_cast<const V *>(in + i + 64));
    const V d = _mm256_loadu_si256(reinterpret_cast<const V *>(in + i + 96));
    _mm256_store_si256(reinterpret_cast<V *>(out + i), a);
    _mm256_store_si256(reinterpret_cast<V *>(out + i + 32), b);
    _mm256_store_si256(reinterpret_cast<V *>(out + i + 64), c);
    _mm256_store_si256(reinterpret_cast<V *>(out + i + 96), d);
  }
  for (; i + 32 <= count; i += 32) {
    _mm256_store_si256(reinterpret_cast<V *>(out + i),
                       _mm256_loadu_si256(reinterpret_cast<const V *>(in + i)));
  }
  _mm256_storeu_si256(reinterpret_cast<V *>(out), first);
  _mm256_storeu_si256(reinterpret_cast<V *>(out + count - 32), last);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif

} // namespace

void CopyRun(const uint8_t *in, uint8_t *out, size_t count) {
#if defined(IMAGING_X86_SHUFFLE) && defined(__x86_64__)
  if (count >= 128 && HasAvx2()) {
    CopyRunAvx2(in, out, count);
    return;
  }
#endif
#if defined(__SSE2__)
  if (count >= 64) {
    // The first and last 16 bytes unaligned; between them 64 bytes a step
    // stored aligned from out's first 16-byte boundary, then the last whole
    // 16 bytes aligned. Stores that overlap write the same bytes.
    const auto load = [in](size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at));
    };
    const auto store = [out](size_t at, __m128i v) {
      _mm_store_si128(reinterpret_cast<__m128i *>(out + at), v);
    };
    const __m128i first = load(0);
    const __m128i last = load(count - 16);
    size_t i = (16 - (reinterpret_cast<uintptr_t>(out) & 15)) & 15;
    for (; i + 64 <= count; i += 64) {
      const __m128i a = load(i);
      const __m128i b = load(i + 16);
      const __m128i c = load(i + 32);
      const __m128i d = load(i + 48);
      store(i, a);
      store(i + 16, b);
      store(i + 32, c);
      store(i + 48, d);
    }
    for (; i + 16 <= count; i += 16) {
      store(i, load(i));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + count - 16), last);
    return;
  }
#endif
  memcpy(out, in, count);
}

void XorBytes(const uint8_t *in, uint8_t *out, size_t count, uint8_t mask) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i m = _mm_set1_epi8(static_cast<char>(mask));
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_xor_si128(v, m));
  }
#else
  const uint64_t wide = 0x0101010101010101ull * mask;
  for (; i + 8 <= count; i += 8) {
    uint64_t v;
    memcpy(&v, in + i, 8);
    v ^= wide;
    memcpy(out + i, &v, 8);
  }
#endif
  for (; i < count; ++i) {
    out[i] = static_cast<uint8_t>(in[i] ^ mask);
  }
}
