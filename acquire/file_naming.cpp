// Splitting the caller's file name, numbering page files, and the table of
// scanner compressions and the file formats they can be written in.
#include "file_naming.h"

#include <stddef.h>

#include "imaging_toolkit.h"
#include "isisacq.h"
#include "win32_api.h"

namespace {

// Length of text, counting no further than limit, so that an over-long name
// is measured without reading all of it.
int32_t BoundedLength(const char *text, int32_t limit) {
  int32_t length = 0;
  while (length < limit && text[length] != '\0') {
    ++length;
  }
  return length;
}

int32_t DecimalDigits(int32_t value) {
  int32_t digits = 1;
  for (uint32_t rest = static_cast<uint32_t>(value); rest >= 10; rest /= 10) {
    ++digits;
  }
  return digits;
}

// One row per compression that pages can be written in: the format that
// FILE_FORMAT_AUTO becomes, and whether every requested identifier passes
// (only uncompressed data can be saved in any format; compressed data goes
// into its file unchanged and so fixes the format).
struct CompressionFormat {
  int32_t compression;
  int32_t autoFormat;
  bool acceptsAny;
};

const CompressionFormat kCompressionFormats[] = {
    {1, FILE_FORMAT_TIFF, true},           {2, FILE_FORMAT_TIFF_CCITT_RLE, false},
    {3, FILE_FORMAT_TIFF_CCITT_G3, false}, {4, FILE_FORMAT_TIFF_CCITT_G4, false},
    {5, FILE_FORMAT_TIFF_LZW, false},      {32771, FILE_FORMAT_TIFF_CCITT_RLEW, false},
};

} // namespace

int32_t SplitFileName(const char *fileName, char *baseName, char *extension) {
  baseName[0] = '\0';
  extension[0] = '\0';
  const int32_t length = BoundedLength(fileName, FILE_NAME_BUFFER_SIZE);
  if (length >= FILE_NAME_BUFFER_SIZE) {
    return 0;
  }
  int32_t dot = length;
  for (int32_t i = length - 1; i >= 0; --i) {
    if (fileName[i] == '.') {
      dot = i;
      break;
    }
  }
  // lstrcpynA copies count - 1 characters and terminates: dot + 1 takes the
  // text before the '.'.
  lstrcpynA(baseName, fileName, dot + 1);
  lstrcpynA(extension, fileName + dot, FILE_NAME_BUFFER_SIZE);
  return 1;
}

int32_t PageFileNameLength(const char *baseName, const char *extension, int32_t pageNumber) {
  int32_t digits = DecimalDigits(pageNumber);
  if (digits < PAGE_NUMBER_MIN_DIGITS) {
    digits = PAGE_NUMBER_MIN_DIGITS;
  }
  return BoundedLength(baseName, FILE_NAME_BUFFER_SIZE) + digits +
         BoundedLength(extension, FILE_NAME_BUFFER_SIZE);
}

int32_t MakePageFileName(char *pageName, const char *baseName, const char *extension,
                         int32_t pageNumber) {
  if (pageNumber < 0 ||
      PageFileNameLength(baseName, extension, pageNumber) >= FILE_NAME_BUFFER_SIZE) {
    return 0;
  }
  wsprintfA(pageName, "%s%04d%s", baseName, static_cast<int>(pageNumber), extension);
  return 1;
}

int32_t ChooseOutputFormat(int32_t compression, int32_t requestedFormat, int32_t *format) {
  for (const CompressionFormat &row : kCompressionFormats) {
    if (row.compression != compression) {
      continue;
    }
    if (requestedFormat == FILE_FORMAT_AUTO) {
      *format = row.autoFormat;
      return 1;
    }
    if (row.acceptsAny || requestedFormat == row.autoFormat) {
      *format = requestedFormat;
      return 1;
    }
    return 0;
  }
  return 0;
}

int32_t NextPageNumber(int32_t pageNumber) {
  return pageNumber >= 1 && pageNumber < INT32_MAX ? pageNumber + 1 : 0;
}
