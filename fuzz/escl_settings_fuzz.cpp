// Takes the input as the body of a ScanJobs request and reads it as the eSCL
// server does, against a feeder and a flatbed offer. A document that is
// accepted must give settings inside the offer; anything else is refused
// with a reason.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "scan_settings.h"

namespace {

escl::Offer MakeOffer(bool feeder) {
  escl::Offer offer;
  offer.hasFeeder = feeder;
  offer.hasPlaten = !feeder;
  offer.defaultResolution = 150;
  offer.caps.minWidth = offer.caps.minHeight = 30;
  offer.caps.maxWidth = 2550;
  offer.caps.maxHeight = 3300;
  offer.caps.resolutions = {75, 150, 300};
  offer.caps.colorModes = {escl::ColorMode::Grayscale8, escl::ColorMode::RGB24};
  offer.caps.formats = {escl::DocumentFormat::Jpeg, escl::DocumentFormat::Png};
  return offer;
}

void Check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (bool feeder : {true, false}) {
    const escl::Offer offer = MakeOffer(feeder);
    escl::ScanSettings settings;
    const std::string problem =
        escl::ReadScanSettings(reinterpret_cast<const char *>(data), size, offer, settings);
    if (!problem.empty()) {
      continue;
    }
    const escl::SourceCaps &caps = offer.caps;
    Check(settings.source == (feeder ? escl::InputSource::Feeder : escl::InputSource::Platen));
    Check(std::count(caps.resolutions.begin(), caps.resolutions.end(), settings.xResolution) == 1);
    Check(settings.xResolution == settings.yResolution);
    Check(settings.width >= caps.minWidth && settings.height >= caps.minHeight);
    Check(settings.xOffset >= 0 && settings.xOffset + settings.width <= caps.maxWidth);
    Check(settings.yOffset >= 0 && settings.yOffset + settings.height <= caps.maxHeight);
    Check(std::count(caps.colorModes.begin(), caps.colorModes.end(), settings.colorMode) == 1);
    Check(std::count(caps.formats.begin(), caps.formats.end(), settings.format) == 1);
    Check(!settings.duplex);
  }
  return 0;
}
