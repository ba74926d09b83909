// Takes the input as a scanner profile of the virtual scanner: parses it as
// the driver does, then puts it in a scratch profile folder, lists the
// scanners, loads the profile's scanner through the library and our ISIS
// toolkit and scans one page with no file output. Profiles whose page would
// be large or cut into very many blocks are refused before anything is
// scanned, so that each input stays cheap. After every input the driver is
// unloaded and no storage or descriptor is left behind.
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "fuzz_toolkit.h"
#include "imaging_test_control.h"
#include "isis_test_control.h"
#include "isisacq.h"
#include "virtual_scanner.h"

namespace {

constexpr int64_t kMaxFuzzPageBytes = int64_t(1) << 20;
constexpr int64_t kMaxFuzzBlocks = 4096;

std::string profiles, settings;
bool verbose = false; // FUZZ_VERBOSE set: each load and batch result on stderr

// Smallest block the plan can cut, for the bound on messages per page.
int64_t SmallestBlock(const virtual_scanner::BlockPlan &plan) {
  switch (plan.mode) {
  case virtual_scanner::BlockPlan::kWhole:
    return 1 << 30;
  case virtual_scanner::BlockPlan::kRandom:
    return plan.min;
  default: {
    int64_t smallest = 1 << 30;
    for (int32_t size : plan.sizes) {
      smallest = size < smallest ? size : smallest;
    }
    return smallest;
  }
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::string scratch = fuzz_support::ScratchFolder("profile");
  profiles = scratch + "/profiles";
  settings = scratch + "/settings";
  std::filesystem::create_directories(profiles);
  std::filesystem::create_directories(settings);
  verbose = getenv("FUZZ_VERBOSE") != nullptr;
  IsisTraceEnable(0);
  IsisSetProfileFolder(profiles.c_str());
  IsisSetSettingsFolder(settings.c_str());
  fuzz_support::UseNoDriverModules(scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  virtual_scanner::Profile profile;
  std::string error;
  if (!virtual_scanner::ParseProfile(text, profiles, &profile, &error)) {
    return 0;
  }
  virtual_scanner::PageFormat format = virtual_scanner::FormatOf(profile);
  int64_t pageBytes = virtual_scanner::PageBytes(format);
  if (pageBytes > kMaxFuzzPageBytes || pageBytes / SmallestBlock(profile.blocks) > kMaxFuzzBlocks) {
    return -1; // too costly to scan; not kept in the corpus
  }

  const fuzz_support::Leftovers before;
  fuzz_support::EmptyFolder(profiles);
  fuzz_support::EmptyFolder(settings);
  if (!fuzz_support::WriteFile(profiles + "/fuzz.json", data, size)) {
    fuzz_support::Fail("cannot write the profile", 0);
  }

  // The toolkit lists the built-in scanner and the profile's.
  char name[256];
  std::string found;
  for (int32_t index = 0; index < 64 && IsisScannerName(index, name) == 1; ++index) {
    name[255] = 0;
    if (strcmp(name, ISIS_BUILTIN_SCANNER_NAME) != 0) {
      found = name;
    }
  }
  // Without a name the scanner is named after the file; a profile named like
  // the built-in scanner is not listed apart from it.
  int32_t loaded = RC_NO_SCANNER;
  if (!found.empty()) {
    loaded = fuzz_support::Check(D_ISISLoadDriver(found.c_str()), "D_ISISLoadDriver");
  }
  if (verbose) {
    fprintf(stderr, "profile_fuzz: scanner '%s', load %d\n", found.c_str(), loaded);
  }
  if (loaded == RC_SUCCESS) {
    const int32_t result = fuzz_support::ScanOnePage();
    if (verbose) {
      fprintf(stderr, "profile_fuzz: batch %d\n", result);
    }
    int32_t value = 0;
    fuzz_support::Check(D_ISISGetTagLong(256, &value), "D_ISISGetTagLong");
    fuzz_support::Unload();
  }
  fuzz_support::CheckNothingLeft(before);
  return 0;
}
