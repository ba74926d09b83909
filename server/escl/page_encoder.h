// A page bitmap from the page callback encoded in memory as the job's
// document format, with isisscan's writers.
#ifndef ESCL_PAGE_ENCODER_H
#define ESCL_PAGE_ENCODER_H

#include <cstdint>
#include <cstdio>
#include <memory>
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

// One PDF document for a whole job: each page is added as it comes and
// written into out at once (out is not closed).
class JobPdf {
public:
  JobPdf(int32_t jpegQuality, FILE *out);
  ~JobPdf();
  JobPdf(const JobPdf &) = delete;
  JobPdf &operator=(const JobPdf &) = delete;
  // "" when the page was written.
  std::string Add(const ToolkitBitmap &bitmap);
  // The end of the document, once every page is in.
  std::string Finish();

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace escl

#endif
