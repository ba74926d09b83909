#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets, one folder per target under
corpus/: element_fuzz's typical page runs in the message encoding that
element_fuzz.cpp decodes, profiles and settings files of the virtual
scanner, call sequences in api_fuzz.cpp's encoding, and isisscan command
lines (arguments separated by NUL bytes)."""
import json
import shutil
import subprocess
import tempfile
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write_corpus(name, seeds):
    folder = os.path.join(here, "corpus", name)
    os.makedirs(folder, exist_ok=True)
    for seed, content in seeds.items():
        if isinstance(content, str):
            content = content.encode()
        with open(os.path.join(folder, seed), "wb") as f:
            f.write(content)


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

write_corpus("element", seeds)

# ---- profile_fuzz: profiles with small pages, one for each part of the format.
small = {"ImageWidth": 64, "ImageLength": 32}
profiles = {
    "minimal": {"name": "Fuzz Minimal", "tags": small},
    "colour_feeder": {
        "name": "Virtual Colour Feeder", "description": "free text", "pages": "generated",
        "feeder": 12,
        "tags": {"ImageWidth": {"value": 128, "default": 128, "step": 8}, "ImageLength": 40,
                 "SamplesPerPixel": {"value": 3, "choices": [1, 3]},
                 "PlanarConfiguration": {"value": 2, "choices": [1, 2, 5000, 3]},
                 "XResolution": 150, "1293": {"value": 0, "choices": []}},
        "blocks": {"random": {"seed": 7, "min": 1, "max": 8192}},
        "settings": {"file": "colour.json", "restoreStatus": 0},
        "dialog": {"answer": "accept", "set": {"BitsPerSample": 1}},
        "faults": [{"zone": 3, "status": -4437}, {"zone": 4, "cutAfter": 1000},
                   {"zone": 5, "failAfter": 5000, "status": -4426},
                   {"zone": 6, "compressionZero": True},
                   {"message": "MSG_SET_TAG", "tag": "Compression", "status": -4400, "times": 1},
                   {"message": "open", "status": 1}]},
    "flatbed_rows": {
        "name": "Fuzz Flatbed", "feeder": False,
        "tags": {"ImageWidth": {"value": 75, "step": 1}, "ImageLength": 50,
                 "SamplesPerPixel": {"value": 3, "choices": [1, 3]},
                 "BitsPerSample": {"value": 8, "choices": [1, 4, 8]},
                 "PhotometricInterpretation": 2,
                 "PlanarConfiguration": {"value": 5000, "choices": [1, 2, 5000]},
                 "XResolution": {"value": 150, "choices": [75, 150, 300]},
                 "YResolution": {"value": 150, "choices": [75, 150, 300]}},
        "blocks": {"list": [1000, 7, 333]}, "dialog": {"answer": "cancel"}},
    "one_bit_fixed": {
        "tags": {"ImageWidth": 200, "ImageLength": 100, "BitsPerSample": {"value": 1},
                 "Compression": {"value": 1, "choices": [1, 4]}},
        "blocks": {"fixed": 64}, "feeder": True},
    "sixteen_bit": {"name": "Fuzz Deep", "tags": {"ImageWidth": 16, "ImageLength": 8,
                                                   "BitsPerSample": 16}, "blocks": 5},
    "odd_depth": {"name": "Fuzz Odd", "tags": {"ImageWidth": 30, "ImageLength": 9,
                                                "BitsPerSample": 5, "SamplesPerPixel": 4}},
    "zone_fails": {"name": "Fuzz Zone", "tags": small,
                   "faults": [{"status": -4401}, {"message": "zoneRead", "status": -4400}]},
    # Once a page without end: a read answering 401 bytes it never wrote.
    "zone_read_positive_status": {"name": "Fuz", "tags": {"ImageWidth": 32, "ImageLength": 33},
                                  "faults": [{"message": "zoneRead", "status": 401}]},
    "load_refused": {"name": "Fuzz Refused", "tags": small,
                     "faults": [{"message": "init", "status": -4400}]},
    "restore_fails": {"name": "Fuzz Restore", "tags": small, "settings": {"restoreStatus": 5}},
    "positions": {"name": "Fuzz Offset", "tags": dict(small, XPosition=10, YPosition=20,
                                                      **{"1283": 0, "1404": 3})},
    "empty_feeder": {"name": "Fuzz Empty", "tags": small, "feeder": 0},
    "missing_tiff": {"name": "Fuzz Tiff", "pages": {"tiff": ["a.tif", "b.tif"]}},
}
write_corpus("profile", {k: json.dumps(v, indent=1) for k, v in profiles.items()})

# ---- settings_fuzz: settings files as MSG_STORE_SETTINGS writes them, and damaged ones.
settings = {
    "small_builtin": {"scanner": "Virtual Scanner", "tags": {"256": 64, "257": 32, "258": 8}},
    "colour_grey": {"scanner": "Fuzz Colour", "tags": {"277": 1, "258": 4, "284": 1}},
    "all_tags": {"scanner": "Virtual Scanner",
                 "tags": {str(t): 0 for t in (256, 257, 258, 259, 262, 275, 277, 282, 283, 284,
                                               286, 287, 1281, 1282, 1284, 1293, 1295, 1300,
                                               1404)}},
    "refused_values": {"scanner": "x", "tags": {"256": -1, "257": 2147483647, "258": 3,
                                                 "282": 0, "9999": 1, "1283": 1}},
    "wrong_types": {"scanner": 5, "tags": {"256": "wide", "257": None, "258": [8],
                                           "259": {"v": 1}, "260": 1.5}},
    "tags_list": {"scanner": "Virtual Scanner", "tags": [256, 64]},
}
seeds = {k: json.dumps(v) for k, v in settings.items()}
seeds.update({"empty": "", "damaged": '{"scanner": "Virtual Scanner", "tags": {"256": 6',
              "not_object": "[1, 2, 3]", "deep": "[" * 70 + "]" * 70})
write_corpus("settings", seeds)

# ---- api_fuzz: call sequences. Each call is an operation byte and its arguments,
# as indices into api_fuzz.cpp's tables.
(SELECT, LOAD, UNLOAD, SET_LONG, SET_SHORT, GET_LONG, GET_SHORT, ACQUIRE, MULTI, FAULT, DIALOG,
 CHOICES, PROGRESS) = range(13)
COUNT, CHOICE, STEP, NO_ANSWER = 0, 1, 2, 4  # what a CHOICES call asks
PROGRESS_CHECKS, PROGRESS_CALLS_IN, PROGRESS_CLEARS, PROGRESS_OFF = range(4)
GREY, COLOUR, BILEVEL, BUILTIN, NO_SUCH, CURRENT, TOO_LONG, EMPTY = range(8)
TAG = {256: 0, 257: 1, 258: 2, 259: 3, 262: 4, 277: 6, 282: 7, 284: 9, 286: 10, 1283: 14,
       1293: 16, 0: 20}
VALUE = {-99: 0, 0: 1, 1: 2, 2: 3, 3: 4, 4: 5, 8: 6, 16: 7, 24: 8, 5000: 9, 50: 10, 100: 11,
         200: 12, 300: 13, 1700: 14, 2200: 15, -1: 16, "min": 17, "max": 18}
NULL_VALUE = 55  # the value choice that passes a getter no value pointer
FORMAT = {100: 0, 3: 1, 17: 2, 25: 3, 27: 4, 29: 5, 87: 6, 0: 7, -1: 8, 9999: 9}
FILES = {"scan.tif": 0, "page": 1, "missing_folder": 2, "too_long": 3, "empty": 4, None: 5}
FAULT_OPS = ["KernelMemAlloc", "KernelMemCalloc", "KernelCreateBitmap", "KernelPutBitmapRow",
             "KernelAccessBitmap", "KernelReleaseBitmap", "KernelSetBitmapPalette",
             "KernelConvertColorRes", "ImageInvert", "ImageCombinePlanes",
             "FileSaveBitmap", "FileRawBegin", "FileRawWrite", "FileRawEnd", "FileWrite"]


def load(name):
    return bytes([LOAD, name])


def set_tag(tag, value, short=False):
    return bytes([SET_SHORT if short else SET_LONG, TAG[tag], VALUE[value]])


def get_tag(tag, value=0, short=False):
    return bytes([GET_SHORT if short else GET_LONG, TAG[tag], VALUE[value]])


def acquire(no_bitmap=False, settings=False):
    return bytes([ACQUIRE, 0 if no_bitmap else 1, 1 if settings else 0])


def multi(mode=0, stop_at=1, flags=0, fmt=100, single=False, file="scan.tif", callback=True):
    return bytes([MULTI, mode | (stop_at - 1) << 5, flags, FORMAT[fmt], 1 if single else 0,
                  FILES[file], 1 if callback else 0])


def fault(operation, nth=1, code=4):
    return bytes([FAULT, FAULT_OPS.index(operation), nth - 1, code])


def choices(tag, what, index=0):
    return bytes([CHOICES, TAG[tag], what, index])


NO_FILES = 2
api = {
    "choice_queries": load(GREY) + choices(258, COUNT) + choices(258, CHOICE, 2) +
    choices(258, CHOICE, 6) + choices(256, STEP) + choices(257, STEP | NO_ANSWER) +
    bytes([UNLOAD]) + choices(256, COUNT),
    "progress_batch": load(GREY) + bytes([PROGRESS, PROGRESS_CALLS_IN]) + multi(flags=NO_FILES,
                                                                              file=None),
    "progress_clears": load(COLOUR) + bytes([PROGRESS, PROGRESS_CLEARS]) + acquire() +
    bytes([PROGRESS, PROGRESS_CHECKS]) + multi(fmt=3),
    "select_load_unload": bytes([SELECT]) + load(GREY) + bytes([SELECT, UNLOAD]),
    "grey_page": load(GREY) + acquire(),
    "grey_batch_files": load(GREY) + multi(),
    "grey_one_file": load(GREY) + multi(single=True, fmt=17),
    "colour_batch_no_files": load(COLOUR) + multi(flags=NO_FILES, file=None),
    "colour_planes": load(COLOUR) + set_tag(284, 2, True) + multi(fmt=3),
    "bilevel_g4": load(BILEVEL) + set_tag(259, 4, True) + multi(fmt=29),
    "bilevel_dialog": load(BILEVEL) + acquire(settings=True) + multi(flags=1),
    "stop_early": load(GREY) + multi(mode=1, stop_at=2),
    "stop_with_value": load(GREY) + multi(mode=2, stop_at=1, flags=NO_FILES),
    "stop_with_min": load(COLOUR) + multi(mode=3, stop_at=1, flags=NO_FILES, file="empty"),
    "call_back_in": load(GREY) + multi(mode=4, flags=NO_FILES, file=None),
    "tags_default": load(GREY) + set_tag(256, -99) + get_tag(256, -99) + set_tag(258, -99, True) +
    get_tag(258, -99, True) + get_tag(0),
    "tags_extremes": load(GREY) + set_tag(256, "max") + set_tag(257, "min") + set_tag(282, 0) +
    set_tag(1293, 1, True) + get_tag(1283) + bytes([GET_LONG, TAG[256], NULL_VALUE]),
    "builtin_small": load(BUILTIN) + set_tag(256, 100) + set_tag(257, 50) + multi(flags=NO_FILES),
    "missing_names": load(NO_SUCH) + load(TOO_LONG) + load(EMPTY) + load(CURRENT) + bytes([UNLOAD]),
    "no_driver": acquire() + multi() + bytes([UNLOAD, DIALOG, 1]) + set_tag(256, 8),
    "bad_files": load(GREY) + multi(file="missing_folder") + multi(file="too_long") +
    multi(file=None) + multi(file="empty", single=True),
    "bad_formats": load(GREY) + multi(fmt=0) + multi(fmt=-1) + multi(fmt=9999) + multi(fmt=25),
    "alloc_fails": load(GREY) + fault("KernelCreateBitmap") + acquire() +
    fault("KernelMemAlloc", 2) + multi(),
    "write_fails": load(GREY) + fault("FileWrite", 3) + multi(single=True) +
    fault("FileSaveBitmap", 2, 3) + multi(),
    "raw_fails": load(BILEVEL) + set_tag(259, 4, True) + fault("FileRawWrite", 1) + multi(fmt=29) +
    fault("FileRawEnd") + multi(fmt=29, single=True),
    "colour_faults": load(COLOUR) + fault("ImageCombinePlanes") + multi() +
    fault("KernelConvertColorRes") + acquire() + fault("ImageInvert") + acquire(),
    "reload": load(GREY) + load(COLOUR) + bytes([UNLOAD]) + load(COLOUR) + multi(fmt=100) +
    bytes([UNLOAD]) + load(BILEVEL) + bytes([DIALOG, 1, DIALOG, 0]),
}
write_corpus("api", api)

# ---- cli_fuzz: isisscan command lines.
cli = [
    ["--help"], ["-V"], ["--list", "--json"], ["--select"], ["--show", "-d", "Virtual Scanner"],
    ["--scanner=Virtual Scanner", "--set", "ImageWidth=800", "--set", "258=1", "--batch",
     "out/scan.tif", "--format", "g4", "--max-pages", "3", "--overwrite"],
    ["-qj", "--single", "page.tif", "--set=XResolution=default"],
    ["--one-file", "all.tif", "--append", "--format=lzw", "--set", "0x11a=300"],
    ["--no-files", "--settings", "--set", "1293=-99", "--set", "PlanarConfiguration=5000"],
    ["-dVirtual Scanner", "--format", "17", "--batch=x.tif", "--max-pages=2147483647"],
    ["--set", "ImageWidth"], ["--format", "rlew", "--single"], ["-x"], ["--batch", "a", "--single", "b"],
    # Found by the fuzzer: help given with options that would otherwise be refused.
    ["--show", "-hdsow", "--save-settings"],
]
write_corpus("cli", {"line%02d" % i: "\0".join(args) for i, args in enumerate(cli)})

# ---- tiff_fuzz: small TIFF files, after a byte choosing decoded (0) or raw (1)
# pages. Written by hand, uncompressed or PackBits; with libtiff's tiffcp at
# hand also LZW, Group 3 and Group 4 copies.
SHORT, LONG, RATIONAL = 3, 4, 5


def tiff_pages(pages):
    """pages: list of dicts with width, height, bits, samples, photometric,
    planar, compression, strips (list of byte strings), rows_per_strip."""
    out = bytearray(b"II*\0\0\0\0\0")
    previous_link = 4
    for page in pages:
        offsets = []
        for strip in page["strips"]:
            offsets.append(len(out))
            out += strip
            if len(out) % 2:
                out += b"\0"
        resolution_at = len(out)
        out += struct.pack("<II", 200, 1)
        offsets_at = len(out)
        out += b"".join(struct.pack("<I", o) for o in offsets)
        counts_at = len(out)
        out += b"".join(struct.pack("<I", len(s)) for s in page["strips"])
        samples = page["samples"]
        bits_at = len(out)
        out += struct.pack("<%dH" % max(samples, 2), *([page["bits"]] * max(samples, 2)))
        strips = len(page["strips"])
        entries = [
            (256, LONG, 1, page["width"]), (257, LONG, 1, page["height"]),
            (258, SHORT, samples, page["bits"] if samples == 1 else bits_at),
            (259, SHORT, 1, page["compression"]), (262, SHORT, 1, page["photometric"]),
            (273, LONG, strips, offsets[0] if strips == 1 else offsets_at),
            (277, SHORT, 1, samples), (278, LONG, 1, page["rows_per_strip"]),
            (279, LONG, strips, len(page["strips"][0]) if strips == 1 else counts_at),
            (282, RATIONAL, 1, resolution_at), (283, RATIONAL, 1, resolution_at),
            (284, SHORT, 1, page["planar"]),
        ]
        ifd_at = len(out)
        struct.pack_into("<I", out, previous_link, ifd_at)
        out += struct.pack("<H", len(entries))
        for tag, kind, count, value in entries:
            out += struct.pack("<HHI", tag, kind, count)
            out += struct.pack("<HH", value, 0) if kind == SHORT and count == 1 else \
                struct.pack("<I", value)
        previous_link = len(out)
        out += b"\0\0\0\0"
    return bytes(out)


def packbits(data):
    out = bytearray()
    for i in range(0, len(data), 128):
        chunk = data[i:i + 128]
        out += bytes([len(chunk) - 1]) + chunk
    return bytes(out)


def grey(width, height, bits=8, compression=1, rows_per_strip=None, photometric=1):
    row = (width * bits + 7) // 8
    data = bytes((x * 7 + y * 13) & 0xFF for y in range(height) for x in range(row))
    rows = rows_per_strip or height
    strips = [data[i:i + rows * row] for i in range(0, len(data), rows * row)]
    if compression == 32773:
        strips = [packbits(s) for s in strips]
    return {"width": width, "height": height, "bits": bits, "samples": 1,
            "photometric": photometric, "planar": 1, "compression": compression,
            "strips": strips, "rows_per_strip": rows}


def rgb(width, height, planar=1):
    if planar == 1:
        strips = [bytes((x * 3 + c * 50 + y) & 0xFF for y in range(height) for x in range(width)
                        for c in range(3))]
    else:
        strips = [bytes((x + c * 80 + y) & 0xFF for y in range(height) for x in range(width))
                  for c in range(3)]
    return {"width": width, "height": height, "bits": 8, "samples": 3, "photometric": 2,
            "planar": planar, "compression": 1, "strips": strips, "rows_per_strip": height}


tiffs = {
    "grey8": tiff_pages([grey(40, 20)]),
    "grey8_strips": tiff_pages([grey(40, 20, rows_per_strip=6)]),
    "grey4": tiff_pages([grey(30, 10, bits=4)]),
    "bilevel": tiff_pages([grey(64, 16, bits=1, photometric=0)]),
    "bilevel_strips": tiff_pages([grey(64, 16, bits=1, photometric=0, rows_per_strip=5)]),
    "packbits": tiff_pages([grey(50, 8, compression=32773, rows_per_strip=3)]),
    "rgb_chunky": tiff_pages([rgb(16, 8)]),
    "rgb_planar": tiff_pages([rgb(16, 8, planar=2)]),
    "two_pages": tiff_pages([grey(20, 10), rgb(12, 6)]),
    "grey16": tiff_pages([grey(10, 4, bits=16)]),
    # A page whose claimed size overflows 64 bits: refused before it is read.
    "overflowing_size": tiff_pages([dict(grey(4, 2, bits=16), width=1 << 31, height=1 << 27,
                                         bits=45, rows_per_strip=1 << 27)]),
}
seeds = {}
for name, content in tiffs.items():
    seeds[name] = b"\0" + content
    seeds[name + "_raw"] = b"\1" + content
tiffcp = shutil.which("tiffcp")
if tiffcp is not None:
    with tempfile.TemporaryDirectory() as scratch:
        for source, compression in (("bilevel", "g4"), ("bilevel_strips", "g3:2d"),
                                    ("grey8_strips", "lzw"), ("bilevel", "g3:fill")):
            plain = os.path.join(scratch, "in.tif")
            packed = os.path.join(scratch, "out.tif")
            with open(plain, "wb") as f:
                f.write(tiffs[source])
            if subprocess.run([tiffcp, "-c", compression, plain, packed],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                with open(packed, "rb") as f:
                    name = "%s_%s" % (source, compression.replace(":", "_"))
                    seeds[name] = b"\1" + f.read()
write_corpus("tiff", seeds)


# ScanSettings documents as clients post them to the eSCL server.
def scan_settings(source="Feeder", mode="RGB24", fmt="image/png", dpi=150, region=None,
                  extra=""):
    text = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03" '
            'xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm"><pwg:Version>2.6</pwg:Version>')
    if region:
        text += ("<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>"
                 "escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits><pwg:XOffset>%d"
                 "</pwg:XOffset><pwg:YOffset>%d</pwg:YOffset><pwg:Width>%d</pwg:Width>"
                 "<pwg:Height>%d</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>" % region)
    return text + ("<pwg:InputSource>%s</pwg:InputSource><scan:ColorMode>%s</scan:ColorMode>"
                   "<pwg:DocumentFormat>%s</pwg:DocumentFormat><scan:XResolution>%d"
                   "</scan:XResolution><scan:YResolution>%d</scan:YResolution>%s"
                   "</scan:ScanSettings>" % (source, mode, fmt, dpi, dpi, extra))


write_corpus("escl_settings", {
    "feeder_png": scan_settings(),
    "platen_jpeg_region": scan_settings("Platen", "Grayscale8", "image/jpeg", 300,
                                        (300, 150, 600, 300)),
    "duplex_intent": scan_settings(extra="<scan:Duplex>false</scan:Duplex>"
                                   "<scan:Intent>Document</scan:Intent>"),
    "bare": "<ScanSettings/>",
    "doctype": '<!DOCTYPE a [<!ENTITY e "x">]><ScanSettings>&e;</ScanSettings>',
})

