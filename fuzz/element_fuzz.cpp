// Plays a sequence of pipe-element messages decoded from the input: page
// starts with any geometry, depth, planar configuration, mode and
// compression, data blocks of any size and content, page ends, closes, and
// imaging-toolkit failures injected in between. The element must never
// crash, write out of bounds or leave storage behind.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dll_main.h"
#include "element.h"
#include "fuzz_input.h"
#include "imaging_test_control.h"
#include "scan_context.h"

namespace {

struct Tags {
  int32_t width, height, planar, samples, bits, compression, photometric;
  int32_t xResolution[2], yResolution[2];
};

Tags driverTags;
uint8_t answerMask = 0xFF; // bit n clear: the driver does not answer tag n

int32_t ISIS_CALL Driver(PipeHandle, uint32_t message, IsisParam wparam, IsisParam lparam) {
  auto *out = reinterpret_cast<int32_t *>(lparam);
  if (message == MSG_GET_TAG_RATIONAL) {
    const int32_t *pair = wparam == 282 ? driverTags.xResolution : driverTags.yResolution;
    if ((answerMask & 0x80) != 0) {
      out[0] = pair[0];
      out[1] = pair[1];
    }
    return 0;
  }
  if (message != MSG_GET_TAG) {
    return 0;
  }
  const int32_t *value = nullptr;
  int bit = 0;
  switch (wparam) {
  case 256:
    value = &driverTags.width;
    bit = 0;
    break;
  case 257:
    value = &driverTags.height;
    bit = 1;
    break;
  case 284:
    value = &driverTags.planar;
    bit = 2;
    break;
  case 277:
    value = &driverTags.samples;
    bit = 3;
    break;
  case 258:
    value = &driverTags.bits;
    bit = 4;
    break;
  case 259:
    value = &driverTags.compression;
    bit = 5;
    break;
  case 262:
    value = &driverTags.photometric;
    bit = 6;
    break;
  default:
    return -1;
  }
  if ((answerMask & (1u << bit)) != 0) {
    *out = *value;
  }
  return 0;
}

int32_t ISIS_CALL Sink(PipeHandle, uint32_t, IsisParam, IsisParam) { return 0; }

const int32_t kWidths[] = {0, 1, 2, 3, 5, 7, 8, 10, 13, 31, 64, 100, 333, 1024, -1, -8};
// Huge sizes go with huge heights: every such page overflows 32 bits or is
// negative, so the run never needs more than a few megabytes per page.
const int32_t kHugeWidths[] = {0x7FFFFFFF, 0x40000000, 0x10000000, 0x20000000, INT32_MIN};
const int32_t kHeights[] = {0, 1, 2, 3, 4, 7, 16, 100, 255, -1};
const int32_t kHugeHeights[] = {1000, 65536, 0x7FFFFFFF, -1, INT32_MIN};
const int32_t kPlanars[] = {1, 2, 5000, 3, 0, -1};
const int32_t kCompressions[] = {1, 0, 4, 3, 5, 1};
const int32_t kPhotometrics[] = {0, 1, 2, 120};
const char *const kOperations[] = {"KernelMemAlloc",       "KernelCreateBitmap", "FileRawBegin",
                                   "FileRawWrite",         "ImageCombinePlanes", "FileSaveBitmap",
                                   "KernelMemCalloc",      "KernelPutBitmapRow", "ImageInvert",
                                   "KernelConvertColorRes"};
const int32_t kCodes[] = {IMG_ERR_NO_MEMORY, IMG_ERR_INJECTED, IMG_ERR_WRITE_FAILED, 0, -4500};

std::string outputName;
std::vector<uint8_t> filler;

void StartPage(Input &in, ScanContext *context, IsisElementRecord *record) {
  const uint8_t shape = in.Byte();
  if ((shape & 0x0F) == 0x0F) {
    driverTags.width = in.Pick(kHugeWidths);
    driverTags.height = in.Pick(kHugeHeights);
  } else {
    driverTags.width = in.Pick(kWidths);
    driverTags.height = in.Pick(kHeights);
  }
  const uint8_t depth = in.Byte();
  switch (depth % 4) {
  case 0: // 24-bit colour
    driverTags.samples = 3;
    driverTags.bits = 8;
    break;
  case 1: { // a grey or palette depth
    const int32_t depths[][2] = {{1, 1}, {3, 1}, {1, 4}, {1, 8}, {1, 16}, {1, 2}};
    const int32_t *d = depths[(depth >> 2) % 6];
    driverTags.samples = d[0];
    driverTags.bits = d[1];
    break;
  }
  default: // anything small, negative ones included
    driverTags.samples = int8_t(in.Byte()) % 8;
    driverTags.bits = int8_t(in.Byte()) % 33;
    break;
  }
  driverTags.planar = in.Pick(kPlanars);
  driverTags.compression = in.Pick(kCompressions);
  driverTags.photometric = in.Pick(kPhotometrics);
  driverTags.xResolution[0] = int16_t(in.Short());
  driverTags.xResolution[1] = 1;
  driverTags.yResolution[0] = int16_t(in.Short());
  driverTags.yResolution[1] = 1;
  // Unanswered tags keep the previous page's value. A huge size is always
  // answered, and never kept for a later page, so that a huge width cannot
  // meet a small height and make a legitimate page of a gigabyte.
  answerMask = (shape & 0x10) != 0 && (shape & 0x0F) != 0x0F ? in.Byte() : 0xFF;
  if (context->page.pageWidth > 1024 || context->page.pageWidth < -8 ||
      context->page.pageHeight > 255 || context->page.pageHeight < -1) {
    context->page.pageWidth = 0;
    context->page.pageHeight = 0;
  }

  const uint8_t mode = in.Byte();
  context->acquisition.acquisitionMode = (mode & 1) != 0 ? ACQUISITION_MULTI : ACQUISITION_SINGLE;
  context->page.outputFileName = (mode & 2) != 0 ? outputName.data() : nullptr;
  context->page.singleFile = (mode & 4) != 0 ? 1 : 0;
  context->page.outputFormat = (mode & 8) != 0 ? FILE_FORMAT_TIFF_LZW : FILE_FORMAT_TIFF;
  ISISData2DRAV(record, (uint32_t(in.Byte()) << 16) | MSG_START_PAGE, 0, 0);
}

void PageData(Input &in, IsisElementRecord *record) {
  size_t count = in.Short() % 20000;
  const uint8_t source = in.Byte();
  const uint8_t *bytes;
  std::vector<uint8_t> block;
  if ((source & 1) != 0 && !in.Done()) {
    // Bytes from the input itself, in a buffer of exactly their size.
    count = std::min(count, in.size - in.at);
    block.assign(in.data + in.at, in.data + in.at + count);
    in.at += count;
    bytes = block.data();
  } else {
    bytes = filler.data();
  }
  ISISData2DRAV(record, MSG_PAGE_DATA, count, reinterpret_cast<IsisParam>(bytes));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
#if defined(_WIN32)
  DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
#else
  Win32EmulationAttach(nullptr, DllMain);
#endif
  char name[64];
  snprintf(name, sizeof(name), "/tmp/isisacq_element_fuzz_%ld.tif", long(getpid()));
  outputName = name;
  filler.resize(20000);
  for (size_t i = 0; i < filler.size(); ++i) {
    filler[i] = uint8_t(i * 131 + 17);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ScanContext *context = FetchScanContext();
  if (context == nullptr) {
    return 0;
  }
  const int64_t before = KernelMemOutstanding();
  // Every input starts from the same page state.
  context->page.pageWidth = context->page.pageHeight = 0;
  context->page.samplesPerPixel = context->page.bitsPerSample = context->page.planarConfig = 0;
  context->tags.compression = 1;
  context->page.pagePhotometric = 0;
  IsisElementRecord record{};
  record.upstream.messageProc = Driver;
  record.upstream.handle = &record;
  record.downstream.messageProc = Sink;
  ToolkitBitmap target{};
  ISISData2DRAV(&record, MSG_INIT_ELEMENT, reinterpret_cast<IsisParam>(&target), 0);

  Input in{data, size};
  for (int steps = 0; steps < 64 && !in.Done(); ++steps) {
    const uint8_t op = in.Byte();
    switch (op % 10) {
    case 0:
    case 1:
      StartPage(in, context, &record);
      break;
    case 2:
    case 3:
    case 4:
      PageData(in, &record);
      break;
    case 5:
      ISISData2DRAV(&record, MSG_END_PAGE, 0, 0);
      // The caller owns the page's bitmap and frees it after each page.
      if ((target.flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
        KernelFreeBitmap(&target);
      }
      break;
    case 6:
      ISISData2DRAV(&record, MSG_CLOSE_ELEMENT, 0, 0);
      break;
    case 7:
      ImagingFailCall(in.Pick(kOperations), 1 + in.Byte() % 8, in.Pick(kCodes));
      break;
    case 8:
      record.downstream.handle = record.downstream.handle == nullptr ? &record : nullptr;
      break;
    default: {
      uintptr_t slot = 0;
      const uint32_t messages[] = {MSG_QUERY_TAGS, MSG_GET_MODULE, MSG_INIT_ELEMENT, 0x1234};
      const uint32_t message = in.Pick(messages);
      ISISData2DRAV(&record, message,
                    message == MSG_INIT_ELEMENT ? reinterpret_cast<IsisParam>(&target) : 0,
                    reinterpret_cast<IsisParam>(&slot));
      break;
    }
    }
  }

  ISISData2DRAV(&record, MSG_CLOSE_ELEMENT, 0, 0);
  if ((target.flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
    KernelFreeBitmap(&target);
  }
  ImagingClearFaults();
  context->page.outputFileName = nullptr;
  context->acquisition.acquisitionMode = ACQUISITION_SINGLE;
  context->page.pageStatus = 1;
  remove(outputName.c_str());
  if (KernelMemOutstanding() != before) {
    fprintf(stderr, "element left %lld blocks behind\n",
            static_cast<long long>(KernelMemOutstanding() - before));
    abort();
  }
  return 0;
}
