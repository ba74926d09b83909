// A finished one-page file's page added to another file, its fields and
// strips as they are.
#include <vector>

#include "file_errors.h"
#include "imaging_toolkit.h"
#include "page_file_parts.h"

namespace {

// A field of a page, from one TIFF to another.
template <typename T> void CopyField(TIFF *from, TIFF *to, uint32_t tag) {
  // T must be the type libtiff stores for the tag: TIFFGetField writes through an untyped variadic
  // pointer, and a narrower T would be overrun.
  T value;
  // A field the source does not have is left unset in the target too.
  if (TIFFGetField(from, tag, &value) == 1) {
    TIFFSetField(to, tag, value);
  }
}

} // namespace

int32_t AddPageOf(const std::string &source, const std::string &name, uint64_t limit) {
  PageFile from;
  from.name = source;
  FileIdentity identity;
  int error = OpenExistingFile(source.c_str(), &from.channel.fd);
  if (error == 0 && IdentityOfOpenFile(from.channel.fd, &identity) == 0) {
    // The channel answers size queries and SEEK_END from end, so it has to hold the source's size
    // before libtiff opens the handle.
    from.channel.end = identity.size;
  }
  if (error != 0 || !OpenTiff(&from, "rm")) {
    if (error == 0) {
      CloseFile(from.channel.fd);
    }
    SetFileError("cannot write", name, "the page's own file cannot be read back");
    return IMG_ERR_WRITE_FAILED;
  }
  PageFile *to = nullptr;
  // The source's whole size serves as the page's byte count, with no measure to refine it. When
  // name has gone, IMG_ERR_NOT_BEGUN goes back to the caller and nothing is copied.
  int32_t r = OpenAppendPageFile(name, identity.size, PageMeasure(), limit, &to);
  if (r == IMG_OK) {
    TIFF *in = from.tif;
    TIFF *out = PageTiff(to);
    // Fields go in before any strip, since libtiff needs the image layout to place strips. They
    // are grouped by value type, one CopyField instance for each.
    for (uint32_t tag :
         {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP, TIFFTAG_GROUP3OPTIONS}) {
      CopyField<uint32_t>(in, out, tag);
    }
    for (uint32_t tag :
         {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_COMPRESSION, TIFFTAG_PHOTOMETRIC,
          TIFFTAG_PLANARCONFIG, TIFFTAG_RESOLUTIONUNIT, TIFFTAG_FILLORDER}) {
      CopyField<uint16_t>(in, out, tag);
    }
    for (uint32_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION}) {
      CopyField<float>(in, out, tag);
    }
    uint16_t *red, *green, *blue;
    // Comes after BITSPERSAMPLE has been copied, because libtiff takes the length of the three
    // arrays from it. The arrays still belong to the source handle, and libtiff copies them.
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue) == 1) {
      TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    }
    std::vector<uint8_t> strip;
    // Strips travel still compressed, which is why compression, fill order and Group 3 options had
    // to be copied unchanged. The first short read or write ends the loop through r.
    for (uint32_t i = 0; i < TIFFNumberOfStrips(in) && r == IMG_OK; ++i) {
      strip.resize(size_t(TIFFRawStripSize(in, i)));
      const tmsize_t size = tmsize_t(strip.size());
      if (TIFFReadRawStrip(in, i, strip.data(), size) != size ||
          TIFFWriteRawStrip(out, i, strip.data(), size) != size) {
        r = PageWriteFailure(to);
      }
    }
    // Either call frees the target, so it must not be touched afterwards.
    if (r == IMG_OK) {
      r = CommitPage(to);
    } else {
      AbandonPage(to);
    }
  }
  // Reached whether or not the target opened, and only after the copying, which reads through this
  // handle.
  CloseTiff(&from);
  CloseFile(from.channel.fd);
  return r;
}
