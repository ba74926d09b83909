// The cases of suites that run one per page layout and way of acquiring.
// Layouts: 1, 3, 4, 8 and 24 bits chunky, 24 bits in planes sent in turn (2)
// and by rows (5000), and 1-bit pages sent CCITT Group 4 compressed, which go
// raw into their files. Ways: one page at a time into the caller's bitmap, a
// batch into numbered files, into one file, or to the callback alone.
#ifndef ISISACQ_TESTS_ACQUIRE_ACQUIRE_CASES_H
#define ISISACQ_TESTS_ACQUIRE_ACQUIRE_CASES_H

#include <cstdint>
#include <ostream>

namespace acquire_test {

struct PageLayout {
  const char *name;
  int32_t bitsPerPixel;
  int32_t planar;
  bool group4; // 1-bit pages the scanner sends CCITT Group 4 compressed
};

inline const PageLayout kPageLayouts[] = {
    {"Bits1", 1, 1, false},
    {"Bits3", 3, 1, false},
    {"Bits4", 4, 1, false},
    {"Bits8", 8, 1, false},
    {"Bits24Chunky", 24, 1, false},
    {"Bits24PlanesInTurn", 24, 2, false},
    {"Bits24PlanesByRow", 24, 5000, false},
    {"Group4", 1, 1, true},
};

inline void PrintTo(const PageLayout &layout, std::ostream *out) { *out << layout.name; }

enum class Mode { kSingle, kNumbered, kOneFile, kNoFiles };

struct ModeCase {
  const char *name;
  Mode mode;
};

inline void PrintTo(const ModeCase &mode, std::ostream *out) { *out << mode.name; }

inline const ModeCase kModes[] = {
    {"Single", Mode::kSingle},
    {"Numbered", Mode::kNumbered},
    {"OneFile", Mode::kOneFile},
    {"NoFiles", Mode::kNoFiles},
};

} // namespace acquire_test

#endif
