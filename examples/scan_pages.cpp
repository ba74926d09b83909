// scan_pages_cpp: the same application as scan_pages.c, in C++. It lists
// the scanners, scans one page into a bitmap that frees itself, then the
// feeder into numbered TIFF files, and checks every page it was handed.
//
//   scan_pages_cpp [PATTERN]     PATTERN defaults to page.tif
//
// Exits 0 when every check held, 1 otherwise.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging_toolkit.h"
#include "isisacq.h"

namespace {

struct Scanner {
  std::string name;
  int32_t kind = ISISACQ_SCANNER_KIND_OTHER;
  std::string details;
};

// A page bitmap whose storage is freed with it.
class PageBitmap {
public:
  PageBitmap() = default;
  // A copy would share the storage pointer, and both destructors would then free the same pixels,
  // so a page stays with the one object that acquired it.
  PageBitmap(const PageBitmap &) = delete;
  PageBitmap &operator=(const PageBitmap &) = delete;
  ~PageBitmap() { KernelFreeBitmap(&bitmap_); }
  ToolkitBitmap *get() { return &bitmap_; }
  bool hasPixels() const {
    return (bitmap_.flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0 && bitmap_.width > 0 &&
           bitmap_.height > 0;
  }

private:
  ToolkitBitmap bitmap_{};
};

struct Page {
  int32_t number;
  std::string file;
  bool hasPixels;
};

// Returns false every time, so callers can write "condition || Fail(...)": the message is printed
// only when the condition does not hold, and the whole expression is then false.
bool Fail(const char *what, int32_t result) {
  std::fprintf(stderr, "scan_pages_cpp: %s: %s (%d): %s\n", what, D_ISISResultName(result),
               static_cast<int>(result), D_ISISResultText(result));
  return false;
}

bool ListScanners(std::vector<Scanner> &scanners) {
  int32_t count = 0;
  const int32_t result = D_ISISGetScannerCount(&count);
  if (result != RC_SUCCESS) {
    return Fail("counting the scanners", result);
  }
  for (int32_t i = 0; i < count; ++i) {
    char name[ISISACQ_NAME_SIZE];
    char details[ISISACQ_NAME_SIZE];
    Scanner scanner;
    if (const int32_t r = D_ISISGetScannerInfo(i, name, &scanner.kind, details); r != RC_SUCCESS) {
      return Fail("reading the scanner list", r);
    }
    // Both arrays are local to one pass of the loop, so their text is copied into strings that
    // outlive it.
    scanner.name = name;
    scanner.details = details;
    scanners.push_back(scanner);
  }
  // A count of 0 skips the loop and is reported here as RC_NO_SCANNER, so true means at least one
  // scanner was stored.
  return !scanners.empty() || Fail("listing the scanners", RC_NO_SCANNER);
}

int32_t ISISACQ_CALL OnPage(ToolkitBitmap *bitmap, int32_t number, const char *file,
                            intptr_t userData) {
  // userData carries the address of the vector in main, which has to outlive the
  // D_ISISAcquireMulti call.
  auto *pages = reinterpret_cast<std::vector<Page> *>(userData);
  const bool hasPixels =
      (bitmap->flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0 && bitmap->width > 0 && bitmap->height > 0;
  // Keeps a copy of the name and the result of the pixel test, not the two pointers, because main
  // reads the list after the batch has ended.
  pages->push_back({number, file, hasPixels});
  // 1 lets the batch go on to the next page.
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  const std::string pattern = argc > 1 ? argv[1] : "page.tif";
  if (D_IsISISAvailable() == 0) {
    Fail("no ISIS toolkit", RC_ISIS_UNAVAILABLE);
    return 1;
  }
  std::vector<Scanner> scanners;
  if (!ListScanners(scanners)) {
    return 1;
  }
  for (const Scanner &scanner : scanners) {
    std::printf("scanner: %s (kind %d, %s)\n", scanner.name.c_str(), scanner.kind,
                scanner.details.c_str());
  }
  if (const int32_t r = D_ISISLoadDriver(nullptr); r != RC_SUCCESS) {
    Fail("loading the driver", r);
    return 1;
  }
  bool ok = true;
  {
    // The inner block frees this page's storage before the feeder batch starts and before the
    // driver is unloaded.
    PageBitmap page;
    const int32_t r = D_ISISAcquire(nullptr, page.get(), 0);
    // Short-circuiting gives one message at most: when the scan fails, Fail makes the left side
    // false and the pixels are not tested.
    ok = (r == RC_SUCCESS || Fail("scanning one page", r)) &&
         (page.hasPixels() || Fail("the page has no pixels", RC_DRIVER_ERROR));
  }
  std::vector<Page> pages;
  if (ok) {
    const int32_t r = D_ISISAcquireMulti(nullptr, pattern.c_str(), 0, FILE_FORMAT_TIFF, 0, nullptr,
                                         OnPage, reinterpret_cast<intptr_t>(&pages));
    ok = r == RC_SUCCESS || Fail("scanning the batch", r);
  }
  // Reached whether the scans worked or not, so a driver that was loaded is unloaded on each path
  // from here on.
  D_ISISUnloadDriver();
  // Pages handed over before a batch failed are still listed and checked.
  for (const Page &page : pages) {
    const bool there = std::filesystem::is_regular_file(page.file);
    std::printf("page %d: %s%s%s\n", page.number, page.file.c_str(), there ? "" : " (no file)",
                page.hasPixels ? "" : " (no pixels)");
    // Once false, ok stays false: with three pages and only the second file missing, the third
    // cannot turn it back to true.
    ok = ok && there && page.hasPixels;
  }
  std::printf("%zu pages\n", pages.size());
  // A batch that succeeds without handing over a page still exits with 1.
  return ok && !pages.empty() ? 0 : 1;
}
