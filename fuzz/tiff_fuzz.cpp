// Takes the input as a TIFF file that a virtual scanner profile names as its
// pages: the first byte chooses whether the scanner decodes the pages (tag
// 259 at 1) or sends their strips as stored (which makes the profile reader
// re-encode pages that need it); the rest is the file. The profile is read
// as the driver reads it, then the scanner is loaded through the library
// and one page is scanned with no file output. Files with large or many
// pages are refused before anything reads them, so that each input stays
// cheap. After every input no driver is loaded and no storage or
// descriptor is left behind.
#include <stdarg.h>
#include <stdint.h>
#include <tiffio.h>

#include <string>

#include "fuzz_support.h"
#include "imaging_test_control.h"
#include "isis_test_control.h"
#include "isisacq.h"
#include "virtual_scanner.h"

namespace {

constexpr int64_t kMaxFuzzPageBytes = int64_t(1) << 20;
constexpr int kMaxFuzzPages = 8;

const char kDecodedProfile[] = R"({"name": "Fuzz Tiff", "pages": {"tiff": "page.tif"}})";
const char kRawProfile[] = R"({"name": "Fuzz Tiff", "pages": {"tiff": "page.tif"},
  "tags": {"Compression": {"value": 4, "choices": [1, 4]}}})";

std::string profiles, settings;

void Quiet(const char *, const char *, va_list) {}

// True when every page of the file is small enough to decode at once.
bool SmallPages(const std::string &path) {
  TIFF *tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) {
    return true; // the profile reader refuses it without decoding anything
  }
  bool small = true;
  int pages = 0;
  do {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    // Pixels times bits per pixel can pass 64 bits (a file may claim any
    // width, height and depth), so the pixels are bounded instead.
    const uint64_t bitsPerPixel = uint64_t(samples == 0 ? 1 : samples) * (bits == 0 ? 1 : bits);
    small = ++pages <= kMaxFuzzPages &&
            uint64_t(width) * height <= uint64_t(kMaxFuzzPageBytes) * 8 / bitsPerPixel;
  } while (small && TIFFReadDirectory(tiff) == 1);
  TIFFClose(tiff);
  return small;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::string scratch = fuzz_support::ScratchFolder("tiff");
  profiles = scratch + "/profiles";
  settings = scratch + "/settings";
  std::filesystem::create_directories(profiles);
  std::filesystem::create_directories(settings);
  // libtiff reports on stderr by default; the driver silences it the same way.
  TIFFSetErrorHandler(Quiet);
  TIFFSetWarningHandler(Quiet);
  IsisTraceEnable(0);
  IsisSetProfileFolder(profiles.c_str());
  IsisSetSettingsFolder(settings.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) {
    return -1;
  }
  const fuzz_support::Leftovers before;
  fuzz_support::EmptyFolder(profiles);
  fuzz_support::EmptyFolder(settings);
  const std::string page = profiles + "/page.tif";
  if (!fuzz_support::WriteFile(page, data + 1, size - 1)) {
    fuzz_support::Fail("cannot write the TIFF file", 0);
  }
  if (!SmallPages(page)) {
    return -1; // too costly to decode; not kept in the corpus
  }
  const std::string profileText = (data[0] & 1) != 0 ? kRawProfile : kDecodedProfile;
  virtual_scanner::Profile profile;
  std::string error;
  if (virtual_scanner::ParseProfile(profileText, profiles, &profile, &error)) {
    fuzz_support::WriteFile(profiles + "/tiff.json",
                            reinterpret_cast<const uint8_t *>(profileText.data()),
                            profileText.size());
    if (fuzz_support::Check(D_ISISLoadDriver("Fuzz Tiff"), "D_ISISLoadDriver") == RC_SUCCESS) {
      fuzz_support::ScanOnePage();
      fuzz_support::Unload();
    }
  }
  fuzz_support::CheckNothingLeft(before);
  return 0;
}
