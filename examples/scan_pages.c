/* scan_pages: an application of isisacq in C. It lists the scanners the ISIS
 * toolkit knows, scans one page of the current scanner into a bitmap, then
 * its whole feeder into numbered TIFF files, and checks what it got: every
 * page handed over has its file, every bitmap its pixels.
 *
 *   scan_pages [PATTERN]     PATTERN defaults to page.tif (page0001.tif, ...)
 *
 * Exits 0 when every check held, 1 otherwise. */
#include <stdio.h>

#include "imaging_toolkit.h"
#include "isisacq.h"

struct Batch {
  int pages;
  int missing; /* pages whose file is not there, or whose bitmap is empty */
};

static int Fail(const char *what, int32_t result) {
  fprintf(stderr, "scan_pages: %s: %s (%d): %s\n", what, D_ISISResultName(result), (int)result,
          D_ISISResultText(result));
  return 1;
}

static int FileExists(const char *name) {
  FILE *file = fopen(name, "rb");
  if (file == NULL) {
    return 0;
  }
  fclose(file);
  return 1;
}

/* Called after each page of the batch; returning 1 lets the batch go on. */
static int32_t ISISACQ_CALL OnPage(struct ToolkitBitmap *bitmap, int32_t pageNumber,
                                   const char *fileName, intptr_t userData) {
  struct Batch *batch = (struct Batch *)userData;
  const int hasPixels =
      (bitmap->flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0 && bitmap->width > 0 && bitmap->height > 0;
  printf("page %d: %s, %d x %d pixels at %d dpi\n", (int)pageNumber, fileName, (int)bitmap->width,
         (int)bitmap->height, (int)bitmap->xResolution);
  batch->pages += 1;
  if (!hasPixels || !FileExists(fileName)) {
    batch->missing += 1;
  }
  return 1;
}

static int ListScanners(void) {
  int32_t count = 0;
  int32_t result = D_ISISGetScannerCount(&count);
  if (result == RC_NOT_OFFERED) {
    char current[ISISACQ_NAME_SIZE] = "";
    result = D_ISISSelect(NULL, current);
    printf("the toolkit lists no scanners; the current one is '%s'\n", current);
    return result == RC_SUCCESS ? 0 : Fail("naming the current scanner", result);
  }
  if (result != RC_SUCCESS) {
    return Fail("counting the scanners", result);
  }
  for (int32_t i = 0; i < count; ++i) {
    char name[ISISACQ_NAME_SIZE];
    char details[ISISACQ_NAME_SIZE];
    int32_t kind = ISISACQ_SCANNER_KIND_OTHER;
    result = D_ISISGetScannerInfo(i, name, &kind, details);
    if (result != RC_SUCCESS) {
      return Fail("reading the scanner list", result);
    }
    printf("scanner %d: %s (kind %d, %s)\n", (int)i, name, (int)kind, details);
  }
  return count > 0 ? 0 : Fail("listing the scanners", RC_NO_SCANNER);
}

static int ScanOnePage(void) {
  struct ToolkitBitmap bitmap = {0};
  const int32_t result = D_ISISAcquire(NULL, &bitmap, 0);
  if (result != RC_SUCCESS) {
    return Fail("scanning one page", result);
  }
  const int whole = (bitmap.flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0 && bitmap.width > 0 &&
                    bitmap.height > 0 && bitmap.data != NULL;
  printf("one page: %d x %d pixels, %d bit\n", (int)bitmap.width, (int)bitmap.height,
         (int)bitmap.bitsPerPixel);
  KernelFreeBitmap(&bitmap); /* the page's storage is ours after the scan */
  return whole ? 0 : Fail("the page has no pixels", RC_DRIVER_ERROR);
}

int main(int argc, char **argv) {
  const char *pattern = argc > 1 ? argv[1] : "page.tif";
  struct Batch batch = {0, 0};
  int32_t result;

  if (!D_IsISISAvailable()) {
    return Fail("no ISIS toolkit", RC_ISIS_UNAVAILABLE);
  }
  if (ListScanners() != 0) {
    return 1;
  }
  result = D_ISISLoadDriver(NULL); /* the scanner currently chosen in the toolkit */
  if (result != RC_SUCCESS) {
    return Fail("loading the driver", result);
  }
  if (ScanOnePage() != 0) {
    D_ISISUnloadDriver();
    return 1;
  }
  result =
      D_ISISAcquireMulti(NULL, pattern, 0, FILE_FORMAT_TIFF_LZW, 0, NULL, OnPage, (intptr_t)&batch);
  D_ISISUnloadDriver();
  if (result != RC_SUCCESS) {
    return Fail("scanning the batch", result);
  }
  printf("%d pages, %d without their file or pixels\n", batch.pages, batch.missing);
  return batch.pages > 0 && batch.missing == 0 ? 0 : 1;
}
