// Pages of TIFF files for the virtual scanner. Without libtiff (the Win32
// build) every call fails with a reason.
#ifndef ISISACQ_DRIVERS_VIRTUAL_TIFF_PAGES_H
#define ISISACQ_DRIVERS_VIRTUAL_TIFF_PAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "virtual_scanner.h"

namespace virtual_scanner {

// Pages (directories) in the file.
bool CountTiffPages(const std::string &path, int32_t *count, std::string *error);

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
