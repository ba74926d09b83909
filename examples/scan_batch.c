/* scan_batch: scans every page of the current scanner's feeder into numbered
 * TIFF files (page.tif gives page0001.tif, page0002.tif, ...) and prints each
 * page as the library hands it over.
 *
 *   scan_batch [PATTERN]     PATTERN defaults to page.tif */
#include <stdio.h>

#include "imaging_access.h"
#include "isisacq.h"

struct BatchTotals {
  int pages;
  long long bytes;
};

/* Called after each page; returning 1 lets the batch go on. */
static int32_t ISISACQ_CALL OnPage(struct ToolkitBitmap *bitmap, int32_t pageNumber,
                                   const char *fileName, intptr_t userData) {
  struct BatchTotals *totals = (struct BatchTotals *)userData;
  int32_t width = 0, height = 0, bits = 0, stride = 0;
  KernelGetBitmapGeometry(bitmap, &width, &height, &bits, &stride);
  printf("page %d: %s, %d x %d pixels, %d bit\n", (int)pageNumber, fileName, (int)width,
         (int)height, (int)bits);
  totals->pages += 1;
  totals->bytes += (long long)stride * height;
  return 1;
}

static int Fail(const char *what, int32_t result) {
  fprintf(stderr, "scan_batch: %s: %s (%d): %s\n", what, D_ISISResultName(result), (int)result,
          D_ISISResultText(result));
  return 1;
}

int main(int argc, char **argv) {
  const char *pattern = argc > 1 ? argv[1] : "page.tif";
  struct BatchTotals totals = {0, 0};
  int32_t result;

  if (!D_IsISISAvailable()) {
    return Fail("no ISIS toolkit", RC_ISIS_UNAVAILABLE);
  }
  result = D_ISISLoadDriver(NULL); /* the scanner currently chosen in the toolkit */
  if (result != RC_SUCCESS) {
    return Fail("loading the driver", result);
  }
  result =
      D_ISISAcquireMulti(NULL, pattern, 0, FILE_FORMAT_AUTO, 0, NULL, OnPage, (intptr_t)&totals);
  D_ISISUnloadDriver();
  if (result != RC_SUCCESS) {
    return Fail("scanning", result);
  }
  printf("%d pages, %lld bytes of image\n", totals.pages, totals.bytes);
  return 0;
}
