// Runs the virtual scanner through our ISIS toolkit: profiles written to a
// temporary folder, a driver loaded by scanner name, and a collecting element
// that reads the page's tags at page start and keeps its bytes and blocks.
#ifndef ISISACQ_TESTS_VIRTUAL_VIRTUAL_HARNESS_H
#define ISISACQ_TESTS_VIRTUAL_VIRTUAL_HARNESS_H

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "isis_test_control.h"
#include "toolkit_entry_points.h"
#include "virtual_scanner.h"

namespace virtual_test {

// What the element saw of the last page.
struct Collected {
  std::map<uint16_t, int32_t> tags; // read at page start; rationals: numerator
  std::vector<uint8_t> bytes;
  std::vector<int32_t> blocks;
  std::vector<uint32_t> messages;
};
Collected &LastPage();

class VirtualTest : public ::testing::Test {
public:
  void SetUp() override;
  void TearDown() override;

  // Writes profiles/<file> with the given JSON.
  void WriteProfile(const std::string &file, const std::string &json);
  // Loads and initialises the scanner's driver and attaches the element.
  // Returns PixDrvLoad's status; the driver is ready when it is 0.
  int32_t Load(const std::string &scanner);
  void Unload();
  std::string LastLoadError();
  // One page through a transfer buffer of bufferSize bytes.
  int32_t Zone(int32_t bufferSize = 8192);
  int32_t Send(uint32_t message, IsisParam wparam = 0, IsisParam lparam = 0);
  int32_t GetTag(uint16_t tag);
  int32_t SetTag(uint16_t tag, int32_t value);
  int32_t FeedStatus(); // answer of MSG_NEXT_PAGE

  std::filesystem::path folder_;
  PipeRecord driver_{};
  PipeRecord element_{};
  bool loaded_ = false;
};

} // namespace virtual_test

#endif
