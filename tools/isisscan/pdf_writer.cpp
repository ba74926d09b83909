// PDF files through libharu. Each page's image is an XObject stream built
// from libharu's object calls, as its own image loaders build them, and
// holds the page already compressed: bilevel pages libtiff's Group 4 data
// (CCITTFaxDecode), grey and colour pages libjpeg's (DCTDecode), or zlib's
// (FlateDecode) when lossless. A document
// of many pages then keeps only compressed pages in memory until it is
// saved; libharu's raw images would keep them uncompressed.
#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <zlib.h>

#include "page_writers.h"

namespace isisscan {

namespace {

// libharu calls this for every error; the call that failed then returns its
// error status, which the callers check.
extern "C" void OnPdfError(HPDF_STATUS error, HPDF_STATUS detail, void *user) {
  auto *first = static_cast<std::string *>(user);
  if (first->empty()) {
    char text[64];
    std::snprintf(text, sizeof(text), "libharu error 0x%04X (detail %u)",
                  static_cast<unsigned>(error), static_cast<unsigned>(detail));
    *first = text;
  }
}

// An image XObject of the page's size; null on failure.
HPDF_Dict NewImage(HPDF_Doc pdf, const Raster &raster, const char *colourSpace, int bits) {
  HPDF_Dict image = HPDF_DictStream_New(pdf->mmgr, pdf->xref);
  if (image == nullptr) {
    return nullptr;
  }
  image->header.obj_class |= HPDF_OSUBCLASS_XOBJECT;
  HPDF_STATUS status = HPDF_Dict_AddName(image, "Type", "XObject");
  status |= HPDF_Dict_AddName(image, "Subtype", "Image");
  status |= HPDF_Dict_AddName(image, "ColorSpace", colourSpace);
  status |= HPDF_Dict_AddNumber(image, "Width", static_cast<HPDF_INT32>(raster.width));
  status |= HPDF_Dict_AddNumber(image, "Height", static_cast<HPDF_INT32>(raster.height));
  status |= HPDF_Dict_AddNumber(image, "BitsPerComponent", bits);
  return status == HPDF_OK ? image : nullptr;
}

// The image of a bilevel page from its Group 4 data; null on failure.
HPDF_Image Group4Image(HPDF_Doc pdf, const Raster &raster, const std::vector<uint8_t> &encoded) {
  HPDF_Dict image = NewImage(pdf, raster, "DeviceGray", 1);
  HPDF_Dict parameters = image != nullptr ? HPDF_Dict_New(pdf->mmgr) : nullptr;
  if (parameters == nullptr) {
    return nullptr;
  }
  // Pure two-dimensional coding; without BlackIs1 the coded black runs are
  // black, as in a min-is-white TIFF.
  HPDF_STATUS status = HPDF_Dict_AddNumber(parameters, "K", -1);
  status |= HPDF_Dict_AddNumber(parameters, "Columns", static_cast<HPDF_INT32>(raster.width));
  status |= HPDF_Dict_AddNumber(parameters, "Rows", static_cast<HPDF_INT32>(raster.height));
  image->filter = HPDF_STREAM_FILTER_CCITT_DECODE; // written as it stands, named in Filter
  image->filterParams = parameters;
  if (!encoded.empty()) {
    status |=
        HPDF_Stream_Write(image->stream, encoded.data(), static_cast<HPDF_UINT>(encoded.size()));
  }
  return status == HPDF_OK ? image : nullptr;
}

// The image of a grey or colour page from its JPEG data; null on failure.
HPDF_Image JpegImage(HPDF_Doc pdf, const Raster &raster, const std::vector<uint8_t> &encoded) {
  const bool colour = raster.kind == Raster::Kind::Rgb;
  HPDF_Dict image = NewImage(pdf, raster, colour ? "DeviceRGB" : "DeviceGray", 8);
  if (image == nullptr) {
    return nullptr;
  }
  image->filter = HPDF_STREAM_FILTER_DCT_DECODE; // written as it stands, named in Filter
  const HPDF_STATUS status =
      HPDF_Stream_Write(image->stream, encoded.data(), static_cast<HPDF_UINT>(encoded.size()));
  return status == HPDF_OK ? image : nullptr;
}

// libharu compresses a Flate stream itself when it writes it; this stream
// is compressed already, so its filter is left none (the data is written as
// it stands) and named here, among the dictionary's entries.
extern "C" HPDF_STATUS NameFlateFilter(HPDF_Dict, HPDF_Stream stream) {
  return HPDF_Stream_WriteStr(stream, "/Filter /FlateDecode\012");
}

// The image of a grey or colour page, its rows through zlib; null on
// failure.
HPDF_Image FlateImage(HPDF_Doc pdf, Raster &raster) {
  const bool colour = raster.kind == Raster::Kind::Rgb;
  HPDF_Dict image = NewImage(pdf, raster, colour ? "DeviceRGB" : "DeviceGray", 8);
  z_stream zip{};
  if (image == nullptr || deflateInit(&zip, Z_DEFAULT_COMPRESSION) != Z_OK) {
    return nullptr;
  }
  image->write_fn = NameFlateFilter;
  std::vector<Bytef> chunk(1 << 16);
  HPDF_STATUS status = HPDF_OK;
  int result = Z_OK;
  for (int32_t y = 0; y <= raster.height && status == HPDF_OK && result != Z_STREAM_END; ++y) {
    const bool last = y == raster.height;
    zip.next_in = last ? nullptr : const_cast<Bytef *>(raster.RgbRow(y));
    zip.avail_in = last ? 0 : static_cast<uInt>(raster.stride);
    do {
      zip.next_out = chunk.data();
      zip.avail_out = static_cast<uInt>(chunk.size());
      result = deflate(&zip, last ? Z_FINISH : Z_NO_FLUSH);
      const auto produced = static_cast<HPDF_UINT>(chunk.size() - zip.avail_out);
      if (produced > 0) {
        status = HPDF_Stream_Write(image->stream, chunk.data(), produced);
      }
    } while (zip.avail_out == 0 && status == HPDF_OK && result != Z_STREAM_ERROR);
  }
  deflateEnd(&zip);
  return status == HPDF_OK && result == Z_STREAM_END ? image : nullptr;
}

HPDF_REAL Points(int32_t pixels, int32_t dpi) {
  return static_cast<HPDF_REAL>(pixels * 72.0 / (dpi > 0 ? dpi : 72));
}

} // namespace

struct PdfDocument::Handle {
  HPDF_Doc pdf = nullptr;
  std::string error; // libharu's first error
};

PdfDocument::PdfDocument(const Settings &settings)
    : handle_(std::make_unique<Handle>()), settings_(settings) {
  handle_->pdf = HPDF_New(OnPdfError, &handle_->error);
  if (handle_->pdf != nullptr) {
    HPDF_SetCompressionMode(handle_->pdf, HPDF_COMP_ALL);
  }
}

PdfDocument::~PdfDocument() {
  if (handle_->pdf != nullptr) {
    HPDF_Free(handle_->pdf);
  }
}

std::string PdfDocument::AddPage(Raster &raster) {
  HPDF_Doc pdf = handle_->pdf;
  if (pdf == nullptr) {
    return "libharu could not start a document";
  }
  HPDF_Image image = nullptr;
  if (raster.kind == Raster::Kind::Bilevel) {
    std::vector<uint8_t> encoded;
    std::string problem = EncodeGroup4(raster, encoded);
    if (!problem.empty()) {
      return problem;
    }
    image = Group4Image(pdf, raster, encoded);
  } else if (settings_.lossless) {
    image = FlateImage(pdf, raster);
  } else {
    std::vector<uint8_t> encoded;
    std::string problem = EncodeJpeg(raster, settings_.jpegQuality, encoded);
    if (!problem.empty()) {
      return problem;
    }
    image = JpegImage(pdf, raster, encoded);
  }
  HPDF_Page page = image != nullptr ? HPDF_AddPage(pdf) : nullptr;
  if (page == nullptr) {
    return handle_->error.empty() ? "libharu could not add the page" : handle_->error;
  }
  const HPDF_REAL width = Points(raster.width, raster.xResolution);
  const HPDF_REAL height = Points(raster.height, raster.yResolution);
  HPDF_STATUS status = HPDF_Page_SetWidth(page, width);
  status |= HPDF_Page_SetHeight(page, height);
  status |= HPDF_Page_DrawImage(page, image, 0, 0, width, height);
  if (status != HPDF_OK) {
    return handle_->error.empty() ? "libharu could not draw the page" : handle_->error;
  }
  ++pages_;
  return "";
}

std::string PdfDocument::Save(FILE *out) {
  if (handle_->pdf == nullptr) {
    return "libharu could not start a document";
  }
  // Through memory, so that the file's writing and closing are checked here.
  HPDF_Doc pdf = handle_->pdf;
  if (HPDF_SaveToStream(pdf) != HPDF_OK) {
    return handle_->error.empty() ? "libharu could not make the file" : handle_->error;
  }
  std::vector<HPDF_BYTE> chunk(1 << 16);
  bool written = true;
  for (;;) {
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(chunk.size());
    const HPDF_STATUS status = HPDF_ReadFromStream(pdf, chunk.data(), &size);
    if (size > 0 && std::fwrite(chunk.data(), 1, size, out) != size) {
      written = false;
      break;
    }
    if (status == HPDF_STREAM_EOF) {
      break;
    }
    if (status != HPDF_OK) {
      return handle_->error.empty() ? "libharu could not read the file back" : handle_->error;
    }
  }
  return written ? "" : "the file could not be written";
}

} // namespace isisscan
