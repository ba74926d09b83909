// Takes the input as the stored settings file of a virtual scanner: the
// built-in scanner's and a small colour profile's. Each scanner is loaded
// (its driver restores the settings from the file), its tags are read, one
// page is scanned without files when the restored geometry keeps it small,
// and the driver is unloaded (storing the settings again). Afterwards no
// driver is loaded and no storage or descriptor is left behind.
#include <stdint.h>

#include <string>

#include "fuzz_support.h"
#include "fuzz_toolkit.h"
#include "imaging_test_control.h"
#include "isis_test_control.h"
#include "isisacq.h"
#include "virtual_scanner.h"

namespace {

constexpr int64_t kMaxFuzzPageBytes = int64_t(1) << 20;
constexpr char kColourName[] = "Fuzz Colour";
constexpr char kColourProfile[] = R"({
  "name": "Fuzz Colour",
  "feeder": 3,
  "tags": {
    "ImageWidth": {"value": 96, "step": 8},
    "ImageLength": 64,
    "SamplesPerPixel": {"value": 3, "choices": [1, 3]},
    "BitsPerSample": {"value": 8, "choices": [1, 4, 8]},
    "PlanarConfiguration": {"value": 2, "choices": [1, 2, 5000]},
    "XResolution": {"value": 100, "choices": [50, 100, 200]},
    "1293": {"value": 0, "choices": [0, 1]}
  },
  "blocks": {"random": {"seed": 3, "min": 64, "max": 4096}}
})";

std::string settings;

void RestoreAndScan(const char *scanner, const uint8_t *data, size_t size) {
  fuzz_support::EmptyFolder(settings);
  std::string file = settings + "/" + virtual_scanner::SettingsFileName(scanner);
  if (!fuzz_support::WriteFile(file, data, size)) {
    fuzz_support::Fail("cannot write the settings file", 0);
  }
  if (fuzz_support::Check(D_ISISLoadDriver(scanner), "D_ISISLoadDriver") != RC_SUCCESS) {
    fuzz_support::Fail("a scanner does not load with stored settings", 0);
  }
  // Every getter reads all the library's cached tags from the driver afresh
  // (nineteen messages), so the four that size the page read every restored
  // value; more getters would only repeat the same messages.
  int32_t width = 0, height = 0, bits = 0, samples = 0;
  fuzz_support::Check(D_ISISGetTagLong(256, &width), "D_ISISGetTagLong");
  fuzz_support::Check(D_ISISGetTagLong(257, &height), "D_ISISGetTagLong");
  fuzz_support::Check(D_ISISGetTagShort(258, &bits), "D_ISISGetTagShort");
  fuzz_support::Check(D_ISISGetTagShort(277, &samples), "D_ISISGetTagShort");
  int64_t pageBytes = int64_t(width) * height * bits * samples / 8;
  if (width > 0 && height > 0 && pageBytes <= kMaxFuzzPageBytes) {
    fuzz_support::ScanOnePage();
  }
  fuzz_support::Unload();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::string scratch = fuzz_support::ScratchFolder("settings");
  std::string profiles = scratch + "/profiles";
  settings = scratch + "/settings";
  std::filesystem::create_directories(profiles);
  std::filesystem::create_directories(settings);
  fuzz_support::WriteFile(profiles + "/colour.json",
                          reinterpret_cast<const uint8_t *>(kColourProfile),
                          sizeof(kColourProfile) - 1);
  IsisTraceEnable(0);
  IsisSetProfileFolder(profiles.c_str());
  IsisSetSettingsFolder(settings.c_str());
  fuzz_support::UseNoDriverModules(scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fuzz_support::Leftovers before;
  RestoreAndScan(ISIS_BUILTIN_SCANNER_NAME, data, size);
  RestoreAndScan(kColourName, data, size);
  fuzz_support::CheckNothingLeft(before);
  return 0;
}
