// A batch of A4 pages at 300 dpi (2480 x 3508), 8-bit grey and 24-bit
// colour, from the virtual scanner into numbered uncompressed TIFF files,
// beside two baselines measured in the same run:
// - the physical limit: for every page, the driver's 8192-byte blocks
//   copied into a page with the file's bytes made on the way (grey pages
//   turned, as the batch's files hold them), then the page's bytes put into
//   a file of the same folder with one write();
// - a plain libtiff loop over the same pages, with strips of about 1 MiB
//   (and, for comparison, with libtiff's default strips of 8 KiB).
// And the peak memory of batches of 5 and of 50 pages, each measured in a
// fresh process of this program.
//
//   acquire_bench --benchmark_counters_tabular=true
//
// Figures of merit: the "limit_ratio" counter of BM_BatchAgainstBaselines,
// batch time over the physical limit's (goals: 1.5 grey, 2.0 colour), and
// "plain_ratio", batch time over the plain loop's with large strips. Each
// iteration runs the three in turn, so that a change in the machine's load
// cannot skew their ratios. BM_PlainTiffLoopGenerating also makes each page
// with the virtual scanner's generator, the work the scanner does inside the
// batch.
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

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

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

// samples: 1 for grey pages, 3 for colour.
std::string ScannerName(int32_t sheets, int32_t samples = 1) {
  return std::string(samples == 3 ? "Bench A4 colour " : "Bench A4 ") + std::to_string(sheets);
}

void WriteProfile(int32_t sheets, int32_t samples) {
  std::ofstream(Scratch() / "profiles" / (ScannerName(sheets, samples) + ".json"))
      << "{\"name\": \"" << ScannerName(sheets, samples) << "\", \"feeder\": " << sheets
      << ", \"tags\": {\"ImageWidth\": {\"value\": " << kWidth << ", \"step\": 0}"
      << ", \"ImageLength\": " << kHeight
      << ", \"BitsPerSample\": 8, \"SamplesPerPixel\": " << samples
      << ", \"XResolution\": 300, \"YResolution\": 300}}";
}

void Prepare() {
  for (int32_t sheets : {5, kBatch, 50}) {
    WriteProfile(sheets, 1);
  }
  WriteProfile(kBatch, 3);
  IsisSetProfileFolder((Scratch() / "profiles").string().c_str());
  IsisSetSettingsFolder(Scratch().string().c_str());
  IsisTraceEnable(0);
}

// Empties the output folder and lets the system write back what is dirty,
// so that every timed part starts alike instead of paying for the one
// before it.
void ClearOutput() {
  fs::remove_all(Scratch() / "out");
  fs::create_directories(Scratch() / "out");
  sync();
}

// One batch of a full feeder into numbered files; RC_SUCCESS or the failure.
int32_t Batch(int32_t sheets, int32_t samples = 1) {
  int32_t result = D_ISISLoadDriver(ScannerName(sheets, samples).c_str());
  if (result != RC_SUCCESS) {
    return result;
  }
  const std::string name = (Scratch() / "out" / "page.tif").string();
  result = D_ISISAcquireMulti(nullptr, name.c_str(), 0, FILE_FORMAT_AUTO, 0, nullptr, nullptr, 0);
  D_ISISUnloadDriver();
  return result;
}

virtual_scanner::PageFormat A4(int32_t samples) {
  virtual_scanner::PageFormat format;
  format.width = kWidth;
  format.height = kHeight;
  format.samplesPerPixel = samples;
  format.xResolution = 300;
  format.yResolution = 300;
  return format;
}

std::vector<std::vector<uint8_t>> GeneratedBatch(int32_t samples) {
  std::vector<std::vector<uint8_t>> pages;
  for (int32_t n = 1; n <= kBatch; ++n) {
    pages.push_back(virtual_scanner::GeneratedPage(A4(samples), n));
  }
  return pages;
}

// rowsPerStrip 0: libtiff's default strips.
bool WritePlain(const std::string &name, const std::vector<uint8_t> &page, int32_t samples,
                uint32_t rowsPerStrip) {
  TIFF *tiff = TIFFOpen(name.c_str(), "w");
  if (tiff == nullptr) {
    return false;
  }
  const size_t rowBytes = size_t(kWidth) * size_t(samples);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
               uint16_t(samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE));
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
               rowsPerStrip != 0 ? rowsPerStrip : TIFFDefaultStripSize(tiff, 0));
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  bool ok = true;
  for (int32_t y = 0; y < kHeight && ok; ++y) {
    ok = TIFFWriteScanline(tiff, const_cast<uint8_t *>(page.data()) + size_t(y) * rowBytes,
                           uint32_t(y), 0) == 1;
  }
  TIFFClose(tiff);
  return ok;
}

// Strips of about 1 MiB.
uint32_t LargeStrips(int32_t samples) {
  return uint32_t((size_t(1) << 20) / (size_t(kWidth) * size_t(samples)));
}

std::string NumberedName(const char *stem, int32_t n) {
  std::ostringstream name;
  name << (Scratch() / "out" / stem).string() << std::setw(4) << std::setfill('0') << n << ".tif";
  return name.str();
}

bool PlainLoop(const std::vector<std::vector<uint8_t>> &pages, int32_t samples,
               uint32_t rowsPerStrip) {
  for (int32_t n = 1; n <= kBatch; ++n) {
    if (!WritePlain(NumberedName("plain", n), pages[size_t(n - 1)], samples, rowsPerStrip)) {
      return false;
    }
  }
  return true;
}

// The physical limit for the pages: each copied from the driver's 8192-byte
// blocks into one page buffer, grey bytes turned on the way as the batch's
// files hold them (the scanner sends 0 as white, the files keep 0 as
// black), then written to a new file with one write().
bool LimitLoop(const std::vector<std::vector<uint8_t>> &pages, int32_t samples,
               std::vector<uint8_t> *page) {
  constexpr size_t kBlock = 8192;
  const uint8_t turn = samples == 1 ? 0xFF : 0x00;
  for (int32_t n = 1; n <= kBatch; ++n) {
    const std::vector<uint8_t> &source = pages[size_t(n - 1)];
    page->resize(source.size());
    for (size_t at = 0; at < source.size(); at += kBlock) {
      const size_t count = std::min(kBlock, source.size() - at);
      const uint8_t *in = source.data() + at;
      uint8_t *out = page->data() + at;
      for (size_t i = 0; i < count; ++i) {
        out[i] = uint8_t(in[i] ^ turn);
      }
    }
    const int fd = open(NumberedName("limit", n).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      return false;
    }
    const bool whole = write(fd, page->data(), page->size()) == ssize_t(page->size());
    if (close(fd) != 0 || !whole) {
      return false;
    }
  }
  return true;
}

int64_t BatchBytes(benchmark::State &state, int32_t samples) {
  return state.iterations() * int64_t(kBatch) * kWidth * kHeight * samples;
}

// Times work, which writes a batch of pages of samples each and says
// whether it succeeded, into an empty output folder every iteration.
template <typename Work> void TimeBatches(benchmark::State &state, int32_t samples, Work work) {
  for (auto _ : state) {
    state.PauseTiming();
    ClearOutput();
    state.ResumeTiming();
    if (!work()) {
      state.SkipWithError("a batch failed");
      break;
    }
  }
  state.counters["pages"] = kBatch;
  state.SetBytesProcessed(BatchBytes(state, samples));
}

void BM_AcquireBatch(benchmark::State &state) {
  const int32_t samples = int32_t(state.range(0));
  TimeBatches(state, samples, [&] { return Batch(kBatch, samples) == RC_SUCCESS; });
}

void BM_PhysicalLimit(benchmark::State &state) {
  const int32_t samples = int32_t(state.range(0));
  const std::vector<std::vector<uint8_t>> pages = GeneratedBatch(samples);
  std::vector<uint8_t> page;
  TimeBatches(state, samples, [&] { return LimitLoop(pages, samples, &page); });
}

// range(1): 1 for strips of about 1 MiB, 0 for libtiff's default strips.
void BM_PlainTiffLoop(benchmark::State &state) {
  const int32_t samples = int32_t(state.range(0));
  const uint32_t rowsPerStrip = state.range(1) != 0 ? LargeStrips(samples) : 0;
  const std::vector<std::vector<uint8_t>> pages = GeneratedBatch(samples);
  TimeBatches(state, samples, [&] { return PlainLoop(pages, samples, rowsPerStrip); });
}

void BM_PlainTiffLoopGenerating(benchmark::State &state) {
  TimeBatches(state, 1, [] {
    for (int32_t n = 1; n <= kBatch; ++n) {
      if (!WritePlain(NumberedName("plain", n), virtual_scanner::GeneratedPage(A4(1), n), 1,
                      LargeStrips(1))) {
        return false;
      }
    }
    return true;
  });
}

// The batch, the physical limit and the plain loop with large strips in
// turn in every iteration: the time is the batch's; "limit_ms" and
// "plain_ms" the baselines' over the same pages; "limit_ratio" and
// "plain_ratio" the batch's total time over theirs.
void BM_BatchAgainstBaselines(benchmark::State &state) {
  const int32_t samples = int32_t(state.range(0));
  const std::vector<std::vector<uint8_t>> pages = GeneratedBatch(samples);
  std::vector<uint8_t> page;
  using Clock = std::chrono::steady_clock;
  auto timed = [](auto &&work) {
    const Clock::time_point start = Clock::now();
    const bool ok = work();
    return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1.0;
  };
  double batchSeconds = 0;
  double limitSeconds = 0;
  double plainSeconds = 0;
  for (auto _ : state) {
    ClearOutput();
    const double batch = timed([&] { return Batch(kBatch, samples) == RC_SUCCESS; });
    ClearOutput();
    const double limit = timed([&] { return LimitLoop(pages, samples, &page); });
    ClearOutput();
    const double plain = timed([&] { return PlainLoop(pages, samples, LargeStrips(samples)); });
    if (batch < 0 || limit < 0 || plain < 0) {
      state.SkipWithError("a batch failed");
      break;
    }
    state.SetIterationTime(batch);
    batchSeconds += batch;
    limitSeconds += limit;
    plainSeconds += plain;
  }
  const double iterations = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["limit_ms"] = 1000.0 * limitSeconds / iterations;
  state.counters["plain_ms"] = 1000.0 * plainSeconds / iterations;
  state.counters["limit_ratio"] = limitSeconds > 0 ? batchSeconds / limitSeconds : 0.0;
  state.counters["plain_ratio"] = plainSeconds > 0 ? batchSeconds / plainSeconds : 0.0;
  state.counters["pages"] = kBatch;
}

void Samples(benchmark::internal::Benchmark *b) { b->ArgName("samples")->Arg(1)->Arg(3); }

BENCHMARK(BM_AcquireBatch)->Apply(Samples)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhysicalLimit)->Apply(Samples)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainTiffLoop)
    ->ArgNames({"samples", "large_strips"})
    ->ArgsProduct({{1, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainTiffLoopGenerating)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchAgainstBaselines)
    ->Apply(Samples)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2);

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
