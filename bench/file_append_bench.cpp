// Adding one small page (64 x 64, 8-bit, uncompressed) to a file that
// already holds 10, 1,000 and 10,000 pages, through FileSaveBitmap with
// FILE_SAVE_APPEND and through FileRawBegin/FileRawWrite/FileRawEnd with
// singleFile 1, all on one thread, as a batch adds its pages.
//
//   file_append_bench --benchmark_repetitions=5 --benchmark_counters_tabular=true
//
// BM_AddPage/<pages>/<raw>: the time of one page added to a file of that
// many pages. The file is built up before the timed loop; the loop adds
// kWindow pages, so the file grows by at most that much while it is timed.
// BM_AddPageCostRatio/<raw>: one file grown page by page to 10,000 +
// kWindow pages, each page timed; the median page of the kWindow pages
// after 10, 1,000 and 10,000 gives the counters us_at_10, us_at_1000,
// us_at_10000, and the figures of merit ratio_10000_to_10 (goal: at most
// 1.2) and ratio_1000_to_10. Its reported time is the median page at 10,000.
// Every benchmark also reports min and max over the repetitions.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "imaging_access.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kSide = 64;
constexpr int kWindow = 100;

fs::path Scratch() {
  static const fs::path folder = [] {
    fs::path path =
        fs::temp_directory_path() / ("imaging-append-bench-" + std::to_string(getpid()));
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

// Adds pages to one file, one way or the other.
class Appender {
public:
  explicit Appender(bool raw) : raw_(raw), name_((Scratch() / "batch.tif").string()) {
    fs::remove(name_);
    KernelCreateBitmap(&bitmap_, 1, kSide, kSide, 8, 0, 0, 0, 0, 0);
    for (int32_t y = 0; y < kSide; ++y) {
      std::vector<uint8_t> row(kSide);
      for (int32_t x = 0; x < kSide; ++x) {
        row[size_t(x)] = uint8_t(x * 3 + y * 5);
      }
      KernelPutBitmapRow(&bitmap_, row.data(), y, kSide);
      std::copy(row.begin(), row.end(), std::back_inserter(pixels_));
    }
  }
  ~Appender() {
    KernelFreeBitmap(&bitmap_);
    fs::remove(name_);
  }
  Appender(const Appender &) = delete;
  Appender &operator=(const Appender &) = delete;

  bool Add() {
    if (!raw_) {
      return FileSaveBitmap(name_.c_str(), &bitmap_, FILE_FORMAT_TIFF, 8, 2, FILE_SAVE_APPEND, 0, 0,
                            0) == IMG_OK;
    }
    FileRawHandle handle = 0;
    if (FileRawBegin(&handle, name_.c_str(), 1, 1, 1, kSide, kSide, 8, nullptr, 0, 300, 300, 1,
                     0) != IMG_OK) {
      return false;
    }
    if (FileRawWrite(handle, pixels_.data(), int32_t(pixels_.size())) != IMG_OK) {
      FileRawEnd(handle);
      return false;
    }
    return FileRawEnd(handle) == IMG_OK;
  }

  // Adds pages until the file holds count.
  bool GrowTo(int count) {
    for (; pages_ < count; ++pages_) {
      if (!Add()) {
        return false;
      }
    }
    return true;
  }

  // Adds n pages, each timed; the median page in seconds, or -1.
  double MedianOf(int n) {
    std::vector<double> seconds;
    for (int i = 0; i < n; ++i, ++pages_) {
      const Clock::time_point start = Clock::now();
      if (!Add()) {
        return -1;
      }
      seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + n / 2, seconds.end());
    return seconds[size_t(n / 2)];
  }

private:
  bool raw_;
  std::string name_;
  ToolkitBitmap bitmap_{};
  std::vector<uint8_t> pixels_;
  int pages_ = 0;
};

void BM_AddPage(benchmark::State &state) {
  const int pages = int(state.range(0));
  Appender appender(state.range(1) != 0);
  if (!appender.GrowTo(pages)) {
    state.SkipWithError("building the file failed");
    return;
  }
  for (auto _ : state) {
    if (!appender.Add()) {
      state.SkipWithError("adding a page failed");
      break;
    }
  }
  state.counters["pages_before"] = pages;
}

void BM_AddPageCostRatio(benchmark::State &state) {
  for (auto _ : state) {
    Appender appender(state.range(0) != 0);
    double at[3] = {};
    const int sizes[3] = {10, 1000, 10000};
    for (int i = 0; i < 3; ++i) {
      if (!appender.GrowTo(sizes[i]) || (at[i] = appender.MedianOf(kWindow)) < 0) {
        state.SkipWithError("adding a page failed");
        return;
      }
    }
    state.SetIterationTime(at[2]);
    state.counters["us_at_10"] = at[0] * 1e6;
    state.counters["us_at_1000"] = at[1] * 1e6;
    state.counters["us_at_10000"] = at[2] * 1e6;
    state.counters["ratio_1000_to_10"] = at[1] / at[0];
    state.counters["ratio_10000_to_10"] = at[2] / at[0];
  }
}

double Least(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double Most(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK(BM_AddPage)
    ->ArgsProduct({{10, 1000, 10000}, {0, 1}})
    ->ArgNames({"pages", "raw"})
    ->Iterations(kWindow)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);
BENCHMARK(BM_AddPageCostRatio)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("raw")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Scratch());
  return 0;
}
