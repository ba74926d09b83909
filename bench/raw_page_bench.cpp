// A Group 4 letter page (the virtual scanner's page 1 at 1 bit, 1700 x
// 2200 at 200 dpi), as a compressed scanner's page reaches the file library:
// FileRawBegin, FileRawWrite in the element's 8192-byte blocks, FileRawEnd,
// which checks the page before it keeps it. Beside two baselines measured
// in the same run:
// - plain: the same bytes written as the one strip of a TIFF file by a plain
//   libtiff loop (TIFFOpen, TIFFWriteRawStrip a block at a time, TIFFClose);
// - decode: libtiff decoding the page from its file row by row, the work at
//   the heart of the check.
//
//   raw_page_bench --benchmark_counters_tabular=true
//
// Figures of merit: BM_RawPageAgainstBaselines runs the three in turn in
// every iteration, so that a change in the machine's load cannot skew their
// ratios; its time is the raw page's, "plain_ratio" the raw page's time over
// the plain loop's, "decode_ratio" the raw page's over the decoding's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "bench_support.h"
#include "imaging_access.h"
#include "virtual_scanner.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kBlock = 8192; // the element's transfer buffer

const fs::path &Scratch() { return bench_support::ScratchFolder("isisacq-raw-page-bench"); }

virtual_scanner::PageFormat Letter() {
  virtual_scanner::PageFormat format;
  format.bitsPerSample = 1;
  return format;
}

void SetFields(TIFF *tif, const virtual_scanner::PageFormat &format) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(format.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(format.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(format.height));
}

// The page's Group 4 file, made once; its strip is what the scanner sends.
const std::string &EncodedFile() {
  static const std::string name = [] {
    const virtual_scanner::PageFormat format = Letter();
    const std::vector<uint8_t> rows = virtual_scanner::GeneratedPage(format, 1);
    const std::string path = (Scratch() / "encoded.tif").string();
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    SetFields(tif, format);
    const size_t rowBytes = size_t(format.width + 7) / 8;
    for (int32_t y = 0; y < format.height; ++y) {
      TIFFWriteScanline(tif, const_cast<uint8_t *>(rows.data()) + size_t(y) * rowBytes, uint32_t(y),
                        0);
    }
    TIFFClose(tif);
    return path;
  }();
  return name;
}

std::vector<uint8_t> Group4Page() {
  TIFF *tif = TIFFOpen(EncodedFile().c_str(), "r");
  std::vector<uint8_t> strip(size_t(TIFFRawStripSize(tif, 0)));
  TIFFReadRawStrip(tif, 0, strip.data(), tmsize_t(strip.size()));
  TIFFClose(tif);
  return strip;
}

bool RawPage(const std::vector<uint8_t> &strip, const std::string &name) {
  const virtual_scanner::PageFormat format = Letter();
  FileRawHandle handle = 0;
  if (FileRawBegin(&handle, name.c_str(), COMPRESSION_CCITTFAX4, 1, 0, format.width, format.height,
                   1, nullptr, 0, 200, 200, 0, 0) != IMG_OK) {
    return false;
  }
  for (size_t at = 0; at < strip.size(); at += kBlock) {
    const int32_t block = int32_t(std::min<size_t>(kBlock, strip.size() - at));
    if (FileRawWrite(handle, strip.data() + at, block) != IMG_OK) {
      FileRawAbort(handle);
      return false;
    }
  }
  return FileRawEnd(handle) == IMG_OK;
}

bool PlainPage(const std::vector<uint8_t> &strip, const std::string &name) {
  TIFF *tif = TIFFOpen(name.c_str(), "w");
  if (tif == nullptr) {
    return false;
  }
  SetFields(tif, Letter());
  bool written = true;
  for (size_t at = 0; at < strip.size() && written; at += kBlock) {
    const tmsize_t block = tmsize_t(std::min<size_t>(kBlock, strip.size() - at));
    written = TIFFWriteRawStrip(tif, 0, const_cast<uint8_t *>(strip.data()) + at, block) == block;
  }
  TIFFClose(tif);
  return written;
}

bool DecodePage(const std::string &name) {
  TIFF *tif = TIFFOpen(name.c_str(), "r");
  if (tif == nullptr) {
    return false;
  }
  std::vector<uint8_t> row(size_t(TIFFScanlineSize64(tif)));
  bool decoded = true;
  for (uint32_t y = 0; y < uint32_t(Letter().height) && decoded; ++y) {
    decoded = TIFFReadScanline(tif, row.data(), y, 0) == 1;
  }
  TIFFClose(tif);
  return decoded;
}

// Writes the page into name with write, again and again.
void TimeWrites(
    benchmark::State &state, const char *name,
    const std::function<bool(const std::vector<uint8_t> &, const std::string &)> &write) {
  const std::vector<uint8_t> strip = Group4Page();
  const std::string path = (Scratch() / name).string();
  for (auto _ : state) {
    if (!write(strip, path)) {
      state.SkipWithError("the page failed");
      break;
    }
  }
  state.counters["page_bytes"] = double(strip.size());
}

void BM_RawPage(benchmark::State &state) { TimeWrites(state, "raw.tif", RawPage); }

void BM_PlainRawPage(benchmark::State &state) { TimeWrites(state, "plain.tif", PlainPage); }

void BM_DecodePage(benchmark::State &state) {
  for (auto _ : state) {
    if (!DecodePage(EncodedFile())) {
      state.SkipWithError("the page does not decode");
      break;
    }
  }
}

// The raw page, the plain loop and the decoding in turn in every
// iteration, each into a fresh name: a file replaced while the system still
// holds its data would be written back first, at a cost that is not the
// page's. The time is the raw page's.
void BM_RawPageAgainstBaselines(benchmark::State &state) {
  const std::vector<uint8_t> strip = Group4Page();
  const std::string raw = (Scratch() / "raw.tif").string();
  const std::string plain = (Scratch() / "plain.tif").string();
  bench_support::TimeAgainstBaselines(
      state,
      [&] {
        fs::remove(raw);
        fs::remove(plain);
      },
      [&] { return RawPage(strip, raw); },
      {{"plain", [&] { return PlainPage(strip, plain); }},
       {"decode", [&] { return DecodePage(EncodedFile()); }}});
}

BENCHMARK(BM_RawPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRawPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPageAgainstBaselines)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

} // namespace

int main(int argc, char **argv) { return bench_support::RunBenchmarks(argc, argv, Scratch()); }
