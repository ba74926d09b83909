// Pages of TIFF files through libtiff.
#include "tiff_pages.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

namespace virtual_scanner {

namespace {

// Reads pages out of TIFF files, either decoded to rows with white as zero, or raw with their
// strips as stored. ScanTiffFile counts the pages and, when asked, passes compressed pages that
// cannot go out as stored through Reencode, which packs each into one strip. ReadTiffPage fetches
// a single page by its index from a file opened afresh. Both go through Open, ReadFields and
// DeliveredFormat, and those helpers work on the directory that is current in the handle, so
// TIFFSetDirectory has to come first. Reencode writes and reads its strip through libtiff's client
// procedures on a MemoryFile, so no temporary file is made.
struct TiffCloser {
  // unique_ptr skips its deleter for a null pointer, so a failed open never reaches TIFFClose.
  void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

void QuietHandler(const char *, const char *, va_list) {}

// The handlers are global to libtiff, so this also replaces those set elsewhere in the process.
// Open sets them before TIFFOpen because opening itself can already report errors.
void Quiet() {
  // libtiff reports problems on stderr by default; the reason goes to the
  // caller instead.
  TIFFSetErrorHandler(QuietHandler);
  TIFFSetWarningHandler(QuietHandler);
}

// Returns an empty handle with *error set on failure. On success the first page is the current
// one.
TiffFile Open(const std::string &path, std::string *error) {
  Quiet();
  TiffFile tiff(TIFFOpen(path.c_str(), "r"));
  if (!tiff) {
    *error = "cannot open TIFF file " + path;
  }
  return tiff;
}

// Falls back to 200 when the tag is absent or its value lies outside 1 to 10000. The lower bound
// is written as a negated comparison so that NaN, for which every ordered comparison is false,
// falls back too. A stored 299.7 gives 300.
int32_t Resolution(TIFF *tiff, ttag_t tag) {
  float value = 0;
  if (TIFFGetField(tiff, tag, &value) != 1 || !(value >= 1.0f) || value > 10000.0f) {
    return 200;
  }
  return static_cast<int32_t>(std::lround(value));
}

// The current page of an open file as the scanner describes it.
struct PageFields {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  bool grey = false;   // one sample, white or black is zero
  bool colour = false; // 8-bit RGB
};

// Tags without a value leave the defaults of PageFields in place: a page without width or height
// keeps 0, which SizeFits then refuses. The Defaulted calls also apply the TIFF standard's default
// for an absent tag.
PageFields ReadFields(TIFF *tiff) {
  PageFields f;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &f.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &f.height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &f.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &f.planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &f.compression);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &f.photometric);
  f.grey = f.samples == 1 &&
           (f.photometric == PHOTOMETRIC_MINISWHITE || f.photometric == PHOTOMETRIC_MINISBLACK);
  f.colour = f.samples == 3 && f.bits == 8 && f.photometric == PHOTOMETRIC_RGB;
  return f;
}

// Must hold before DeliveredFormat narrows width and height to int32_t and before sizes are
// computed from them.
bool SizeFits(const PageFields &f) {
  return f.width > 0 && f.height > 0 && f.width <= 100000 && f.height <= 100000;
}

// The format a page is delivered in; raw: with the file's compression and
// photometric.
PageFormat DeliveredFormat(TIFF *tiff, const PageFields &f, bool raw) {
  PageFormat format;
  format.width = static_cast<int32_t>(f.width);
  format.height = static_cast<int32_t>(f.height);
  format.bitsPerSample = f.bits;
  format.samplesPerPixel = f.samples;
  format.planarConfig = f.planar;
  format.xResolution = Resolution(tiff, TIFFTAG_XRESOLUTION);
  format.yResolution = Resolution(tiff, TIFFTAG_YRESOLUTION);
  format.xPosition = 0;
  format.yPosition = 0;
  format.compression = raw ? f.compression : 1;
  // Decoded pages are labelled 0 (white is zero) for grey and 2 for RGB, whatever the file says.
  // For grey files with black as zero, this becomes true only through the inversion at the end of
  // ReadTiffPage.
  format.photometric = raw ? f.photometric : (f.grey ? 0 : 2);
  return format;
}

// A TIFF file in memory, for libtiff's client procedures.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  uint64_t at = 0;
};

// A position at or past the end yields 0 bytes and a read across the end yields a short count,
// which libtiff takes as a failed read.
tmsize_t MemoryRead(thandle_t handle, void *buffer, tmsize_t size) {
  auto *file = static_cast<MemoryFile *>(handle);
  const uint64_t left = file->at < file->bytes.size() ? file->bytes.size() - file->at : 0;
  const uint64_t count = std::min<uint64_t>(left, static_cast<uint64_t>(size));
  std::memcpy(buffer, file->bytes.data() + file->at, static_cast<size_t>(count));
  file->at += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t MemoryWrite(thandle_t handle, void *buffer, tmsize_t size) {
  auto *file = static_cast<MemoryFile *>(handle);
  const uint64_t end = file->at + static_cast<uint64_t>(size);
  // Grows only when the write passes the end, so going back to patch the header or a directory
  // overwrites in place. A gap left by seeking past the end is filled with zeros by resize.
  if (end > file->bytes.size()) {
    file->bytes.resize(static_cast<size_t>(end));
  }
  std::memcpy(file->bytes.data() + file->at, buffer, static_cast<size_t>(size));
  file->at = end;
  return size;
}

// Offsets are unsigned, so a negative one arrives wrapped and the addition wraps it back: SEEK_END
// with -10 on 100 bytes gives 90. Seeking past the end is allowed and allocates nothing by itself.
toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto *file = static_cast<MemoryFile *>(handle);
  const uint64_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->bytes.size() : 0;
  file->at = base + offset;
  return file->at;
}

// Nothing to release: the bytes belong to the MemoryFile, which has to outlive the handle so that
// a page just written can be opened again.
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile *>(handle)->bytes.size(); }
// 0 tells libtiff that mapping is not available, so it goes through MemoryRead. A mapped pointer
// would dangle once a write made the vector reallocate.
int MemoryMap(thandle_t, void **, toff_t *) { return 0; }
void MemoryUnmap(thandle_t, void *, toff_t) {}

// Rewinds first, because the writing pass leaves the position wherever its last write ended. The
// handle keeps a pointer to *file, so *file must outlive it.
TiffFile OpenMemory(MemoryFile *file, const char *mode) {
  file->at = 0;
  return TiffFile(TIFFClientOpen("memory", mode, file, MemoryRead, MemoryWrite, MemorySeek,
                                 MemoryClose, MemorySize, MemoryMap, MemoryUnmap));
}

// Whether the compressed data of the current page needs a field to decode
// that a zone's tags do not carry.
bool NeedsOtherFields(TIFF *tiff) {
  uint16_t predictor = 1, fillOrder = FILLORDER_MSB2LSB;
  uint32_t options = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
  if (fillOrder != FILLORDER_MSB2LSB) {
    return true;
  }
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  // The predictor tag belongs to the LZW and deflate codecs, so it is asked for only under those.
  // 1 means no prediction.
  if ((compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
       compression == COMPRESSION_DEFLATE) &&
      TIFFGetField(tiff, TIFFTAG_PREDICTOR, &predictor) == 1 && predictor != 1) {
    return true;
  }
  if (compression == COMPRESSION_CCITTFAX3 &&
      TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &options) == 1 && options != 0) {
    return true;
  }
  return compression == COMPRESSION_CCITTFAX4 &&
         TIFFGetField(tiff, TIFFTAG_GROUP4OPTIONS, &options) == 1 && options != 0;
}

// Re-encodes the current page of tiff, a compressed page, into one strip
// with the same compression (chunky) and its default options, and checks
// that it decodes to the page's pixels.
bool Reencode(TIFF *tiff, const PageFields &f, const std::string &where, OneStripPage *page,
              std::string *error) {
  const std::string cannot = "TIFF file " + where + " (compression " +
                             std::to_string(f.compression) + ", " +
                             std::to_string(TIFFNumberOfStrips(tiff)) +
                             " strips) must be encoded again to be sent, and cannot be: ";
  // Checked ahead of the codec test, so JPEG is refused even where libtiff could encode it.
  if (f.compression == COMPRESSION_JPEG || f.compression == COMPRESSION_OJPEG) {
    *error = cannot + "JPEG cannot be encoded again without loss";
    return false;
  }
  if (TIFFIsCODECConfigured(f.compression) != 1) {
    *error = cannot + "this build has no encoder for it";
    return false;
  }
  // Decoded: the planes one after another for separate planes.
  const tstrip_t strips = TIFFNumberOfStrips(tiff);
  const tmsize_t stripSize = TIFFStripSize(tiff);
  std::vector<uint8_t> decoded;
  for (tstrip_t strip = 0; strip < strips; ++strip) {
    const size_t at = decoded.size();
    // Each strip gets room for a full one and is then trimmed to what was decoded, as the last may
    // be shorter: 100 rows at 64 per strip end with a strip of 36.
    decoded.resize(at + static_cast<size_t>(stripSize));
    const tmsize_t got = TIFFReadEncodedStrip(tiff, strip, decoded.data() + at, stripSize);
    if (got < 0) {
      *error = cannot + "it does not decode";
      return false;
    }
    decoded.resize(at + static_cast<size_t>(got));
  }
  // Rows are padded to whole bytes: 2550 pixels of 1 bit take (2550 + 7) / 8 = 319 bytes. With
  // separate planes a row holds one sample per pixel, so 10 RGB pixels take 10 bytes per plane
  // instead of 30.
  const size_t rowBytes =
      (size_t(f.width) * f.bits * (f.planar == PLANARCONFIG_SEPARATE ? 1 : f.samples) + 7) / 8;
  const size_t planes = f.planar == PLANARCONFIG_SEPARATE ? f.samples : 1;
  // The interleaving below indexes by width, height and planes without further checks, so the size
  // has to match exactly here.
  if (decoded.size() != rowBytes * f.height * planes) {
    *error = cannot + "it decodes to the wrong number of bytes";
    return false;
  }
  std::vector<uint8_t> chunky;
  // Only colour pages get here with more than one plane, as grey has one sample; hence a sample is
  // one byte.
  if (planes > 1) { // 8-bit RGB
    chunky.resize(decoded.size());
    const size_t pixels = size_t(f.width) * f.height;
    for (size_t i = 0; i < pixels; ++i) {
      for (size_t s = 0; s < planes; ++s) {
        // With 4 pixels, green (s = 1) of pixel 2 moves from decoded[1 * 4 + 2 = 6] to chunky[2 *
        // 3 + 1 = 7].
        chunky[i * planes + s] = decoded[s * pixels + i];
      }
    }
  } else {
    chunky = std::move(decoded);
  }
  MemoryFile memory;
  {
    // Lives in a block of its own so that the writer is closed before the same memory is opened
    // for reading.
    TiffFile out = OpenMemory(&memory, "w");
    if (!out) {
      *error = cannot + "libtiff cannot write in memory";
      return false;
    }
    TIFFSetField(out.get(), TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(out.get(), TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(out.get(), TIFFTAG_BITSPERSAMPLE, f.bits);
    TIFFSetField(out.get(), TIFFTAG_SAMPLESPERPIXEL, f.samples);
    TIFFSetField(out.get(), TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(out.get(), TIFFTAG_PHOTOMETRIC, f.photometric);
    TIFFSetField(out.get(), TIFFTAG_COMPRESSION, f.compression);
    // As many rows per strip as the page has makes the whole page strip 0.
    TIFFSetField(out.get(), TIFFTAG_ROWSPERSTRIP, f.height);
    // The explicit flush writes out the directory and reports failure; TIFFClose returns nothing,
    // so an error there would go unseen.
    if (TIFFWriteEncodedStrip(out.get(), 0, chunky.data(), static_cast<tmsize_t>(chunky.size())) <
            0 ||
        TIFFFlush(out.get()) != 1) {
      *error = cannot + "encoding it again failed";
      return false;
    }
  }
  // Read back: the one strip as stored, and decoded once more to be sure it
  // holds the page's pixels.
  TiffFile in = OpenMemory(&memory, "r");
  if (!in || TIFFNumberOfStrips(in.get()) != 1) {
    *error = cannot + "the encoded page does not read back";
    return false;
  }
  const tmsize_t rawSize = static_cast<tmsize_t>(TIFFRawStripSize(in.get(), 0));
  // The spare byte leaves room for a decode longer than the page to show up as a wrong count.
  std::vector<uint8_t> check(chunky.size() + 1);
  page->bytes.resize(rawSize > 0 ? static_cast<size_t>(rawSize) : 0);
  // The order matters: the size is tested before it is used for reading, and the pixels are
  // compared only once the decoded count equals the page's.
  if (rawSize <= 0 || TIFFReadRawStrip(in.get(), 0, page->bytes.data(), rawSize) != rawSize ||
      TIFFReadEncodedStrip(in.get(), 0, check.data(), static_cast<tmsize_t>(check.size())) !=
          static_cast<tmsize_t>(chunky.size()) ||
      !std::equal(chunky.begin(), chunky.end(), check.begin())) {
    *error = cannot + "the encoded page does not decode to the same pixels";
    return false;
  }
  // Taken from the source page, since the copy in memory was given no resolution. The planar
  // configuration is then overridden because the strip is chunky even where the source had
  // separate planes.
  page->format = DeliveredFormat(tiff, f, true);
  page->format.planarConfig = PLANARCONFIG_CONTIG;
  return true;
}

} // namespace

// Entries are appended to *pages in page order, only for pages that were re-encoded, each with its
// zero-based index. One page that cannot be encoded again fails the whole scan, and entries added
// before it stay in *pages.
bool ScanTiffFile(const std::string &path, bool reencode, int32_t *count,
                  std::vector<OneStripPage> *pages, std::string *error) {
  TiffFile tiff = Open(path, error);
  if (!tiff) {
    return false;
  }
  *count = TIFFNumberOfDirectories(tiff.get());
  if (*count < 1) {
    *error = "TIFF file " + path + " holds no page";
    return false;
  }
  for (int32_t index = 0; reencode && index < *count; ++index) {
    const std::string where = path + " page " + std::to_string(index + 1);
    if (TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(index)) != 1) {
      *error = "TIFF file " + where + " cannot be read";
      return false;
    }
    const PageFields f = ReadFields(tiff.get());
    // Pages a zone refuses anyway are left as they are.
    if (f.compression == COMPRESSION_NONE ||
        (TIFFNumberOfStrips(tiff.get()) <= 1 && !NeedsOtherFields(tiff.get())) || !SizeFits(f) ||
        (!f.grey && !f.colour) ||
        PageBytes(DeliveredFormat(tiff.get(), f, false)) > kMaxPageBytes) {
      // Skipped pages get no entry. A Group 4 page in one strip with no options set is skipped,
      // while the same page in eight strips is re-encoded.
      continue;
    }
    OneStripPage page;
    page.page = index;
    if (!Reencode(tiff.get(), f, where, &page, error)) {
      return false;
    }
    pages->push_back(std::move(page));
  }
  return true;
}

// On failure *page may already hold the format and part of the bytes, so it is valid only when
// true is returned.
bool ReadTiffPage(const std::string &path, int32_t index, bool raw, TiffPage *page,
                  std::string *error) {
  TiffFile tiff = Open(path, error);
  if (!tiff) {
    return false;
  }
  const std::string where = path + " page " + std::to_string(index + 1);
  if (TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(index)) != 1) {
    *error = "TIFF file " + where + " cannot be read";
    return false;
  }
  const PageFields f = ReadFields(tiff.get());
  if (!SizeFits(f)) {
    *error = "TIFF file " + where + " has an impossible size";
    return false;
  }
  if (!f.grey && !f.colour) {
    *error = "TIFF file " + where + " is neither grey nor 8-bit RGB";
    return false;
  }
  PageFormat &format = page->format;
  format = DeliveredFormat(tiff.get(), f, raw);
  if (PageBytes(format) > kMaxPageBytes) {
    *error = "TIFF file " + where + " is too large";
    return false;
  }
  page->bytes.clear();
  // A raw strip's size is the file's own claim (StripByteCounts); no strip
  // holds more than the file, so a larger claim is not allocated.
  std::error_code sizeError;
  const uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
  const tstrip_t strips = TIFFNumberOfStrips(tiff.get());
  for (tstrip_t strip = 0; strip < strips; ++strip) {
    // The decoded size is worked out from the page's dimensions, which were bounded above, so only
    // the raw size needs checking against the file.
    const tmsize_t stripSize = raw ? static_cast<tmsize_t>(TIFFRawStripSize(tiff.get(), strip))
                                   : TIFFStripSize(tiff.get());
    // sizeError is tested first because file_size returns the largest uintmax_t on failure, which
    // would let any claim pass. The running total is bounded as well, since many strips could each
    // fit the file and together exceed the limit.
    if (stripSize <= 0 || (raw && (sizeError || static_cast<uintmax_t>(stripSize) > fileSize ||
                                   page->bytes.size() + static_cast<size_t>(stripSize) >
                                       static_cast<size_t>(kMaxPageBytes)))) {
      *error = "TIFF file " + where + " has a bad strip";
      return false;
    }
    const size_t at = page->bytes.size();
    page->bytes.resize(at + static_cast<size_t>(stripSize));
    const tmsize_t got =
        raw ? TIFFReadRawStrip(tiff.get(), strip, page->bytes.data() + at, stripSize)
            : TIFFReadEncodedStrip(tiff.get(), strip, page->bytes.data() + at, stripSize);
    if (got < 0) {
      *error = "TIFF file " + where + " cannot be decoded";
      return false;
    }
    page->bytes.resize(at + static_cast<size_t>(got));
  }
  if (!raw) {
    // Catches strips that decoded short, which would otherwise shift the rows after them. Raw
    // bytes have no expected total to compare with.
    if (static_cast<int64_t>(page->bytes.size()) != PageBytes(format)) {
      *error = "TIFF file " + where + " holds the wrong number of bytes";
      return false;
    }
    // Flipping every bit reverses the scale at any sample depth: an 8-bit black of 0 becomes 255,
    // and eight 1-bit pixels 0xF0 become 0x0F. Raw pages skip this and keep the file's photometric
    // in their format.
    if (f.grey && f.photometric == PHOTOMETRIC_MINISBLACK) {
      for (uint8_t &byte : page->bytes) {
        byte = static_cast<uint8_t>(~byte);
      }
    }
  }
  return true;
}

} // namespace virtual_scanner
