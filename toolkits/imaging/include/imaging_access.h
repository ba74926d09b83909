/* Our imaging toolkit as applications use it: readers that look at a
 * bitmap's pixels, geometry and palette, the text of a result code, and how
 * this toolkit carries out the operations of imaging_toolkit.h.
 *
 * ---- Results -------------------------------------------------------------
 * Every operation returns IMG_OK (1) or one of the IMG_ERR_* codes of
 * imaging_toolkit.h, all negative, from -2001 to -2099 (apart from every
 * isisacq result code and ISIS driver status, so they reach the caller
 * unchanged):
 *   IMG_ERR_NO_MEMORY     -2001  storage could not be allocated
 *   IMG_ERR_BAD_ARGUMENT  -2002  a null pointer, a bitmap without storage, a
 *                                flag or mode this toolkit does not know
 *   IMG_ERR_BAD_GEOMETRY  -2003  width or height below 0, a byte count that
 *                                overflows 32 bits, a row or pixel outside the
 *                                bitmap, a row longer than the stride, an
 *                                empty page given to the file library
 *   IMG_ERR_BAD_DEPTH     -2004  bits per pixel other than 1, 3, 4, 8, 24
 *                                (0 stands for 8), or not the bitmap's own
 *   IMG_ERR_MISMATCH      -2005  colour planes of different sizes
 *   IMG_ERR_BAD_FORMAT    -2006  an unknown file format identifier or
 *                                compression, or a CCITT one for a page deeper
 *                                than 1 bit
 *   IMG_ERR_OPEN_FAILED   -2007  the file cannot be created (in the exclusive
 *                                mode: its name is taken), or the file to
 *                                append to is a link, not a regular file, not
 *                                a TIFF file or one whose directories loop
 *   IMG_ERR_WRITE_FAILED  -2008  writing failed; the page is not added
 *   IMG_ERR_NOT_BEGUN     -2009  a raw-output handle that is not (or no
 *                                longer) open
 *   IMG_ERR_UNSUPPORTED   -2010  not returned here: an imaging toolkit without files
 *   IMG_ERR_INJECTED      -2099  free for tests to inject (any code may be)
 *
 * ---- Bitmaps -------------------------------------------------------------
 * KernelCreateBitmap makes zero-filled storage with stride = the row's bytes
 * without padding: (w + 7) / 8 at 1 bit, (w + 1) / 2 at 3 and 4 bits (two
 * pixels to a byte, high nibble first), w at 8, 3 w at 24 (blue, green, red).
 * It sets the resolution to 0 and the palette to none, and frees the storage
 * the record owned before, once the new one exists. Storage is the
 * toolkit's own and registered: KernelFreeBitmap of a record whose storage
 * was already freed through a copy clears the record and frees nothing
 * (IMG_ERR_BAD_ARGUMENT). Bitmap storage counts in KernelMemOutstanding.
 * KernelPutBitmapRow: a row index outside the bitmap writes nothing
 * (IMG_ERR_BAD_GEOMETRY); a byte count beyond the stride stores the first
 * stride bytes and returns IMG_ERR_BAD_GEOMETRY; a shorter one leaves the
 * rest of the row as it was.
 * KernelSetBitmapPalette: entries are blue, green, red, reserved; a bitmap
 * with storage takes at most 2^depth entries (none at 24 bits).
 * KernelConvertColorRes works in place only (destination == source) and never
 * changes the depth: flag 4 on a 24-bit bitmap swaps the first and third
 * byte of every pixel (red, green, blue as scanned become blue, green, red);
 * flag 0 does nothing; other flags give IMG_ERR_BAD_ARGUMENT.
 * Rows put into a 24-bit bitmap are stored with red and blue exchanged, as
 * the conversion of flag 4 would leave them, so that converting a page of
 * put rows costs no pass over it. The readers below and the file and image
 * libraries show every row as it was put; the record's data holds the rows
 * as the bitmap shows them again once KernelConvertColorRes or
 * KernelAccessBitmap has been called; until then a row put is not to be
 * read or written through data (rows never put are stored as they show).
 *
 * Pixel colours: a bitmap with a palette shows its palette's colours. One
 * without shows grey, 0 black and the largest value white (1 at 1 bit, 7 at
 * 3 bits, 15 at 4, 255 at 8): a scanned 1- or 8-bit page, which arrives with
 * 0 white, is therefore inverted before it is kept or saved.
 *
 * ---- Image ---------------------------------------------------------------
 * ImageInvert turns every pixel value v into m - v, m the depth's largest
 * value (1, 7, 15, 255, and 255 for each byte of a 24-bit pixel); bits past
 * the last pixel of a row and the palette are left alone.
 * ImageCombinePlanes: three 8-bit bitmaps (red, green, blue) of equal size
 * become a 24-bit bitmap whose pixels hold red, green, blue in scanner order,
 * with plane 1's resolution. Missing planes or planes without storage give
 * IMG_ERR_BAD_ARGUMENT, other depths IMG_ERR_BAD_DEPTH, different sizes
 * IMG_ERR_MISMATCH.
 *
 * ---- File (TIFF through libtiff) -----------------------------------------
 * Format identifiers of FileSaveBitmap:
 *   FILE_FORMAT_TIFF             3  uncompressed, any depth
 *   FILE_FORMAT_TIFF_LZW        17  LZW, any depth
 *   FILE_FORMAT_TIFF_CCITT_RLE  25  CCITT modified Huffman, 1 bit only
 *   FILE_FORMAT_TIFF_CCITT_G3   27  CCITT Group 3 (1-D), 1 bit only
 *   FILE_FORMAT_TIFF_CCITT_G4   29  CCITT Group 4, 1 bit only
 *   FILE_FORMAT_TIFF_CCITT_RLEW 87  CCITT RLE word-aligned, 1 bit only, one
 *                                   row per strip
 * FileSaveBitmap(name, bitmap, format, bitsPerPixel, mode 2, flag, 0, 0, 0):
 * bitsPerPixel is 0 or the bitmap's depth (no conversion); mode is 2 (save
 * as the bitmap shows); flag FILE_SAVE_APPEND (4) adds the page to the file,
 * creating it when absent, 0 writes a new file. The file shows the pixel
 * colours above: 1-bit pages are written min-is-white (with the bits turned
 * so that the page looks the same), 8-bit and 4-bit pages without palette
 * min-is-black grey, pages with a palette (and 3-bit pages, stored as 4-bit
 * with a grey ramp when they have none) as palette images, 24-bit pages as
 * RGB. Resolution is in dots per inch (written when above 0). A page with
 * no pixels gives IMG_ERR_BAD_GEOMETRY.
 *
 * Files on disk are whole or absent, whatever else happens meanwhile:
 * - A new file (flag 0, or singleFile 0 below) is created new (never by a
 *   name someone else may have made first) under a temporary name in the
 *   same folder, ".<name>.<process>.<n>.part" with n a random number, and
 *   renamed over the name only once the page is complete; a failed page
 *   leaves neither, a killed process at most the temporary. Two writers of
 *   one name leave one complete page of one of them. The first page of a
 *   file to add pages to, while it does not exist or is empty, is made the
 *   same way.
 * - Links are never followed: a new file replaces a link at its name (the
 *   link, not what it leads to), a regular file keeping that file's
 *   permissions; a page is never added through a link (IMG_ERR_OPEN_FAILED).
 *   A device, FIFO or socket at the name is refused (IMG_ERR_OPEN_FAILED)
 *   without waiting on it.
 * - In the exclusive mode (FileSetExclusiveMode below) a new file is given
 *   its name only where the name is free, and the page fails with
 *   IMG_ERR_OPEN_FAILED where it is taken, when the page begins or by the
 *   time it is complete; pages are added to existing files as before.
 * - A page added to a file holds an exclusive lock on the file for the whole
 *   of its append, so that writers never interleave, and links itself to
 *   the file's directories only once it is complete: a killed writer leaves
 *   the file reading as before. A page that fails is rolled back, the file
 *   cut back to its size before the page, so it is byte for byte as before.
 *   Where the file's last directory is stays remembered while the file is as
 *   this library left it, so that adding a page costs the same at page
 *   10,000 as at page 1; a file someone else changed is walked anew, by
 *   its links, before libtiff reads it. A file that is not a TIFF file, or
 *   whose directories do not end (a link back into them or past the file's
 *   end), is never added to (IMG_ERR_OPEN_FAILED).
 * - A page that would take a file past 4 GiB less one byte, the most a TIFF
 *   file's offsets address, is refused with IMG_ERR_FILE_TOO_LARGE, the file
 *   unchanged: an uncompressed saved page before anything is written, other
 *   pages when their bytes reach the limit.
 * - FileLastErrorText tells which file failed and why.
 *
 * FileRawBegin(handle, name, compression, planarConfig, photometricFlag,
 * width, height, bitsPerPixel, palette, paletteCount, xRes, yRes,
 * singleFile, 0) opens one TIFF page whose single strip receives, through
 * FileRawWrite, the compressed bytes exactly as given, in pieces of any
 * size; FileRawEnd writes the page's directory and closes the file.
 *   compression: the TIFF number: 1 none, 2 CCITT modified Huffman, 3 CCITT
 *     Group 3 (tagged 1-D), 4 CCITT Group 4, 5 LZW, 32771 CCITT RLE
 *     word-aligned, 32773 PackBits; the CCITT ones need 1 bit per pixel.
 *   planarConfig: for 24-bit pages only 1 (chunky, red, green, blue) is
 *     accepted; pages of one sample ignore it.
 *   photometricFlag (the library passes 1 for photometric interpretation
 *     120): 0 means a pixel value 0 is white (min-is-white, as
 *     scanners send 1- and 8-bit data); 1 means 0 is black (min-is-black).
 *     It applies to pages written as grey (1 and 8 bits, and 3 and 4 bits
 *     without palette); 24-bit pages are RGB.
 *   palette: for 3- and 4-bit pages, entries (blue, green, red, reserved)
 *     written as the page's colour map; 3-bit data is tagged as 4-bit (two
 *     pixels to a byte). A palette given with 1- or 8-bit pages is not
 *     written: their photometricFlag says which value is white.
 *   singleFile: nonzero adds the page to the file (creating it when absent);
 *     0 writes a new file.
 * A failing FileRawWrite (a real write error or an injected failure)
 * abandons the page at once: the file is closed without the page (removed
 * when this page created it). Later FileRawWrite calls on the handle write
 * nothing and return the same code; FileRawEnd returns it too and forgets
 * the handle. A handle never begun, or already ended, gives
 * IMG_ERR_NOT_BEGUN and nothing is done.
 * FileRawEnd of a page that received no bytes abandons it the same way and
 * returns IMG_ERR_WRITE_FAILED. Before the page is kept, FileRawEnd reads its
 * strip back and checks it: uncompressed, exactly the page's bytes;
 * compressed, data that libtiff decodes to exactly the page's rows of its
 * width without a complaint, and no row more, within 2 GiB decoded and rows
 * of 64 MiB (word-aligned CCITT RLE, which libtiff cannot decode in one
 * strip of several rows: at least a word a row). A page that fails is
 * abandoned the same way and FileRawEnd returns IMG_ERR_BAD_PAGE_DATA. FileRawAbort gives the page
 * up on request: the file it created is removed, a file it was added to is cut back to its size
 * before the page; it forgets the handle and returns 1 (after a failed write as well). An open raw
 * output counts in KernelMemOutstanding until it ends or is abandoned.
 *
 * The Win32 build writes files exactly as the others do.
 *
 * ---- Fault injection -----------------------------------------------------
 * Every operation, the readers below excepted, first asks the test control
 * of imaging_test_control.h whether a fault armed under its own name fires;
 * the names are the operations' names ("KernelCreateBitmap",
 * "FileRawWrite", "ImageCombinePlanes", ...). */
#ifndef IMAGING_ACCESS_H
#define IMAGING_ACCESS_H

#include "imaging_toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The optional operations of imaging_toolkit.h, as this toolkit exports
 * them: the library finds them at run time, programs may call them. */
IMAGING_EXTERN int32_t IMAGING_CALL FileRawAbort(FileRawHandle handle);
/* 1: this toolkit reports the result of every operation. */
IMAGING_EXTERN int32_t IMAGING_CALL ImagingReportsResults(void);

/* Copies the first byteCount bytes of row rowIndex (at most stride bytes)
 * into buffer. IMG_OK; IMG_ERR_BAD_ARGUMENT for a bitmap without storage, a
 * null buffer or a count below 0; IMG_ERR_BAD_GEOMETRY for a row outside
 * the bitmap. */
IMAGING_EXTERN int32_t IMAGING_CALL KernelGetBitmapRow(const ToolkitBitmap *bitmap,
                                                       int32_t rowIndex, uint8_t *buffer,
                                                       int32_t byteCount);

/* *value (OUT) := the stored value of pixel (x, y), x from the left, y from
 * the top: a palette index or grey level at 1 to 8 bits, 0xRRGGBB at 24.
 * IMG_OK; IMG_ERR_BAD_ARGUMENT; IMG_ERR_BAD_GEOMETRY outside the bitmap. */
IMAGING_EXTERN int32_t IMAGING_CALL KernelGetBitmapPixel(const ToolkitBitmap *bitmap, int32_t x,
                                                         int32_t y, uint32_t *value);

/* rgb (OUT, 3 bytes) := the colour pixel (x, y) shows, red, green, blue:
 * through the palette, or as grey (0 black) without one. Results as
 * KernelGetBitmapPixel. */
IMAGING_EXTERN int32_t IMAGING_CALL KernelGetBitmapColour(const ToolkitBitmap *bitmap, int32_t x,
                                                          int32_t y, uint8_t rgb[3]);

/* Width, height, stored bits per pixel and stride (each OUT, may be null).
 * IMG_OK; IMG_ERR_BAD_ARGUMENT for a null bitmap. Valid also for a record
 * without storage (the geometry of its last storage, or zeros). */
IMAGING_EXTERN int32_t IMAGING_CALL KernelGetBitmapGeometry(const ToolkitBitmap *bitmap,
                                                            int32_t *width, int32_t *height,
                                                            int32_t *bitsPerPixel, int32_t *stride);

/* X and Y resolution in dots per inch (each OUT, may be null). */
IMAGING_EXTERN int32_t IMAGING_CALL KernelGetBitmapResolution(const ToolkitBitmap *bitmap,
                                                              int32_t *xResolution,
                                                              int32_t *yResolution);

/* Copies count palette entries from entry first into entries (4 bytes each:
 * blue, green, red, reserved); *entryCount (OUT, may be null) := the
 * palette's number of entries. count 0 with entries null only asks the
 * number. IMG_OK; IMG_ERR_BAD_ARGUMENT when first + count passes the
 * palette's end. */
IMAGING_EXTERN int32_t IMAGING_CALL KernelGetBitmapPalette(const ToolkitBitmap *bitmap,
                                                           int32_t first, int32_t count,
                                                           uint8_t *entries, int32_t *entryCount);

/* 1 while the record holds storage this toolkit made and has not freed. */
IMAGING_EXTERN int32_t IMAGING_CALL KernelBitmapHasStorage(const ToolkitBitmap *bitmap);

/* Name ("IMG_ERR_NO_MEMORY") and text ("out of memory") of a result code;
 * "IMG_UNKNOWN" and "unknown result code" for any other value. */
IMAGING_EXTERN const char *IMAGING_CALL ImagingResultName(int32_t code);
IMAGING_EXTERN const char *IMAGING_CALL ImagingResultText(int32_t code);

/* Where and why the calling thread's last failed file operation failed, as
 * one line naming the file and the system's reason ("cannot create
 * out/page0001.tif: No such file or directory"). Writes at most size bytes,
 * NUL-terminated, and returns the length written; 0 (and an empty buffer)
 * while no file operation of this thread has failed. A later success leaves
 * the text as it is. */
IMAGING_EXTERN int32_t IMAGING_CALL FileLastErrorText(char *buffer, int32_t size);

/* The calling thread's exclusive mode: on (nonzero), a page that writes a
 * new file (FileSaveBitmap with flag 0, FileRawBegin with singleFile 0, and
 * the first page of a file to add pages to, while it does not exist) gives
 * it its name only where nothing has that name, at once and atomically
 * (a hard link, a rename that does not replace, or MoveFileEx without
 * replacing), so that concurrent writers never replace each other's files;
 * a page that finds its name taken fails with IMG_ERR_OPEN_FAILED, and
 * FileLastErrorText says so. Off (0, the default), a new file replaces
 * whatever had its name. Returns the setting before the call (1 or 0). Not
 * among the imaging toolkit's operations: a caller that needs to run with
 * another toolkit finds it at run time (GetProcAddress, dlsym). */
IMAGING_EXTERN int32_t IMAGING_CALL FileSetExclusiveMode(int32_t on);

#ifdef __cplusplus
}
#endif

#endif
