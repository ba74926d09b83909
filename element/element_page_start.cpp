// MSG_START_PAGE: reads the page's geometry from the driver and prepares
// raw output, a chunky page buffer, or three plane bitmaps with row buffers.
#include <stdint.h>

#include "element_internal.h"
#include "isisacq.h"

namespace {

// Largest byte count the element allocates: bytesExpected is 32-bit signed.
const int64_t kMaxPageBytes = INT32_MAX;

void ReadTag(PipeHandle pipe, uint32_t tag, int32_t *destination) {
  SendUpstream(pipe, MSG_GET_TAG, tag, reinterpret_cast<IsisParam>(destination));
}

void ReadRational(PipeHandle pipe, uint32_t tag, int32_t *pair) {
  SendUpstream(pipe, MSG_GET_TAG_RATIONAL, tag, reinterpret_cast<IsisParam>(pair));
}

void ClearProgress(ScanContext *context) {
  context->page.rowIndex = 0;
  context->page.bytesPlaced = 0;
  context->page.bytesExpected = 0;
  context->page.bytesReceived = 0;
  context->page.pendingBytes = 0;
  context->page.bytesPerRow = 0;
  for (int32_t &count : context->page.planeRowCount) {
    count = 0;
  }
  context->page.carryPlane = 0;
  context->page.currentPlane = 1;
}

int32_t StartRawOutput(ScanContext *context) {
  const uint8_t *palette = nullptr;
  int32_t entries = 0;
  switch (context->page.bitsPerPixel) {
  case 1:
    palette = PALETTE_1BIT;
    entries = PALETTE_1BIT_ENTRIES;
    break;
  case 3:
    palette = PALETTE_3BIT;
    entries = PALETTE_3BIT_ENTRIES;
    break;
  case 4:
    palette = PALETTE_4BIT;
    entries = PALETTE_4BIT_ENTRIES;
    break;
  default:
    break;
  }
  if (!HasOutputFile(context)) {
    return 0;
  }
  FileRawHandle handle = 0;
  const int32_t r =
      FileRawBegin(&handle, context->page.outputFileName, context->page.pageCompression,
                   context->page.planarConfig, context->page.pagePhotometric == 120 ? 1 : 0,
                   context->page.pageWidth, context->page.pageHeight, context->page.bitsPerPixel,
                   palette, entries, context->page.pageXResolution, context->page.pageYResolution,
                   context->page.singleFile, 0);
  if (r != 1) {
    // Nothing was begun: later blocks of this page are dropped, not written.
    context->page.pageStatus = r;
    return DRV_OUTPUT_FAILED;
  }
  context->page.rawOutput = handle;
  context->page.rawOutputOpen = 1;
  return 0;
}

// The pages the element can represent, as bits per sample x samples per
// pixel. The 3-bit page may come either way round: only the product says
// what it is.
struct SampleLayout {
  int32_t bitsPerSample;
  int32_t samplesPerPixel;
};
const SampleLayout kSampleLayouts[] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}, {1, 3}, {3, 1}};

bool CanRepresent(const ScanContext *context) {
  for (const SampleLayout &layout : kSampleLayouts) {
    if (layout.bitsPerSample == context->page.bitsPerSample &&
        layout.samplesPerPixel == context->page.samplesPerPixel) {
      return context->page.bitsPerPixel != 24 || context->page.planarConfig == 1 ||
             context->page.planarConfig == 2 || context->page.planarConfig == 5000;
    }
  }
  return false;
}

// Bytes of one delivered row (all planes together), computed exactly in 64
// bits; -1 when the geometry is unusable (negative, or beyond 32 bits).
int64_t RowBytes(const ScanContext *context) {
  const int64_t width = context->page.pageWidth;
  const int64_t samples = context->page.samplesPerPixel;
  const int64_t bits = context->page.bitsPerSample;
  if (width < 0 || samples < 0 || bits < 0) {
    return -1;
  }
  int64_t bytes;
  if (context->page.bitsPerPixel == 24 && context->page.planarConfig == 1) {
    bytes = (samples * bits * width + 7) >> 3;
  } else if (context->page.bitsPerPixel == 3) {
    bytes = (3 * width + 5) / 6; // two pixels to a byte
  } else {
    bytes = ((bits * width + 7) >> 3) * samples;
  }
  return bytes <= kMaxPageBytes ? bytes : -1;
}

int32_t AllocatePageBuffer(ScanContext *context) {
  context->page.pageBuffer =
      static_cast<uint8_t *>(KernelMemAlloc(uint32_t(context->page.bytesExpected)));
  if (context->page.pageBuffer == nullptr) {
    context->page.pageStatus = RC_NO_MEMORY;
    return DRV_NO_MEMORY;
  }
  context->page.writePtr = context->page.pageBuffer;
  return 0;
}

int32_t CreatePlanes(ScanContext *context) {
  for (int32_t p = 0; p < 3; ++p) {
    ToolkitBitmap *plane = &context->page.planeBitmap[p];
    const int32_t r = KernelCreateBitmap(plane, 1, context->page.pageWidth,
                                         context->page.pageHeight, 0, 0, 0, 0, 0, 0);
    if (r != 1) {
      context->page.pageStatus = r;
      ReleasePlaneBitmaps(context);
      return DRV_NO_MEMORY;
    }
    plane->xResolution = context->page.pageXResolution;
    plane->yResolution = context->page.pageYResolution;
  }
  const uint32_t rowLength = uint32_t(context->page.bytesPerRow / 3);
  for (uint8_t *&buffer : context->page.planeRowBuffer) {
    buffer = static_cast<uint8_t *>(KernelMemAlloc(rowLength));
    if (buffer == nullptr) {
      context->page.pageStatus = RC_NO_MEMORY;
      ReleasePlaneBitmaps(context);
      ReleaseRowBuffers(context);
      return DRV_NO_MEMORY;
    }
  }
  return 0;
}

} // namespace

int32_t StartPage(ScanContext *context, PipeHandle pipe) {
  // A page still open never ended: it is given up, never written, and its
  // storage, the element's alone, is freed rather than dropped.
  GiveUpPage(context);
  // One zone of an acquisition is one page. A second page would take the
  // first one's file name, or its place in the target, before anyone saw
  // the first: it is refused, and the page that ended stays as it is.
  if (context->acquisition.acquiring != 0 && context->page.pagesCompletedInZone != 0) {
    context->page.pageStatus = RC_DRIVER_ERROR;
    return DRV_PAGE_REFUSED;
  }
  ClearProgress(context);
  context->page.pageOpen = 1;
  ++context->page.pagesStartedInZone;

  // The page's own state: a tag the driver does not answer keeps its last
  // value, for compression and resolution the one the tag cache holds. The
  // cache itself stays the settings' own.
  int32_t xResolution[2] = {context->tags.xResolution[0], context->tags.xResolution[1]};
  int32_t yResolution[2] = {context->tags.yResolution[0], context->tags.yResolution[1]};
  context->page.pageCompression = context->tags.compression;
  ReadTag(pipe, ISIS_TAG_IMAGE_WIDTH, &context->page.pageWidth);
  ReadTag(pipe, ISIS_TAG_IMAGE_LENGTH, &context->page.pageHeight);
  ReadTag(pipe, ISIS_TAG_PLANAR_CONFIGURATION, &context->page.planarConfig);
  ReadTag(pipe, ISIS_TAG_SAMPLES_PER_PIXEL, &context->page.samplesPerPixel);
  ReadTag(pipe, ISIS_TAG_BITS_PER_SAMPLE, &context->page.bitsPerSample);
  ReadTag(pipe, ISIS_TAG_COMPRESSION, &context->page.pageCompression);
  ReadTag(pipe, ISIS_TAG_PHOTOMETRIC, &context->page.pagePhotometric);
  ReadRational(pipe, ISIS_TAG_X_RESOLUTION, xResolution);
  ReadRational(pipe, ISIS_TAG_Y_RESOLUTION, yResolution);
  context->page.pageXResolution = xResolution[0];
  context->page.pageYResolution = yResolution[0];

  const int64_t depth = int64_t(context->page.samplesPerPixel) * context->page.bitsPerSample;
  context->page.bitsPerPixel = depth < INT32_MIN || depth > INT32_MAX ? 0 : int32_t(depth);

  context->page.pageFormat = context->page.outputFormat;
  // A compression read as 0 is an uncompressed page, saved uncompressed:
  // this page only, so that the next one keeps the batch's format.
  if (context->page.pageCompression == 0) {
    context->page.pageCompression = 1;
    context->page.pageFormat = FILE_FORMAT_TIFF;
  }
  context->page.pageRaw = context->page.pageCompression != 1 &&
                                  context->acquisition.acquisitionMode == ACQUISITION_MULTI
                              ? 1
                              : 0;
  // A raw page's bytes go to its file as they come, whatever their layout.
  if (IsRawPage(context)) {
    return StartRawOutput(context);
  }
  // A page the element assembles in any other layout would be read as
  // another depth: refused before anything is made for it.
  if (!CanRepresent(context)) {
    context->page.pageStatus = RC_BAD_BITS_PER_PIXEL;
    return DRV_BAD_DEPTH;
  }

  // A page without rows or columns is no page; one whose geometry is
  // negative or whose byte count does not fit 32 bits (a hand-held scanner
  // may report a height of -1) gets no storage at all, so no later block can
  // be written through a buffer of the wrong size.
  const int64_t rowBytes = RowBytes(context);
  const int64_t height = context->page.pageHeight;
  if (context->page.pageWidth < 1 || height < 1 || rowBytes < 1 ||
      rowBytes * height > kMaxPageBytes) {
    context->page.pageStatus = RC_BAD_GEOMETRY;
    return DRV_BAD_GEOMETRY;
  }
  context->page.bytesPerRow = int32_t(rowBytes);
  context->page.bytesExpected = int32_t(rowBytes * height);

  if (context->page.bitsPerPixel == 24 && context->page.planarConfig != 1) {
    return CreatePlanes(context); // planar configuration 2 or 5000
  }
  return AllocatePageBuffer(context);
}
