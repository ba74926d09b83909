// A batch of 8-bit A4 pages at 300 dpi (2480 x 3508) from the virtual
// scanner into numbered uncompressed TIFF files, beside a plain libtiff loop
// writing the same pages in the same run; and the peak memory of batches of
// 5 and of 50 pages, each measured in a fresh process of this program.
//
//   acquire_bench --benchmark_counters_tabular=true
//
// Figures of merit: BM_AcquireBatch against BM_PlainTiffLoop (target: at
// most 1.5 times), and the same two in turn in BM_BatchAgainstPlainLoop,
// whose "ratio" counter is that figure; BM_PlainTiffLoopGenerating also
// makes each page with the virtual scanner's generator, the work the
// scanner does inside the batch.
// Peak memory: the two "peak" lines printed first (target: within 10
// percent of each other).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>

#include "isis_test_control.h"
#include "isisacq.h"
#include "virtual_scanner.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 2480;
constexpr int32_t kHeight = 3508;
constexpr int32_t kBatch = 20;

fs::path Scratch() {
  static const fs::path folder = [] {
    fs::path path =
        fs::temp_directory_path() / ("isisacq-acquire-bench-" + std::to_string(getpid()));
    fs::create_directories(path / "profiles");
    fs::create_directories(path / "out");
    return path;
  }();
  return folder;
}

std::string ScannerName(int32_t sheets) { return "Bench A4 " + std::to_string(sheets); }

void WriteProfile(int32_t sheets) {
  std::ofstream(Scratch() / "profiles" / (ScannerName(sheets) + ".json"))
      << "{\"name\": \"" << ScannerName(sheets) << "\", \"feeder\": " << sheets
      << ", \"tags\": {\"ImageWidth\": {\"value\": " << kWidth << ", \"step\": 0}"
      << ", \"ImageLength\": " << kHeight << ", \"BitsPerSample\": 8, \"SamplesPerPixel\": 1"
      << ", \"XResolution\": 300, \"YResolution\": 300}}";
}

void Prepare() {
  for (int32_t sheets : {5, kBatch, 50}) {
    WriteProfile(sheets);
  }
  IsisSetProfileFolder((Scratch() / "profiles").string().c_str());
  IsisSetSettingsFolder(Scratch().string().c_str());
  IsisTraceEnable(0);
}

void ClearOutput() {
  fs::remove_all(Scratch() / "out");
  fs::create_directories(Scratch() / "out");
}

// One batch of a full feeder into numbered files; RC_SUCCESS or the failure.
int32_t Batch(int32_t sheets) {
  int32_t result = D_ISISLoadDriver(ScannerName(sheets).c_str());
  if (result != RC_SUCCESS) {
    return result;
  }
  const std::string name = (Scratch() / "out" / "page.tif").string();
  result = D_ISISAcquireMulti(nullptr, name.c_str(), 0, FILE_FORMAT_AUTO, 0, nullptr, nullptr, 0);
  D_ISISUnloadDriver();
  return result;
}

virtual_scanner::PageFormat A4() {
  virtual_scanner::PageFormat format;
  format.width = kWidth;
  format.height = kHeight;
  format.xResolution = 300;
  format.yResolution = 300;
  return format;
}

bool WritePlain(const std::string &name, const std::vector<uint8_t> &page) {
  TIFF *tiff = TIFFOpen(name.c_str(), "w");
  if (tiff == nullptr) {
    return false;
  }
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  bool ok = true;
  for (int32_t y = 0; y < kHeight && ok; ++y) {
    ok = TIFFWriteScanline(tiff, const_cast<uint8_t *>(page.data()) + size_t(y) * kWidth,
                           uint32_t(y), 0) == 1;
  }
  TIFFClose(tiff);
  return ok;
}

std::string PlainName(int32_t n) {
  std::ostringstream name;
  name << (Scratch() / "out" / "plain").string() << std::setw(4) << std::setfill('0') << n
       << ".tif";
  return name.str();
}

void BM_AcquireBatch(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    ClearOutput();
    state.ResumeTiming();
    if (Batch(kBatch) != RC_SUCCESS) {
      state.SkipWithError("the batch failed");
      break;
    }
  }
  state.counters["pages"] = kBatch;
  state.SetBytesProcessed(state.iterations() * int64_t(kBatch) * kWidth * kHeight);
}

void BM_PlainTiffLoop(benchmark::State &state) {
  std::vector<std::vector<uint8_t>> pages;
  for (int32_t n = 1; n <= kBatch; ++n) {
    pages.push_back(virtual_scanner::GeneratedPage(A4(), n));
  }
  for (auto _ : state) {
    state.PauseTiming();
    ClearOutput();
    state.ResumeTiming();
    for (int32_t n = 1; n <= kBatch; ++n) {
      if (!WritePlain(PlainName(n), pages[size_t(n - 1)])) {
        state.SkipWithError("libtiff failed");
      }
    }
  }
  state.counters["pages"] = kBatch;
  state.SetBytesProcessed(state.iterations() * int64_t(kBatch) * kWidth * kHeight);
}

void BM_PlainTiffLoopGenerating(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    ClearOutput();
    state.ResumeTiming();
    for (int32_t n = 1; n <= kBatch; ++n) {
      if (!WritePlain(PlainName(n), virtual_scanner::GeneratedPage(A4(), n))) {
        state.SkipWithError("libtiff failed");
      }
    }
  }
  state.counters["pages"] = kBatch;
  state.SetBytesProcessed(state.iterations() * int64_t(kBatch) * kWidth * kHeight);
}

// Both sides in turn in every iteration, so that a change in the machine's
// load between the separate runs above cannot skew their ratio: the time is
// the batch's, "plain_ms" the plain loop's over the same pages, and "ratio"
// the batch's total time over the plain loop's.
void BM_BatchAgainstPlainLoop(benchmark::State &state) {
  std::vector<std::vector<uint8_t>> pages;
  for (int32_t n = 1; n <= kBatch; ++n) {
    pages.push_back(virtual_scanner::GeneratedPage(A4(), n));
  }
  using Clock = std::chrono::steady_clock;
  double batchSeconds = 0;
  double plainSeconds = 0;
  for (auto _ : state) {
    ClearOutput();
    const Clock::time_point start = Clock::now();
    if (Batch(kBatch) != RC_SUCCESS) {
      state.SkipWithError("the batch failed");
      break;
    }
    const double batch = std::chrono::duration<double>(Clock::now() - start).count();
    ClearOutput();
    const Clock::time_point plainStart = Clock::now();
    for (int32_t n = 1; n <= kBatch; ++n) {
      if (!WritePlain(PlainName(n), pages[size_t(n - 1)])) {
        state.SkipWithError("libtiff failed");
      }
    }
    const double plain = std::chrono::duration<double>(Clock::now() - plainStart).count();
    state.SetIterationTime(batch);
    batchSeconds += batch;
    plainSeconds += plain;
  }
  const double iterations = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["plain_ms"] = 1000.0 * plainSeconds / iterations;
  state.counters["ratio"] = plainSeconds > 0 ? batchSeconds / plainSeconds : 0.0;
  state.counters["pages"] = kBatch;
}

BENCHMARK(BM_AcquireBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_PlainTiffLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_PlainTiffLoopGenerating)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_BatchAgainstPlainLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(5);

// Runs a batch of sheets pages in a fresh process of this program and
// returns its peak resident set in KiB, or -1.
long PeakOfBatch(const char *self, int32_t sheets) {
  const std::string count = std::to_string(sheets);
  char peak[] = "--peak";
  std::vector<char *> args = {const_cast<char *>(self), peak, const_cast<char *>(count.c_str()),
                              nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--peak") {
    Prepare();
    const int32_t result = Batch(std::atoi(argv[2]));
    fs::remove_all(Scratch());
    return result == RC_SUCCESS ? 0 : 1;
  }
  if (D_IsISISAvailable() != 1) {
    std::fprintf(stderr, "PIXDFLTN.DLL is not beside this program\n");
    return 1;
  }
  Prepare();
  const long peak5 = PeakOfBatch(argv[0], 5);
  const long peak50 = PeakOfBatch(argv[0], 50);
  std::printf("peak resident set, batch of 5 pages:  %ld KiB\n", peak5);
  std::printf("peak resident set, batch of 50 pages: %ld KiB (%+.1f%%)\n", peak50,
              peak5 > 0 ? 100.0 * double(peak50 - peak5) / double(peak5) : 0.0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Scratch());
  return 0;
}
