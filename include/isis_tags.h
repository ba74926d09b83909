/*
 * isis_tags.h -- the scanner tags the isisacq API takes, and their values.
 *
 * Tags are numbered as in TIFF 6.0 for the image tags; the ISIS tags beyond
 * them are known by number. ISIS_TAGS(X) lists each as
 * X(number, SUFFIX, "name", ACCESSOR): the constant ISIS_TAG_<SUFFIX>, the
 * name isisscan and the profiles use ("" for the ISIS tags known by number
 * only), and the getter that reads it (LONG: D_ISISGetTagLong, SHORT:
 * D_ISISGetTagShort, NONE: set only). Example:
 *   D_ISISSetTagLong(ISIS_TAG_X_RESOLUTION, 300);
 *   int32_t bits = 0;
 *   D_ISISGetTagShort(ISIS_TAG_BITS_PER_SAMPLE, &bits);
 */
#ifndef ISIS_TAGS_H
#define ISIS_TAGS_H

#define ISIS_TAGS(X)                                                                               \
  X(256, IMAGE_WIDTH, "ImageWidth", LONG)                                                          \
  X(257, IMAGE_LENGTH, "ImageLength", LONG)                                                        \
  X(258, BITS_PER_SAMPLE, "BitsPerSample", SHORT)                                                  \
  X(259, COMPRESSION, "Compression", SHORT)                                                        \
  X(262, PHOTOMETRIC, "PhotometricInterpretation", SHORT)                                          \
  X(275, 275, "", SHORT)                                                                           \
  X(277, SAMPLES_PER_PIXEL, "SamplesPerPixel", SHORT)                                              \
  X(282, X_RESOLUTION, "XResolution", LONG)                                                        \
  X(283, Y_RESOLUTION, "YResolution", LONG)                                                        \
  X(284, PLANAR_CONFIGURATION, "PlanarConfiguration", NONE)                                        \
  X(286, X_POSITION, "XPosition", LONG)                                                            \
  X(287, Y_POSITION, "YPosition", LONG)                                                            \
  X(1281, 1281, "", SHORT)                                                                         \
  X(1282, 1282, "", SHORT)                                                                         \
  X(1283, 1283, "", LONG)                                                                          \
  X(1284, 1284, "", SHORT)                                                                         \
  X(1293, 1293, "", SHORT)                                                                         \
  X(1295, 1295, "", SHORT)                                                                         \
  X(1300, 1300, "", SHORT)                                                                         \
  X(1404, 1404, "", SHORT)

enum IsisTag {
#define ISIS_TAG_ENUM(number, suffix, name, accessor) ISIS_TAG_##suffix = number,
  ISIS_TAGS(ISIS_TAG_ENUM)
#undef ISIS_TAG_ENUM
};

/* Tag 1283 (read with D_ISISGetTagLong): bit 16 set when the scanner has a
 * feeder. Tag 1293 at 1: the scanner drops the pages still waiting when a
 * batch stops early. */
#define ISIS_FEEDER_PRESENT 0x10000

/* Values of ISIS_TAG_COMPRESSION (TIFF numbering). A batch of compressed
 * pages writes them unchanged; D_ISISAcquire always asks for NONE.
 * Example: D_ISISSetTagShort(ISIS_TAG_COMPRESSION, ISIS_COMPRESSION_CCITT_G4); */
#define ISIS_COMPRESSION_NONE 1
#define ISIS_COMPRESSION_CCITT_RLE 2
#define ISIS_COMPRESSION_CCITT_G3 3
#define ISIS_COMPRESSION_CCITT_G4 4
#define ISIS_COMPRESSION_LZW 5
#define ISIS_COMPRESSION_CCITT_RLEW 32771

/* Values of ISIS_TAG_PHOTOMETRIC: 0 white is zero (how scanners send 1- and
 * 8-bit data), 1 black is zero, 2 RGB; 120 marks data whose 0 is black for
 * compressed output. */
#define ISIS_PHOTOMETRIC_WHITE_IS_ZERO 0
#define ISIS_PHOTOMETRIC_BLACK_IS_ZERO 1
#define ISIS_PHOTOMETRIC_RGB 2
#define ISIS_PHOTOMETRIC_BLACK_IS_ZERO_RAW 120

/* Values of ISIS_TAG_PLANAR_CONFIGURATION for colour pages: the samples of
 * a pixel together; the three planes one after another; the three planes
 * row by row. Example:
 *   D_ISISSetTagShort(ISIS_TAG_PLANAR_CONFIGURATION, ISIS_PLANAR_ROWS_INTERLEAVED); */
#define ISIS_PLANAR_CHUNKY 1
#define ISIS_PLANAR_PLANES 2
#define ISIS_PLANAR_ROWS_INTERLEAVED 5000

#endif /* ISIS_TAGS_H */
