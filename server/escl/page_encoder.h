// A page bitmap from the page callback encoded in memory as the job's
// document format, with isisscan's writers.
#ifndef ESCL_PAGE_ENCODER_H
#define ESCL_PAGE_ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

#include "imaging_toolkit.h"
#include "scan_settings.h"

namespace escl {

// The formats this build encodes (PDF only with zlib, TIFF with libtiff).
std::vector<DocumentFormat> EncodableFormats();

// "" with the page's file in encoded, else why it could not be encoded.
std::string EncodePage(const ToolkitBitmap &bitmap, DocumentFormat format, int32_t jpegQuality,
                       std::vector<uint8_t> &encoded);

} // namespace escl

#endif
