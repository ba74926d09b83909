// MSG_PAGE_DATA: puts one block of the page where page start decided (raw
// output file, chunky page buffer, or plane rows), then forwards it.
#include <stdint.h>
#include <string.h>

#include "element_internal.h"
#include "imaging_extras.h"
#include "isisacq.h"

namespace {

int32_t AddCapped(int32_t value, uint32_t amount) {
  const int64_t sum = int64_t(value) + amount;
  return sum > INT32_MAX ? INT32_MAX : int32_t(sum);
}

// Writes the block into the raw output file; 1 or the toolkit's failure.
int32_t WriteRaw(ScanContext *context, const uint8_t *data, uint32_t count) {
  while (count > 0) {
    const uint32_t piece = count > uint32_t(INT32_MAX) ? uint32_t(INT32_MAX) : count;
    const int32_t r = FileRawWrite(context->page.rawOutput, data, int32_t(piece));
    if (r != 1) {
      return r;
    }
    data += piece;
    count -= piece;
  }
  return 1;
}

// Chunky bytes follow one another in the page buffer. What goes past the
// page's declared size is dropped: the buffer holds bytesExpected bytes.
void CopyChunky(ScanContext *context, const uint8_t *data, uint32_t count) {
  if (context->page.pageBuffer == nullptr) {
    return;
  }
  const uint32_t room = uint32_t(context->page.bytesExpected - context->page.bytesPlaced);
  const uint32_t taken = count < room ? count : room;
  memcpy(context->page.writePtr, data, taken);
  context->page.writePtr += taken;
  context->page.bytesPlaced += int32_t(taken);
}

// Step E: the plane (0 to 2 here, 1 to 3 in the page's terms) of the next row.
int32_t NextPlane(const ScanContext *context) {
  if (context->page.planarConfig == 5000) {
    return context->page.currentPlane - 1;
  }
  const int32_t third = context->page.bytesExpected / 3;
  if (context->page.bytesPlaced < third) {
    return 0;
  }
  if (context->page.bytesPlaced < 2 * third) {
    return 1;
  }
  return 2;
}

// Step D: stores the completed row of plane p, whose bytes are at bytes
// (its row buffer, or the block itself for a row the block holds whole),
// and advances to the next row. Returns 1, or the failure of the row store
// where the toolkit reports it: a row that did not reach its plane would
// leave a blank row in a page that looks whole. Rows past the page's height are data beyond the
// page and are dropped, as chunky bytes past its end are.
int32_t StoreRow(ScanContext *context, int32_t p, const uint8_t *bytes, uint32_t rowLength) {
  ToolkitBitmap *plane = &context->page.planeBitmap[p];
  const int32_t row =
      context->page.planarConfig == 5000 ? context->page.rowIndex : context->page.planeRowCount[p];
  int32_t r = 1;
  if (row < context->page.pageHeight) {
    (void)KernelAccessBitmap(plane);
    r = ReportedResult(KernelPutBitmapRow(plane, bytes, row, int32_t(rowLength)));
    (void)KernelReleaseBitmap(plane);
  }
  if (context->page.planarConfig == 5000) {
    if (context->page.currentPlane == 3) {
      context->page.currentPlane = 1;
      context->page.rowIndex = AddCapped(context->page.rowIndex, 1);
    } else {
      ++context->page.currentPlane;
    }
  } else {
    context->page.planeRowCount[p] = AddCapped(context->page.planeRowCount[p], 1);
  }
  return r;
}

void CountPlaced(ScanContext *context, uint32_t count) {
  if (context->page.planarConfig == 2) {
    context->page.bytesPlaced = AddCapped(context->page.bytesPlaced, count);
  }
}

// Steps A to C: assembles plane rows from a block that may start or end in
// the middle of a row. Only one row per plane is ever held. Returns 1, or
// the failure of a row store, at once.
int32_t AssemblePlanes(ScanContext *context, const uint8_t *data, uint32_t count) {
  const uint32_t rowLength = uint32_t(context->page.bytesPerRow / 3);
  for (const uint8_t *buffer : context->page.planeRowBuffer) {
    if (buffer == nullptr) {
      return 1; // the page has no storage: its start failed
    }
  }
  if (rowLength == 0) {
    return 1; // a page without pixels in its rows has nothing to store
  }
  int32_t r;
  if (context->page.pendingBytes != 0) {
    const int32_t p = context->page.carryPlane - 1;
    uint8_t *held = context->page.planeRowBuffer[p] + context->page.pendingBytes;
    const uint32_t need = rowLength - uint32_t(context->page.pendingBytes);
    if (count < need) {
      memcpy(held, data, count);
      context->page.pendingBytes += int32_t(count);
      CountPlaced(context, count);
      return 1;
    }
    memcpy(held, data, need);
    CountPlaced(context, need);
    if ((r = StoreRow(context, p, context->page.planeRowBuffer[p], rowLength)) != 1) {
      return r;
    }
    data += need;
    count -= need;
    context->page.pendingBytes = 0;
    context->page.carryPlane = 0;
  }
  // A whole row in the block goes into its plane straight from the block:
  // through the row buffer it would be copied twice.
  while (count >= rowLength) {
    const int32_t p = NextPlane(context);
    CountPlaced(context, rowLength);
    if ((r = StoreRow(context, p, data, rowLength)) != 1) {
      return r;
    }
    data += rowLength;
    count -= rowLength;
  }
  if (count > 0) {
    const int32_t p = NextPlane(context);
    memcpy(context->page.planeRowBuffer[p], data, count);
    context->page.pendingBytes = int32_t(count);
    context->page.carryPlane = p + 1;
    CountPlaced(context, count);
  }
  return 1;
}

int32_t IsSupportedDepth(int32_t bitsPerPixel) {
  return bitsPerPixel == 1 || bitsPerPixel == 3 || bitsPerPixel == 4 || bitsPerPixel == 8 ||
         bitsPerPixel == 24;
}

// The page's number within the acquisition is one more than the pages
// completed since the element was initialised: a failed page ends it. A raw
// page's size is not known beforehand, and its bytesExpected stays 0.
void ReportProgress(const ScanContext *context) {
  if (context->page.pageStatus != 1) {
    return; // a page already failed (its start, a raw write) is no progress
  }
  context->acquisition.progressCallback(context->page.pagesCompleted + 1,
                                        context->page.bytesReceived, context->page.bytesExpected,
                                        context->acquisition.progressUserData);
}

} // namespace

int32_t TakePageData(ScanContext *context, PipeHandle pipe, uint32_t message, IsisParam wparam,
                     IsisParam lparam) {
  const auto *data = reinterpret_cast<const uint8_t *>(lparam);
  uint32_t count = uint32_t(wparam);
  if (data == nullptr) {
    count = 0; // no bytes to read: the block stores nothing
  }
  if (IsRawPage(context)) {
    // Without an open raw output (no file name, or its start failed) the
    // block is not written.
    if (HasOutputFile(context) && context->page.rawOutputOpen != 0 && count > 0) {
      const int32_t r = WriteRaw(context, data, count);
      if (r != 1) {
        // The file goes back to how it was before the page, and later
        // blocks are dropped so that they cannot replace this failure.
        AbandonRawOutput(context);
        context->page.pageStatus = r;
        return DRV_OUTPUT_FAILED;
      }
    }
  } else if (IsSupportedDepth(context->page.bitsPerPixel) == 0) {
    context->page.pageStatus = RC_BAD_BITS_PER_PIXEL;
    return DRV_BAD_DEPTH;
  } else if (count > 0) {
    if (context->page.bitsPerPixel != 24 || context->page.planarConfig == 1) {
      CopyChunky(context, data, count);
    } else if (context->page.planarConfig == 2 || context->page.planarConfig == 5000) {
      const int32_t r = AssemblePlanes(context, data, count);
      if (r != 1) {
        return FailPage(context, r, DRV_OUTPUT_FAILED);
      }
    } // any other planar configuration stores nothing
  }
  context->page.bytesReceived += count;
  // The one test a block pays when no one follows the scan.
  if (context->acquisition.progressCallback != nullptr) {
    ReportProgress(context);
  }
  SendDownstream(pipe, message, wparam, lparam);
  return 0;
}
