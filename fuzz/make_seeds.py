#!/usr/bin/env python3
"""Writes the seed corpus of element_fuzz: one file per typical page run,
in the message encoding that element_fuzz.cpp decodes."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "element")

# Indices into the decoder's tables.
WIDTH = {0: 0, 1: 1, 5: 4, 8: 6, 10: 7, 13: 8, 100: 11, -1: 14}
HEIGHT = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 100: 7, -1: 9}
PLANAR = {1: 0, 2: 1, 5000: 2, 3: 3}
COMPRESSION = {1: 0, 0: 1, 4: 2, 3: 3}
DEPTH24 = 0
GREY = {1: 0, 3: 1, 4: 2, 8: 3, 16: 4}


def start(width, height, depth, planar=1, compression=1, photometric=0, multi=False,
          file=False, single=False, shape=0, huge=None):
    d = DEPTH24 if depth == 24 else 1 | (GREY[depth] << 2)
    if huge is not None:
        shape, w, h = 0x0F, huge[0], huge[1]
    else:
        w, h = WIDTH[width], HEIGHT[height]
    mode = (1 if multi else 0) | (2 if file else 0) | (4 if single else 0)
    return bytes([0, shape, w, h, d, PLANAR[planar], COMPRESSION[compression], photometric]) + \
        struct.pack("<HH", 300, 200) + bytes([mode, 0])


def data(count, from_input=False, seed=1):
    if from_input:
        payload = bytes((i * 37 + seed) & 0xFF for i in range(count))
        return bytes([2]) + struct.pack("<H", count) + bytes([1]) + payload
    return bytes([2]) + struct.pack("<H", count) + bytes([0])


END, CLOSE = bytes([5]), bytes([6])


def fault(operation, nth, code=1):
    return bytes([7, operation, nth - 1, code])


seeds = {
    "grey_page": start(10, 3, 8) + data(30, True) + END + CLOSE,
    "one_bit_split": start(13, 4, 1) + data(3, True) + data(5, True) + END,
    "three_bit": start(5, 4, 3) + data(12, True) + END,
    "four_bit": start(8, 3, 4) + data(7) + data(5) + END,
    "colour_chunky": start(10, 2, 24) + data(25) + data(35) + END,
    "planes_in_turn": start(10, 2, 24, planar=2) + data(25) + data(25) + data(10) + END,
    "planes_by_row": start(10, 4, 24, planar=5000) + data(25) + data(25) + data(25) + data(45) + END,
    "raw_multi": start(100, 4, 1, compression=4, multi=True, file=True) + data(50, True) +
    data(50, True) + END,
    "raw_no_file": start(100, 4, 1, compression=4, multi=True) + data(50) + END,
    "saved_single_file": start(8, 2, 8, multi=True, file=True, single=True) + data(16) + END +
    start(8, 2, 8, multi=True, file=True, single=True) + data(16) + END,
    "compression_zero": start(8, 2, 8, compression=0, multi=True, file=True) + data(16) + END,
    "plane_create_fails": fault(1, 2) + start(10, 2, 24, planar=2) + data(60) + END + CLOSE,
    "row_buffer_fails": fault(0, 3) + start(10, 2, 24, planar=5000) + data(60) + END,
    "combine_fails": fault(4, 1) + start(10, 2, 24, planar=5000) + data(60) + END,
    "raw_write_fails": fault(3, 1, 2) + start(100, 4, 1, compression=4, multi=True, file=True) +
    data(50) + data(50) + END,
    "save_fails": fault(5, 1, 2) + start(8, 2, 8, multi=True, file=True) + data(16) + END,
    "height_minus_one": start(100, -1, 8) + data(500) + END,
    "huge_geometry": start(0, 0, 24, planar=2, huge=(1, 2)) + data(600) + END,
    "restart_while_held": start(10, 4, 24, planar=5000) + data(40) + start(10, 3, 8) + data(30) +
    END,
    "sixteen_bit": start(8, 2, 16) + data(32) + END,
    "no_end": start(10, 4, 24, planar=2) + data(35) + CLOSE,
}

os.makedirs(out, exist_ok=True)
for name, content in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(content)
