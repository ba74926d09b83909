// A page as a TIFF file in memory, with libtiff: bilevel pages as Group 4,
// grey and colour pages LZW-compressed with the horizontal predictor.
#ifndef ESCL_TIFF_ENCODER_H
#define ESCL_TIFF_ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

#include "page_raster.h"

namespace escl {

// "" with the file in encoded, else why the page could not be written.
std::string EncodeTiff(isisscan::Raster &raster, std::vector<uint8_t> &encoded);

} // namespace escl

#endif
