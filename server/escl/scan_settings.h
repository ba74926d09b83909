// The scan settings a client posts to ScanJobs, read from its XML with
// pugixml and checked against what the scanner offers. Reading needs no
// driver, so it runs on the HTTP thread (and in the fuzz target).
#ifndef ESCL_SCAN_SETTINGS_H
#define ESCL_SCAN_SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace escl {

enum class ColorMode { BlackAndWhite1, Grayscale8, RGB24 };
enum class InputSource { Platen, Feeder };
enum class DocumentFormat { Jpeg, Png, Pdf, Tiff };

const char *ColorModeName(ColorMode mode);
const char *MimeType(DocumentFormat format);

// What one input source of the scanner accepts. Sizes in three-hundredths
// of an inch.
struct SourceCaps {
  int32_t minWidth = 0;
  int32_t maxWidth = 0;
  int32_t minHeight = 0;
  int32_t maxHeight = 0;
  std::vector<int32_t> resolutions; // the driver's list, ascending
  int32_t minResolution = 0;        // when the driver gives no list
  int32_t maxResolution = 0;
  std::vector<ColorMode> colorModes;
  std::vector<DocumentFormat> formats;
};

// A job's settings, every field filled in: what the client left out is the
// scanner's default.
struct ScanSettings {
  InputSource source = InputSource::Platen;
  ColorMode colorMode = ColorMode::RGB24;
  DocumentFormat format = DocumentFormat::Jpeg;
  int32_t xResolution = 0;
  int32_t yResolution = 0;
  int32_t xOffset = 0; // three-hundredths of an inch
  int32_t yOffset = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool duplex = false;
};

// What the scanner offers, for the defaults and the checks.
struct Offer {
  bool hasPlaten = false;
  bool hasFeeder = false;
  SourceCaps caps; // the same for either source
  int32_t defaultResolution = 0;
};

// Reads settings from a ScanSettings document of size bytes. "" when the
// document is well formed and every value fits the offer; otherwise why not
// (the request is refused with 400 and nothing changes).
std::string ReadScanSettings(const char *data, size_t size, const Offer &offer,
                             ScanSettings &settings);

} // namespace escl

#endif
