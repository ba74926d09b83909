#include "virtual_fixture.h"
#include "toolkit_trace.h"

#include <filesystem>
#include <sstream>

#include <tiffio.h>

namespace acquire_test {

TestPage VirtualPage(const virtual_scanner::PageFormat &format, int32_t n) {
  TestPage page;
  page.width = format.width;
  page.height = format.height;
  page.bitsPerPixel = format.bitsPerSample * format.samplesPerPixel;
  page.planar = format.planarConfig;
  page.compression = format.compression;
  page.photometric = format.photometric;
  page.xResolution = format.xResolution;
  page.yResolution = format.yResolution;
  page.data = virtual_scanner::GeneratedPage(format, n);
  const size_t row = size_t(virtual_scanner::RowBytes(format));
  const size_t w = size_t(page.width);
  const size_t plane = w * size_t(page.height);
  for (size_t y = 0; y < size_t(page.height); ++y) {
    const uint8_t *bytes = page.data.data() + y * row;
    for (size_t x = 0; x < w; ++x) {
      uint32_t v = 0;
      switch (page.bitsPerPixel) {
      case 1:
        // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
        v = (bytes[x / 8] >> (7 - x % 8)) & 1u;
        break;
      case 3:
      case 4:
        // Two pixels share a byte, the left one in the high half. From 0x5A, 4-bit pixels are 5
        // and 10; 3-bit pixels drop the top bit of each half and are 5 and 2.
        v = (bytes[x / 2] >> (x % 2 == 0 ? 4 : 0)) & (page.bitsPerPixel == 3 ? 7u : 15u);
        break;
      case 8:
        v = bytes[x];
        break;
      default: {
        const uint8_t *d = page.data.data();
        uint8_t r, g, b;
        if (page.planar == 2) {
          // Three whole planes follow one another, so green starts width * height bytes after red.
          r = d[y * w + x], g = d[plane + y * w + x], b = d[2 * plane + y * w + x];
        } else if (page.planar == 5000) {
          // Each row holds its red, then green, then blue run. With width 10, green of pixel (4,
          // 1) is at 30 + 10 + 4 = 44.
          r = d[3 * y * w + x], g = d[3 * y * w + w + x], b = d[3 * y * w + 2 * w + x];
        } else {
          r = bytes[3 * x], g = bytes[3 * x + 1], b = bytes[3 * x + 2];
        }
        v = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
      }
      }
      page.values.push_back(v);
    }
  }
  return page;
}

virtual_scanner::PageFormat Layout(int32_t bitsPerPixel, int32_t planar, int32_t width,
                                   int32_t height, int32_t xResolution, int32_t yResolution) {
  virtual_scanner::PageFormat format;
  format.width = width;
  format.height = height;
  // 3 and 24 bits split into three samples of 1 and 8 bits; 1, 4 and 8 stay a single sample.
  format.samplesPerPixel = bitsPerPixel == 24 || bitsPerPixel == 3 ? 3 : 1;
  format.bitsPerSample = bitsPerPixel / format.samplesPerPixel;
  format.planarConfig = planar;
  format.xResolution = xResolution;
  format.yResolution = yResolution;
  return format;
}

// The text of extra lands inside the tags object after the last member, so it must bring its own
// leading comma.
std::string TagsOf(const virtual_scanner::PageFormat &format, const std::string &extra) {
  std::ostringstream tags;
  tags << "\"tags\": {\"ImageWidth\": {\"value\": " << format.width
       << ", \"step\": 0}, \"ImageLength\": " << format.height
       << ", \"BitsPerSample\": " << format.bitsPerSample
       << ", \"SamplesPerPixel\": " << format.samplesPerPixel
       << ", \"PlanarConfiguration\": " << format.planarConfig
       << ", \"XResolution\": " << format.xResolution << ", \"YResolution\": " << format.yResolution
       << extra << "}";
  return tags.str();
}

void VirtualTest::SetUp() {
  ASSERT_EQ(D_IsISISAvailable(), 1);
  std::filesystem::create_directory(folder.File("profiles"));
  std::filesystem::create_directory(folder.File("settings"));
  ASSERT_EQ(IsisSetProfileFolder(folder.File("profiles").c_str()), 1);
  ASSERT_EQ(IsisSetSettingsFolder(folder.File("settings").c_str()), 1);
  ImagingClearFaults();
  // Taken last, so that storage held by the setup calls above is not counted against the test.
  baseline = KernelMemOutstandingOnThread(); // platform threads come and go
}

bool WriteGroup4File(const std::string &path, const std::vector<TestPage> &pages) {
  TIFF *tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) {
    return false;
  }
  for (const TestPage &page : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height));
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(page.xResolution));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(page.yResolution));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    const size_t row = size_t(page.width + 7) / 8;
    for (int32_t y = 0; y < page.height; ++y) {
      TIFFWriteScanline(tiff, const_cast<uint8_t *>(page.data.data()) + y * row, uint32_t(y), 0);
    }
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  return true;
}

void VirtualTest::TearDown() {
  // The driver goes first: the storage check at the end must not count what a loaded driver still
  // holds.
  D_ISISUnloadDriver();
  IsisSetProfileFolder(nullptr);
  IsisSetSettingsFolder(nullptr);
  ImagingClearFaults();
  EXPECT_EQ(KernelMemOutstandingOnThread(), baseline) << "imaging storage left behind";
}

void VirtualTest::WriteProfile(const std::string &name, const std::string &members) {
  // The stream is a temporary that closes at the end of this statement, so the profile is complete
  // on disk before LoadProfile loads it. The name goes in unescaped, both as file name and as JSON
  // text.
  std::ofstream(folder.File("profiles/" + name + ".json"))
      << "{\"name\": \"" << name << "\", " << members << "}";
}

void VirtualTest::LoadProfile(const std::string &name, const std::string &members) {
  WriteProfile(name, members);
  const int32_t loaded = D_ISISLoadDriver(name.c_str());
  char why[512] = "";
  IsisLastLoadError(why, sizeof why);
  ASSERT_EQ(loaded, RC_SUCCESS) << name << ": " << why;
  StartTrace();
}

} // namespace acquire_test
