// The writers of the formats whose library this build does not have (the
// Win32 build has neither libpng, libjpeg nor zlib). isisscan refuses
// such a format before it scans (FileTypeAvailable); these answer in case
// one is called all the same.
#include "page_writers.h"

namespace isisscan {

#if !ISISSCAN_HAVE_PNG || !ISISSCAN_HAVE_JPEG || !ISISSCAN_HAVE_PDF
namespace {

const char kMissing[] = "the format is not available in this build";

} // namespace
#endif

#if !ISISSCAN_HAVE_PNG
std::string WritePng(Raster &, FILE *) { return kMissing; }
#endif

#if !ISISSCAN_HAVE_JPEG
std::string WriteJpeg(Raster &, int32_t, FILE *) { return kMissing; }
std::string EncodeJpeg(Raster &, int32_t, std::vector<uint8_t> &) { return kMissing; }
#endif

#if !ISISSCAN_HAVE_PDF
PdfDocument::PdfDocument(const Settings &settings, FILE *out) : settings_(settings), out_(out) {}
PdfDocument::~PdfDocument() = default;
std::string PdfDocument::AddImage(Raster &, int32_t *) { return kMissing; }
std::string PdfDocument::AddPage(int32_t, const PageText *) { return kMissing; }
std::string PdfDocument::AddPage(Raster &, const PageText *) { return kMissing; }
std::string PdfDocument::Finish() { return kMissing; }
#endif

} // namespace isisscan
