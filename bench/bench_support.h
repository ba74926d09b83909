// What the benchmark programs share: a scratch folder of their own, the time
// of one piece of work beside baselines, and a main that removes the folder
// at the end.
#ifndef ISISACQ_BENCH_SUPPORT_H
#define ISISACQ_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace bench_support {

// A folder named prefix-<process> in the temporary folder, made on the
// first call.
inline const std::filesystem::path &ScratchFolder(const std::string &prefix) {
  static const std::filesystem::path folder = [&] {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

// Seconds work() took, or -1 when it answered false.
template <typename Work> double Seconds(Work &&work) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const bool ok = work();
  return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1.0;
}

// A piece of work timed beside the one measured; false when it failed.
struct Baseline {
  std::string name;
  std::function<bool()> work;
};

// Runs measured and each baseline in turn in every iteration, each after
// prepare (untimed), so that a change in the machine's load cannot skew
// their ratios. The iteration's time is measured's; for each baseline the
// counters "<name>_ms", its mean time, and "<name>_ratio", measured's total
// time over its. Use with UseManualTime().
inline void TimeAgainstBaselines(benchmark::State &state, const std::function<void()> &prepare,
                                 const std::function<bool()> &measured,
                                 const std::vector<Baseline> &baselines) {
  double total = 0;
  std::vector<double> totals(baselines.size(), 0.0);
  for (auto _ : state) {
    prepare();
    const double seconds = Seconds(measured);
    bool failed = seconds < 0;
    for (size_t i = 0; i < baselines.size() && !failed; ++i) {
      prepare();
      const double baseline = Seconds(baselines[i].work);
      failed = baseline < 0;
      totals[i] += baseline;
    }
    if (failed) {
      state.SkipWithError("a piece of work failed");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double iterations = double(std::max<int64_t>(state.iterations(), 1));
  for (size_t i = 0; i < baselines.size(); ++i) {
    state.counters[baselines[i].name + "_ms"] = 1000.0 * totals[i] / iterations;
    state.counters[baselines[i].name + "_ratio"] = totals[i] > 0 ? total / totals[i] : 0.0;
  }
}

// Runs the benchmarks asked for, then removes folder.
inline int RunBenchmarks(int argc, char **argv, const std::filesystem::path &folder) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}

} // namespace bench_support

#endif
