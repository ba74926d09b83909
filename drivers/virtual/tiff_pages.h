// Pages of TIFF files for the virtual scanner, read with libtiff.
#ifndef ISISACQ_DRIVERS_VIRTUAL_TIFF_PAGES_H
#define ISISACQ_DRIVERS_VIRTUAL_TIFF_PAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "virtual_scanner.h"

namespace virtual_scanner {

// Pages (directories) in the file. With reencode, also each compressed
// page of a kind a zone delivers (grey, or 8-bit RGB) that cannot be sent as
// stored, re-encoded (OneStripPage; file left 0). False with the reason
// when the file cannot be read, or a page that needs it cannot be
// re-encoded: a compression that loses detail (JPEG) or that this libtiff
// cannot encode, or data that does not decode.
bool ScanTiffFile(const std::string &path, bool reencode, int32_t *count,
                  std::vector<OneStripPage> *joined, std::string *error);

struct TiffPage {
  PageFormat format;          // as the page is delivered
  std::vector<uint8_t> bytes; // the delivered bytes
};
// Page index (from 0) of the file. raw: the strips as stored, with the
// file's compression; otherwise decoded, grey pages turned to 0 = white
// (photometric 0) and colour pages red, green, blue (photometric 2).
bool ReadTiffPage(const std::string &path, int32_t index, bool raw, TiffPage *page,
                  std::string *error);

} // namespace virtual_scanner

#endif
