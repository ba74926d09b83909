// A batch of A4 pages at 300 dpi (2480 x 3508), 8-bit grey and 24-bit
// colour, from the virtual scanner into numbered uncompressed TIFF files,
// beside two baselines measured in the same run:
// - the physical limit: the least any batch must do (LimitLoop), which
//   nothing can beat: each 8192-byte block made in cache and turned into a
//   1 MiB piece for grey, each piece written with one write();
// - a plain libtiff loop over the same pages, with strips of about 1 MiB
//   (and, for comparison, with libtiff's default strips of 8 KiB).
// And the peak memory of grey and colour batches of 5 and of 50 pages, each
// measured in a fresh process of this program.
//
//   acquire_bench --benchmark_counters_tabular=true
//
// Figures of merit: the "limit_ratio" counter of BM_BatchAgainstBaselines,
// batch time over the physical limit's, and "plain_ratio", batch time over
// the plain loop's with large strips; "limit_beaten" counts the iterations
// in which the batch or the plain loop was faster than the limit, which must
// be 0. "acquire_bench --check-limit ROUNDS" runs the three in turn and
// fails unless the limit's best time is the lowest; it prints each one's
// times and, round by round, the batch's and the plain loop's time over
// the limit's in the same round (min / median / max). Each
// iteration runs the three in turn, so that a change in the machine's load
// cannot skew their ratios. BM_PlainTiffLoopGenerating also makes each page
// with the virtual scanner's generator, the work the scanner does inside the
// batch.
// Peak memory: the "peak" lines printed first, for grey and colour (target:
// 5 and 50 pages within 10 percent of each other, about two pages of the
// batch's above the program's own).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    WriteProfile(sheets, 3);
  }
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

// The physical limit: the least any batch of these pages must do, so that
// nothing can beat it. The driver makes each 8192-byte block in cache: here
// each block is copied from one block that stays in cache. The block goes
// into a 1 MiB piece, grey bytes turned on the way as the batch's files hold
// them (the scanner sends 0 as white, the files keep 0 as black), in a loop
// the compiler vectorises; each full piece, and the page's last, goes to a
// new file with one write(). No page-sized buffer is touched.
bool LimitLoop(const std::vector<std::vector<uint8_t>> &pages, int32_t samples,
               std::vector<uint8_t> *piece) {
  constexpr size_t kBlock = 8192;
  constexpr size_t kPiece = size_t(1) << 20;
  const uint64_t turn = samples == 1 ? ~uint64_t(0) : 0;
  alignas(64) uint64_t source[kBlock / 8];
  alignas(64) uint64_t block[kBlock / 8];
  std::memcpy(source, pages[0].data(), kBlock);
  piece->resize(kPiece);
  for (int32_t n = 1; n <= kBatch; ++n) {
    const size_t pageBytes = pages[size_t(n - 1)].size();
    const int fd = open(NumberedName("limit", n).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      return false;
    }
    bool whole = true;
    size_t filled = 0;
    for (size_t at = 0; at < pageBytes && whole; at += kBlock) {
      const size_t count = std::min(kBlock, pageBytes - at);
      std::memcpy(block, source, kBlock); // the driver's block, made in cache
      uint64_t *out = reinterpret_cast<uint64_t *>(piece->data() + filled);
      for (size_t i = 0; i < kBlock / 8; ++i) {
        out[i] = block[i] ^ turn;
      }
      filled += count;
      if (filled == kPiece || at + count == pageBytes) {
        whole = write(fd, piece->data(), filled) == ssize_t(filled);
        filled = 0;
      }
    }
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
  int64_t beaten = 0; // iterations in which the batch or the plain loop beat the limit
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
    beaten += batch < limit || plain < limit ? 1 : 0;
    batchSeconds += batch;
    limitSeconds += limit;
    plainSeconds += plain;
  }
  const double iterations = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["limit_ms"] = 1000.0 * limitSeconds / iterations;
  state.counters["plain_ms"] = 1000.0 * plainSeconds / iterations;
  state.counters["limit_ratio"] = limitSeconds > 0 ? batchSeconds / limitSeconds : 0.0;
  state.counters["plain_ratio"] = plainSeconds > 0 ? batchSeconds / plainSeconds : 0.0;
  state.counters["limit_beaten"] = double(beaten);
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

// Runs a batch of sheets pages of samples each in a fresh process of this
// program and returns its peak resident set in KiB, or -1.
long PeakOfBatch(const char *self, int32_t sheets, int32_t samples) {
  const std::string count = std::to_string(sheets);
  const std::string depth = std::to_string(samples);
  char peak[] = "--peak";
  std::vector<char *> args = {const_cast<char *>(self), peak, const_cast<char *>(count.c_str()),
                              const_cast<char *>(depth.c_str()), nullptr};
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

// Runs the batch, the limit and the plain loop in turn, rounds times for
// grey and colour, and says whether the limit's best time is below both
// others' best (a lower bound is compared run at its best against runs at
// theirs: other load on the machine only ever adds time). min / median / max
// of each printed. 0 when the limit is lowest, 1 otherwise.
int CheckLimit(int rounds) {
  using Clock = std::chrono::steady_clock;
  auto timed = [](auto &&work) {
    const Clock::time_point start = Clock::now();
    const bool ok = work();
    return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1.0;
  };
  auto summary = [](std::vector<double> values, double scale = 1000, const char *unit = " ms") {
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof(text), "%.*f / %.*f / %.*f%s", scale == 1 ? 2 : 1,
                  scale * values.front(), scale == 1 ? 2 : 1, scale * values[values.size() / 2],
                  scale == 1 ? 2 : 1, scale * values.back(), unit);
    return std::pair<double, std::string>(values.front(), text);
  };
  // Each round's time over the limit's in the same round.
  auto paired = [](const std::vector<double> &times, const std::vector<double> &limits) {
    std::vector<double> ratios;
    for (size_t i = 0; i < times.size() && i < limits.size(); ++i) {
      ratios.push_back(times[i] / limits[i]);
    }
    return ratios;
  };
  int status = 0;
  for (int32_t samples : {1, 3}) {
    const std::vector<std::vector<uint8_t>> pages = GeneratedBatch(samples);
    std::vector<uint8_t> piece;
    std::vector<double> batch, limit, plain;
    // Each round in another order, so that none of the three always runs
    // after the same one.
    for (int round = 0; round < rounds; ++round) {
      for (int turn = 0; turn < 3; ++turn) {
        ClearOutput();
        switch ((round + turn) % 3) {
        case 0:
          batch.push_back(timed([&] { return Batch(kBatch, samples) == RC_SUCCESS; }));
          break;
        case 1:
          limit.push_back(timed([&] { return LimitLoop(pages, samples, &piece); }));
          break;
        default:
          plain.push_back(timed([&] { return PlainLoop(pages, samples, LargeStrips(samples)); }));
          break;
        }
      }
    }
    if (*std::min_element(batch.begin(), batch.end()) < 0 ||
        *std::min_element(limit.begin(), limit.end()) < 0 ||
        *std::min_element(plain.begin(), plain.end()) < 0) {
      std::printf("%s: a batch failed\n", samples == 1 ? "grey" : "colour");
      return 1;
    }
    const auto [batchBest, batchText] = summary(batch);
    const auto [limitBest, limitText] = summary(limit);
    const auto [plainBest, plainText] = summary(plain);
    const bool lowest = limitBest < batchBest && limitBest < plainBest;
    std::printf("%s: limit %s, plain libtiff loop %s, batch %s: %s\n",
                samples == 1 ? "grey" : "colour", limitText.c_str(), plainText.c_str(),
                batchText.c_str(), lowest ? "the limit is lowest" : "THE LIMIT WAS BEATEN");
    std::printf("%s: per round, batch / limit %s, plain / limit %s\n",
                samples == 1 ? "grey" : "colour",
                summary(paired(batch, limit), 1, "").second.c_str(),
                summary(paired(plain, limit), 1, "").second.c_str());
    status |= lowest ? 0 : 1;
  }
  return status;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string(argv[1]) == "--peak") {
    Prepare();
    const int32_t result = Batch(std::atoi(argv[2]), std::atoi(argv[3]));
    fs::remove_all(Scratch());
    return result == RC_SUCCESS ? 0 : 1;
  }
  if (D_IsISISAvailable() != 1) {
    std::fprintf(stderr, "PIXDFLTN.DLL is not beside this program\n");
    return 1;
  }
  Prepare();
  if (argc == 3 && std::string(argv[1]) == "--check-limit") {
    const int status = CheckLimit(std::max(1, std::atoi(argv[2])));
    fs::remove_all(Scratch());
    return status;
  }
  for (int32_t samples : {1, 3}) {
    const char *kind = samples == 1 ? "grey" : "colour";
    const long peak5 = PeakOfBatch(argv[0], 5, samples);
    const long peak50 = PeakOfBatch(argv[0], 50, samples);
    std::printf("peak resident set, %s batch of 5 pages:  %ld KiB (%.2f pages of %.0f KiB)\n", kind,
                peak5, double(peak5) / (double(kWidth) * kHeight * samples / 1024),
                double(kWidth) * kHeight * samples / 1024);
    std::printf("peak resident set, %s batch of 50 pages: %ld KiB (%+.1f%%)\n", kind, peak50,
                peak5 > 0 ? 100.0 * double(peak50 - peak5) / double(peak5) : 0.0);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Scratch());
  return 0;
}
