// The element's constant palettes: blue, green, red, reserved per entry.
#include "element_internal.h"

const uint8_t PALETTE_1BIT[PALETTE_1BIT_ENTRIES * 4] = {
    255, 255, 255, 0, // 0 white
    0,   0,   0,   0, // 1 black
};

// Bit 0 of the index removes red, bit 1 green, bit 2 blue.
const uint8_t PALETTE_3BIT[PALETTE_3BIT_ENTRIES * 4] = {
    255, 255, 255, 0, // 0 white
    255, 255, 0,   0, // 1 cyan
    255, 0,   255, 0, // 2 magenta
    255, 0,   0,   0, // 3 blue
    0,   255, 255, 0, // 4 yellow
    0,   255, 0,   0, // 5 green
    0,   0,   255, 0, // 6 red
    0,   0,   0,   0, // 7 black
};

// Sixteen greys from white down to black in steps of 17.
#define GREY(i) 255 - 17 * (i), 255 - 17 * (i), 255 - 17 * (i), 0
const uint8_t PALETTE_4BIT[PALETTE_4BIT_ENTRIES * 4] = {
    GREY(0), GREY(1), GREY(2),  GREY(3),  GREY(4),  GREY(5),  GREY(6),  GREY(7),
    GREY(8), GREY(9), GREY(10), GREY(11), GREY(12), GREY(13), GREY(14), GREY(15),
};
#undef GREY
