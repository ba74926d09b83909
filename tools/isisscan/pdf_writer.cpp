// PDF files written object by object as the pages arrive. A page's image
// goes to the file as soon as it is encoded, the page (its content and
// dictionary) once its text is known; only the objects' offsets and the
// pages' object numbers stay in memory, so a long batch takes no more
// memory than one page. The page tree, the catalog, the cross-reference
// table and the trailer follow the last page.
//
// The images hold the page already compressed: bilevel pages libtiff's
// Group 4 data (CCITTFaxDecode), grey and colour pages libjpeg's
// (DCTDecode), or zlib's (FlateDecode) when lossless. A page's text is an
// invisible layer under the image (rendering mode 3): each word placed and
// stretched over its box in a font whose every glyph is half an em wide,
// codes being the characters' UTF-16 values, so that text extraction and
// search find the words where they are printed.
//
// A PDF library would keep the whole document in memory until it is saved,
// or write no archival files; this writer is small, and the tests check its
// files with qpdf and poppler.
#include <zlib.h>

#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <ctime>
#include <random>

#include "page_writers.h"

namespace isisscan {

namespace {

// Object numbers fixed before the pages: the rest follow in order.
constexpr uint32_t kCatalog = 1;
constexpr uint32_t kPageTree = 2;
constexpr uint32_t kInfo = 3;
constexpr uint32_t kFirstFree = 4;

double Points(int32_t pixels, int32_t dpi) { return pixels * 72.0 / (dpi > 0 ? dpi : 72); }

// The page's rows through zlib into encoded.
std::string DeflateRows(Raster &raster, std::vector<uint8_t> &encoded) {
  z_stream zip{};
  if (deflateInit(&zip, Z_DEFAULT_COMPRESSION) != Z_OK) {
    return "zlib could not start";
  }
  std::vector<Bytef> chunk(1 << 16);
  int result = Z_OK;
  for (int32_t y = 0; y <= raster.height && result != Z_STREAM_END; ++y) {
    const bool last = y == raster.height;
    zip.next_in = last ? nullptr : const_cast<Bytef *>(raster.RgbRow(y)); // zlib only reads it
    zip.avail_in = last ? 0 : static_cast<uInt>(raster.stride);
    do {
      zip.next_out = chunk.data();
      zip.avail_out = static_cast<uInt>(chunk.size());
      result = deflate(&zip, last ? Z_FINISH : Z_NO_FLUSH);
      encoded.insert(encoded.end(), chunk.data(), chunk.data() + (chunk.size() - zip.avail_out));
    } while (zip.avail_out == 0 && result != Z_STREAM_ERROR);
  }
  deflateEnd(&zip);
  return result == Z_STREAM_END ? "" : "zlib could not compress the page";
}

// The UTF-16 code units of UTF-8 text; a character outside the basic plane
// or a broken sequence becomes U+FFFD (one code, one glyph's width).
std::vector<uint16_t> Utf16(const std::string &text) {
  std::vector<uint16_t> units;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 0;
    uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
    bool good = length > 0 && i + length <= text.size();
    for (int k = 1; good && k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      good = (next >> 6) == 2;
      code = (code << 6) | (next & 0x3F);
    }
    good = good && !(code >= 0xD800 && code <= 0xDFFF);
    units.push_back(good ? static_cast<uint16_t>(code) : 0xFFFD);
    i += good ? length : 1;
    while (!good && i < text.size() && (static_cast<uint8_t>(text[i]) >> 6) == 2) {
      ++i; // the rest of a character outside the plane
    }
  }
  return units;
}

// A CMap that reads every two-byte code as the UTF-16 character it is.
std::string IdentityToUnicode() {
  std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A range's codes may differ in their last byte only, and a block holds
  // at most 100 ranges.
  for (int high = 0; high < 256; high += 100) {
    const int count = high + 100 <= 256 ? 100 : 256 - high;
    cmap += std::to_string(count) + " beginbfrange\n";
    char line[32];
    for (int h = high; h < high + count; ++h) {
      const unsigned byte = static_cast<unsigned>(h) & 0xFFu;
      std::snprintf(line, sizeof(line), "<%02X00> <%02XFF> <%02X00>\n", byte, byte, byte);
      cmap += line;
    }
    cmap += "endbfrange\n";
  }
  return cmap + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", value);
  return text;
}

// Text with the characters XML must escape.
std::string XmlEscaped(const std::string &text) {
  std::string escaped;
  for (char c : text) {
    escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  }
  return escaped;
}

} // namespace

PdfDocument::PdfDocument(const Settings &settings, FILE *out)
    : settings_(settings), out_(out), offsets_(kFirstFree, 0) {}

PdfDocument::~PdfDocument() = default;

bool PdfDocument::Put(const void *bytes, size_t size) {
  if (size > 0 && std::fwrite(bytes, 1, size, out_) != size) {
    failed_ = true;
  }
  written_ += size;
  return !failed_;
}

bool PdfDocument::Put(const std::string &text) { return Put(text.data(), text.size()); }

uint32_t PdfDocument::NewObject() {
  offsets_.push_back(0);
  return static_cast<uint32_t>(offsets_.size() - 1);
}

bool PdfDocument::BeginObject(uint32_t object) {
  offsets_[object] = written_;
  return Put(std::to_string(object) + " 0 obj\n");
}

bool PdfDocument::WriteObject(uint32_t object, const std::string &body) {
  return BeginObject(object) && Put(body) && Put("\nendobj\n");
}

bool PdfDocument::WriteStream(uint32_t object, const std::string &dictionary, const void *bytes,
                              size_t size) {
  return BeginObject(object) &&
         Put("<< " + dictionary + " /Length " + std::to_string(size) + " >>\nstream\n") &&
         Put(bytes, size) && Put("\nendstream\nendobj\n");
}

std::string PdfDocument::Start() {
  if (started_) {
    return "";
  }
  started_ = true;
  // A comment of bytes above 127 marks the file as binary.
  Put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  return failed_ ? "the file could not be written" : "";
}

std::string PdfDocument::AddImage(Raster &raster, int32_t *image) {
  std::string problem = Start();
  std::vector<uint8_t> encoded;
  std::string filter;
  const bool colour = raster.kind == Raster::Kind::Rgb;
  std::string dictionary = "/Type /XObject /Subtype /Image /Width " + std::to_string(raster.width) +
                           " /Height " + std::to_string(raster.height) + " /ColorSpace " +
                           (colour ? "/DeviceRGB" : "/DeviceGray");
  if (!problem.empty()) {
    return problem;
  }
  if (raster.kind == Raster::Kind::Bilevel) {
    problem = EncodeGroup4(raster, encoded);
    // Pure two-dimensional coding; without BlackIs1 the coded black runs
    // are black, as in a min-is-white TIFF.
    dictionary += " /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " +
                  std::to_string(raster.width) + " /Rows " + std::to_string(raster.height) + " >>";
  } else if (settings_.lossless) {
    problem = DeflateRows(raster, encoded);
    dictionary += " /BitsPerComponent 8 /Filter /FlateDecode";
  } else {
    problem = EncodeJpeg(raster, settings_.jpegQuality, encoded);
    dictionary += " /BitsPerComponent 8 /Filter /DCTDecode";
  }
  if (!problem.empty()) {
    return problem;
  }
  Image entry;
  entry.object = NewObject();
  entry.width = raster.width;
  entry.height = raster.height;
  entry.pointsWide = Points(raster.width, raster.xResolution);
  entry.pointsHigh = Points(raster.height, raster.yResolution);
  if (!WriteStream(entry.object, dictionary, encoded.data(), encoded.size())) {
    return "the file could not be written";
  }
  *image = nextImage_++;
  images_.emplace(*image, entry);
  return "";
}

uint32_t PdfDocument::TextFont() {
  if (font_ != 0) {
    return font_;
  }
  font_ = NewObject();
  const uint32_t descendant = NewObject();
  const uint32_t descriptor = NewObject();
  const uint32_t toUnicode = NewObject();
  // Invisible text needs no font program; the descriptor only says the
  // glyphs' size.
  WriteObject(font_, "<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding "
                     "/Identity-H /DescendantFonts [" +
                         std::to_string(descendant) + " 0 R] /ToUnicode " +
                         std::to_string(toUnicode) + " 0 R >>");
  WriteObject(descendant, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont "
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
                          ">> /FontDescriptor " +
                              std::to_string(descriptor) +
                              " 0 R /DW 500 /CIDToGIDMap /Identity >>");
  WriteObject(descriptor, "<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 /FontBBox "
                          "[0 0 500 1000] /ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 "
                          "/StemV 80 >>");
  const std::string cmap = IdentityToUnicode();
  WriteStream(toUnicode, "", cmap.data(), cmap.size());
  return font_;
}

std::string PdfDocument::AddPage(int32_t image, const PageText *text) {
  const auto found = images_.find(image);
  if (found == images_.end()) {
    return "no such image";
  }
  const Image entry = found->second;
  images_.erase(found);
  const bool hasText = text != nullptr && !text->words.empty();
  const uint32_t font = hasText ? TextFont() : 0;
  const double xScale = entry.pointsWide / entry.width;
  const double yScale = entry.pointsHigh / entry.height;
  std::string content;
  if (hasText) {
    // Under the image: drawn first, in rendering mode 3 (neither filled nor
    // stroked).
    content += "BT\n3 Tr\n";
    const std::vector<PageWord> &words = text->words;
    for (size_t i = 0; i < words.size(); ++i) {
      const PageWord &word = words[i];
      std::vector<uint16_t> codes = Utf16(word.text);
      if (codes.empty() || word.right <= word.left || word.bottom <= word.top) {
        continue;
      }
      // A word followed on its line takes a space up to the next word, so
      // that text extraction reads the line as one and a search finds a
      // phrase.
      int32_t right = word.right;
      if (!word.lineEnd && i + 1 < words.size() && words[i + 1].left > word.right) {
        codes.push_back(' ');
        right = words[i + 1].left;
      }
      const double size = (word.bottom - word.top) * yScale;
      const double wide = (right - word.left) * xScale;
      const double stretch = 100.0 * wide / (codes.size() * 0.5 * size);
      content += "/F1 " + Number(size) + " Tf " + Number(stretch) + " Tz 1 0 0 1 " +
                 Number(word.left * xScale) + " " + Number((entry.height - word.bottom) * yScale) +
                 " Tm <";
      char hex[8];
      for (uint16_t code : codes) {
        std::snprintf(hex, sizeof(hex), "%04X", code);
        content += hex;
      }
      content += "> Tj\n";
    }
    content += "ET\n";
  }
  content +=
      "q " + Number(entry.pointsWide) + " 0 0 " + Number(entry.pointsHigh) + " 0 0 cm /Im1 Do Q\n";
  const uint32_t contents = NewObject();
  const uint32_t page = NewObject();
  WriteStream(contents, "", content.data(), content.size());
  std::string resources = "/XObject << /Im1 " + std::to_string(entry.object) + " 0 R >>";
  if (hasText) {
    resources += " /Font << /F1 " + std::to_string(font) + " 0 R >>";
  }
  WriteObject(page, "<< /Type /Page /Parent " + std::to_string(kPageTree) + " 0 R /MediaBox [0 0 " +
                        Number(entry.pointsWide) + " " + Number(entry.pointsHigh) +
                        "] /Resources << " + resources + " >> /Contents " +
                        std::to_string(contents) + " 0 R >>");
  if (failed_) {
    return "the file could not be written";
  }
  pages_.push_back(page);
  return "";
}

std::string PdfDocument::AddPage(Raster &raster, const PageText *text) {
  int32_t image = 0;
  std::string problem = AddImage(raster, &image);
  return problem.empty() ? AddPage(image, text) : problem;
}

std::string PdfDocument::Finish() {
  std::string problem = Start();
  if (!problem.empty()) {
    return problem;
  }
  std::string kids;
  for (uint32_t page : pages_) {
    kids += std::to_string(page) + " 0 R ";
  }
  WriteObject(kPageTree, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                             std::to_string(pages_.size()) + " >>");

  // The creation time, in the Info dictionary's form and the metadata's.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char pdfDate[32];
  char xmpDate[32];
  std::strftime(pdfDate, sizeof(pdfDate), "D:%Y%m%d%H%M%SZ", &utc);
  std::strftime(xmpDate, sizeof(xmpDate), "%Y-%m-%dT%H:%M:%SZ", &utc);
  const std::string producer = "isisscan";
  WriteObject(kInfo, "<< /Producer (" + producer + ") /CreationDate (" + pdfDate + ") >>");

  std::string catalog = "<< /Type /Catalog /Pages " + std::to_string(kPageTree) + " 0 R";
  if (settings_.archival) {
    const uint32_t metadata = NewObject();
    const std::string xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
        "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n"
        "<xmp:CreateDate>" +
        std::string(xmpDate) + "</xmp:CreateDate>\n<pdf:Producer>" + XmlEscaped(producer) +
        "</pdf:Producer>\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>";
    WriteStream(metadata, "/Type /Metadata /Subtype /XML", xmp.data(), xmp.size());
    const uint32_t profile = NewObject();
    WriteStream(profile, "/N 3", settings_.colourProfile.data(), settings_.colourProfile.size());
    catalog += " /Metadata " + std::to_string(metadata) +
               " 0 R /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "
               "/OutputConditionIdentifier (sRGB) /Info (sRGB) /DestOutputProfile " +
               std::to_string(profile) + " 0 R >>]";
  }
  WriteObject(kCatalog, catalog + " >>");

  const uint64_t table = written_;
  std::string xref = "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
  Put(xref);
  char line[24];
  for (size_t object = 1; object < offsets_.size(); ++object) {
    std::snprintf(line, sizeof(line), "%010" PRIu64 " 00000 n \n", offsets_[object]);
    Put(line, 20);
  }
  // A file identifier, random: two runs never make the same one.
  std::random_device source;
  std::mt19937_64 random(
      (static_cast<uint64_t>(source()) << 32) ^ source() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char id[40];
  std::snprintf(id, sizeof(id), "%016" PRIx64 "%016" PRIx64, random(), random());
  Put("trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " +
      std::to_string(kCatalog) + " 0 R /Info " + std::to_string(kInfo) + " 0 R /ID [<" + id +
      "> <" + id + ">] >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n");
  return failed_ ? "the file could not be written" : "";
}

} // namespace isisscan
