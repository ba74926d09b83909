/*
 * Converts a page bitmap to a Raster and passes it to the writer for the wanted format, either
 * into a byte vector for one page or onto the caller's stream for a PDF that grows with the job.
 * Errors travel back as text, and an empty string means success. ESCL_HAVE_PDF and ESCL_HAVE_TIFF
 * decide which writers are compiled in; without PDF support JobPdf keeps its interface but answers
 * with an error.
 */
#include "page_encoder.h"

#include <cstdio>
#include <cstdlib>

#include "page_raster.h"
#include "page_writers.h"
#if ESCL_HAVE_TIFF
#include "tiff_encoder.h"
#endif

namespace escl {

namespace {

// Runs write on a stream into memory (the writers take a FILE *) and moves
// what it wrote into encoded.
template <typename Write> std::string ToMemory(std::vector<uint8_t> &encoded, Write write) {
  char *memory = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&memory, &size);
  if (stream == nullptr) {
    return "no memory for the page's file";
  }
  std::string problem = write(stream);
  // The stream must be closed before memory and size are used, because open_memstream settles them
  // on a flush or close. A problem from the writer itself is kept in preference to one from
  // closing.
  if (std::fclose(stream) != 0 && problem.empty()) {
    problem = "no memory for the page's file";
  }
  if (problem.empty()) {
    encoded.assign(memory, memory + size);
  }
  // The buffer belongs to the caller of open_memstream, so it is freed after a failed write as
  // well.
  std::free(memory);
  return problem;
}

} // namespace

std::vector<DocumentFormat> EncodableFormats() {
  std::vector<DocumentFormat> formats{DocumentFormat::Jpeg, DocumentFormat::Png};
#if ESCL_HAVE_PDF
  formats.push_back(DocumentFormat::Pdf);
#endif
#if ESCL_HAVE_TIFF
  formats.push_back(DocumentFormat::Tiff);
#endif
  return formats;
}

std::string EncodePage(const ToolkitBitmap &bitmap, DocumentFormat format, int32_t jpegQuality,
                       std::vector<uint8_t> &encoded) {
  isisscan::Raster raster;
  std::string problem = isisscan::RasterOf(bitmap, raster);
  if (!problem.empty()) {
    return problem;
  }
  switch (format) {
  case DocumentFormat::Jpeg:
    return isisscan::EncodeJpeg(raster, jpegQuality, encoded);
  case DocumentFormat::Png:
    return ToMemory(encoded, [&](FILE *out) { return isisscan::WritePng(raster, out); });
  case DocumentFormat::Pdf:
#if ESCL_HAVE_PDF
    return ToMemory(encoded, [&](FILE *out) {
      isisscan::PdfDocument::Settings settings;
      settings.jpegQuality = jpegQuality;
      isisscan::PdfDocument document(settings, out);
      std::string added = document.AddPage(raster);
      return added.empty() ? document.Finish() : added;
    });
#else
    break;
#endif
  case DocumentFormat::Tiff:
#if ESCL_HAVE_TIFF
    return EncodeTiff(raster, encoded);
#else
    break;
#endif
  }
  // Reached through the break of a format whose writer is compiled out.
  return "this build does not write the format";
}

#if ESCL_HAVE_PDF

struct JobPdf::Impl {
  Impl(int32_t jpegQuality, FILE *out) : document(Settings(jpegQuality), out) {}
  static isisscan::PdfDocument::Settings Settings(int32_t jpegQuality) {
    isisscan::PdfDocument::Settings settings;
    settings.jpegQuality = jpegQuality;
    return settings;
  }
  isisscan::PdfDocument document;
};

JobPdf::JobPdf(int32_t jpegQuality, FILE *out) : impl_(new Impl(jpegQuality, out)) {}

std::string JobPdf::Add(const ToolkitBitmap &bitmap) {
  isisscan::Raster raster;
  const std::string problem = isisscan::RasterOf(bitmap, raster);
  return problem.empty() ? impl_->document.AddPage(raster) : problem;
}

std::string JobPdf::Finish() { return impl_->document.Finish(); }

#else

struct JobPdf::Impl {};

JobPdf::JobPdf(int32_t, FILE *) {}

std::string JobPdf::Add(const ToolkitBitmap &) { return "this build does not write PDF"; }

std::string JobPdf::Finish() { return "this build does not write PDF"; }

#endif

// Defaulted here rather than in the header because unique_ptr needs the complete Impl to delete
// it.
JobPdf::~JobPdf() = default;

} // namespace escl
