/* Output file names of multi-page acquisition, and the file format that a
 * scanner's compression allows. Pure functions over caller buffers. */
#ifndef ISISACQ_ACQUIRE_FILE_NAMING_H
#define ISISACQ_ACQUIRE_FILE_NAMING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* File names travel in buffers of this size, terminator included. */
#define FILE_NAME_BUFFER_SIZE 260
/* Page numbers are written with at least this many digits. */
#define PAGE_NUMBER_MIN_DIGITS 4

/* Splits fileName at its last '.', anywhere in the text (a directory part
 * included): baseName (OUT) gets the text before it, extension (OUT) the '.'
 * and the rest; without a '.' the whole name is the base and the extension is
 * empty. Both buffers hold FILE_NAME_BUFFER_SIZE bytes.
 * Returns 1, or 0 when the name does not fit a buffer (at least
 * FILE_NAME_BUFFER_SIZE characters); the buffers are then left empty. */
int32_t SplitFileName(const char *fileName, char *baseName, char *extension);

/* Number of characters of the name of page pageNumber (at least 1) made
 * from baseName and extension, terminator not counted. */
int32_t PageFileNameLength(const char *baseName, const char *extension, int32_t pageNumber);

/* Writes "<baseName><pageNumber, at least 4 digits><extension>" into
 * pageName (OUT, FILE_NAME_BUFFER_SIZE bytes). Returns 1, or 0 when the name
 * would not fit; pageName is then left as it was, so no partial name is
 * ever handed on. */
int32_t MakePageFileName(char *pageName, const char *baseName, const char *extension,
                         int32_t pageNumber);

/* The number of the page after pageNumber (1 or more), or 0 when
 * pageNumber is the largest there is: page numbers never wrap. */
int32_t NextPageNumber(int32_t pageNumber);

/* Chooses the file format identifier for pages of a scanner with the given
 * compression (tag 259) when the caller asks for requestedFormat (an
 * identifier, or FILE_FORMAT_AUTO). *format (OUT) := the identifier to use.
 * Returns 1, or 0 when the compression has no file format or does not accept
 * the requested one (*format untouched). */
int32_t ChooseOutputFormat(int32_t compression, int32_t requestedFormat, int32_t *format);

#ifdef __cplusplus
}
#endif

#endif
