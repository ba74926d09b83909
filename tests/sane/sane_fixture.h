// What the SANE bridge tests share: a private SANE configuration with only
// the test backend (made before SANE starts), the toolkit pointed at the
// bridge's driver folder, option values handed to the bridge as its stored
// settings, and the same page scanned by scanimage for comparison.
#ifndef ISISACQ_TESTS_SANE_SANE_FIXTURE_H
#define ISISACQ_TESTS_SANE_SANE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sane_test {

// The test backend's one device, as the toolkit lists it.
inline constexpr char kScanner[] = "SANE test:0 (Noname frontend-tester)";

// An option value as the bridge stores it: text, number or yes/no.
struct OptionValue {
  std::string name;
  std::string json; // as JSON: "\"Gray\"", "8", "true"
};
using Options = std::vector<OptionValue>;

// A page in the rows our drivers deliver (grey 0 = white, 1-bit 1 = black,
// RGB chunky).
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 8;    // per sample
  int32_t samples = 1; // 1 or 3
  std::vector<uint8_t> bytes;
};

// The private SANE configuration folder (SANE_CONFIG_DIR of this process).
std::string SaneConfigFolder();
// A folder of this process for files a test writes.
std::string ScratchFolder();
// The folder the bridge stores settings in (the toolkit's settings folder).
std::string SettingsFolder();

// Skips the test unless the bridge is built and lists the test backend.
// Call first in every test.
bool BridgeMissing();

// Writes opts as the bridge's stored settings for kScanner; the bridge sets
// them, in order, at MSG_RESTORE_SETTINGS (D_ISISLoadDriver sends it).
void WriteSettings(const Options &opts);
// The option values the bridge last stored (MSG_STORE_SETTINGS), in order.
Options ReadSettings();

// The page scanimage makes with these options (as pnm); empty with the
// reason in *error when scanimage is missing or fails.
Image ScanImage(const Options &opts, std::string *error);

// A PNM page (P4, P5 or P6) in our rows; empty with the reason in *error.
Image ParsePnm(const std::string &output, std::string *error);

// Empty when the two are the same page, else the first difference.
std::string Compare(const Image &got, const Image &want);

// The environment of a command run by the shell that gives the test's SANE
// and toolkit folders, and in sanitizer builds suppresses the test
// backend's own leak: "SANE_CONFIG_DIR='...' ... ".
std::string IsisscanEnvironment();

// Runs a command with the test's SANE and toolkit environment; its exit
// status, and what it printed on stdout in *output.
int Run(const std::string &command, std::string *output);
// The same page from planar configuration 2 (all red rows, green, blue).
std::vector<uint8_t> ChunkyOfPlanar(const std::vector<uint8_t> &planar, int32_t width,
                                    int32_t height);

} // namespace sane_test

#endif
