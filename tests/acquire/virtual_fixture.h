// Scanners of the virtual scanner, made from profiles written by the test,
// and the pages they send decoded into TestPages.
#ifndef ISISACQ_TESTS_ACQUIRE_VIRTUAL_FIXTURE_H
#define ISISACQ_TESTS_ACQUIRE_VIRTUAL_FIXTURE_H

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "imaging_test_control.h"
#include "isis_test_control.h"
#include "isisacq.h"
#include "page_driver.h"
#include "virtual_scanner.h"

namespace acquire_test {

// The page as the virtual scanner delivers generated page n in format.
TestPage VirtualPage(const virtual_scanner::PageFormat &format, int32_t n);

// A page format of the given layout: bitsPerPixel 1, 3, 4, 8 or 24.
virtual_scanner::PageFormat Layout(int32_t bitsPerPixel, int32_t planar, int32_t width,
                                   int32_t height, int32_t xResolution, int32_t yResolution);

// The "tags" object of a profile for that format.
std::string TagsOf(const virtual_scanner::PageFormat &format, const std::string &extra = "");

// Writes 1-bit pages into a TIFF file of Group 4 pages (one strip each, 0
// white), the pages of a compressed virtual scanner. False when it cannot.
bool WriteGroup4File(const std::string &path, const std::vector<TestPage> &pages);

class VirtualTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Writes a profile named name with the JSON members given (without the
  // name) and loads its driver in the calling thread.
  void LoadProfile(const std::string &name, const std::string &members);
  void WriteProfile(const std::string &name, const std::string &members);

  TempFolder folder;
  int64_t baseline = 0;
};

} // namespace acquire_test

#endif
