// The virtual scanner and our ISIS toolkit on their own, without the
// product: listing a folder of profiles, loading the last of them by name,
// a page through PixRunZone with the trace switched off (beside a plain
// memcpy of the same bytes), and the generation of a page.
//
//   virtual_bench --benchmark_counters_tabular=true
//
// BM_ListProfiles/N enumerates N profiles through IsisScannerName from index
// 0 up, as a scanner list does; "per_profile" is the time per profile.
// BM_LoadLastProfile/N loads (and unloads) the scanner of the last of N
// profiles by name. BM_ToolkitPage/B sends a 3.74 MB page of an in-process
// driver through the toolkit in blocks of B bytes; BM_MemcpyPage/B copies
// the same bytes in the same blocks, the floor under it. BM_VirtualPage
// scans the built-in scanner's page at 1 or 8 bits through the toolkit.
// BM_GeneratePage/D makes a letter page at 200 dpi of depth D (1 or 8 bits).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "isis_test_control.h"
#include "toolkit_entry_points.h"
#include "virtual_scanner.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kPageBytes = 1700 * 2200; // the built-in scanner's 8-bit page

fs::path Scratch() {
  static const fs::path folder = [] {
    fs::path path =
        fs::temp_directory_path() / ("isisacq-virtual-bench-" + std::to_string(getpid()));
    fs::create_directories(path / "settings");
    return path;
  }();
  return folder;
}

std::string ProfileName(int64_t index) { return "Bench Profile " + std::to_string(index); }

// A folder of count profiles, each a small scanner of its own name; made
// once per count.
fs::path ProfileFolder(int64_t count) {
  const fs::path folder = Scratch() / ("profiles-" + std::to_string(count));
  if (!fs::exists(folder)) {
    fs::create_directories(folder);
    char file[32];
    for (int64_t i = 0; i < count; ++i) {
      std::snprintf(file, sizeof(file), "p%06lld.json", static_cast<long long>(i));
      std::ofstream(folder / file) << "{\"name\": \"" << ProfileName(i)
                                   << "\", \"feeder\": 3, \"tags\": {\"ImageWidth\": 640, "
                                      "\"ImageLength\": 480, \"XResolution\": 100}}";
    }
  }
  return folder;
}

void BM_ListProfiles(benchmark::State &state) {
  const int64_t count = state.range(0);
  IsisSetProfileFolder(ProfileFolder(count).string().c_str());
  char name[256];
  int32_t listed = 0;
  for (auto _ : state) {
    listed = 0;
    while (IsisScannerName(listed, name) == 1) {
      ++listed;
    }
    benchmark::DoNotOptimize(name);
  }
  if (listed != count + 1) { // the built-in scanner and the profiles
    state.SkipWithError("the list is not the folder's");
  }
  state.counters["per_profile"] = benchmark::Counter(
      double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  IsisSetProfileFolder(nullptr);
}

void BM_LoadLastProfile(benchmark::State &state) {
  const int64_t count = state.range(0);
  IsisSetProfileFolder(ProfileFolder(count).string().c_str());
  const std::string name = ProfileName(count - 1);
  for (auto _ : state) {
    PipeRecord driver{};
    if (PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(name.c_str()), &driver, 0) != 0) {
      state.SkipWithError("the last profile does not load");
      break;
    }
    PixDrvUnload(&driver);
  }
  IsisSetProfileFolder(nullptr);
}

// An in-process driver that delivers kPageBytes from memory per zone.
struct MemoryDriver {
  std::vector<uint8_t> page = std::vector<uint8_t>(size_t(kPageBytes), 0x5A);
  int64_t delivered = 0;
};

int32_t ISIS_CALL MemoryDriverProc(void *data, uint32_t message, IsisParam wparam,
                                   IsisParam lparam) {
  auto *driver = static_cast<MemoryDriver *>(data);
  switch (message & 0xFFFFu) {
  case ISIS_DRIVER_ZONE_BEGIN:
    driver->delivered = 0;
    return 0;
  case ISIS_DRIVER_ZONE_READ: {
    const int64_t block =
        std::min<int64_t>(int64_t(lparam), int64_t(driver->page.size()) - driver->delivered);
    std::memcpy(reinterpret_cast<uint8_t *>(wparam), driver->page.data() + driver->delivered,
                size_t(block));
    driver->delivered += block;
    return static_cast<int32_t>(block);
  }
  default:
    return 0;
  }
}

// An element that keeps the page, as the product's element does.
std::vector<uint8_t> &Kept() {
  static std::vector<uint8_t> page(size_t(kPageBytes) * 3);
  return page;
}
int64_t keptBytes = 0;

int32_t ISIS_CALL KeepingElement(PipeHandle pipe, uint32_t message, IsisParam wparam,
                                 IsisParam lparam) {
  switch (message & 0xFFFFu) {
  case MSG_START_PAGE:
    keptBytes = 0;
    return 0;
  case MSG_PAGE_DATA:
    if (keptBytes + int64_t(wparam) <= int64_t(Kept().size())) {
      std::memcpy(Kept().data() + keptBytes, reinterpret_cast<const void *>(lparam),
                  size_t(wparam));
      keptBytes += int64_t(wparam);
    }
    return 0;
  case MSG_QUERY_TAGS:
  case MSG_END_PAGE:
    return 0;
  default:
    return PixDrvDefault(pipe, message, wparam, lparam);
  }
}

// A loaded driver with the keeping element attached.
struct Pipe {
  PipeRecord driver{};
  PipeRecord element{};
  bool Open(const char *scanner) {
    return PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(scanner), &driver, 0) == 0 &&
           PixDrvInitialize(&driver, 0, 0) == 0 &&
           PixDrvLoad(nullptr, reinterpret_cast<IsisParam>(KeepingElement), &element, 1) == 0 &&
           driver.messageProc(driver.handle, MSG_ATTACH_ELEMENT,
                              reinterpret_cast<IsisParam>(&element), 0) == 0;
  }
  ~Pipe() {
    PixDrvUnload(&element);
    PixDrvUnload(&driver);
  }
};

void BM_ToolkitPage(benchmark::State &state) {
  MemoryDriver memory;
  IsisRegisterDriver("Bench Memory", MemoryDriverProc, &memory);
  IsisTraceEnable(0);
  {
    Pipe pipe;
    std::vector<uint8_t> buffer(size_t(state.range(0)));
    if (!pipe.Open("Bench Memory")) {
      state.SkipWithError("the driver does not load");
    }
    for (auto _ : state) {
      if (PixRunZone(&pipe.driver, buffer.data(), int32_t(buffer.size())) != 0 ||
          keptBytes != kPageBytes) {
        state.SkipWithError("the page failed");
        break;
      }
    }
  }
  IsisTraceEnable(1);
  IsisUnregisterDriver("Bench Memory");
  state.SetBytesProcessed(state.iterations() * kPageBytes);
}

void BM_MemcpyPage(benchmark::State &state) {
  MemoryDriver memory;
  std::vector<uint8_t> buffer(size_t(state.range(0)));
  for (auto _ : state) {
    keptBytes = 0;
    for (int64_t at = 0; at < kPageBytes; at += int64_t(buffer.size())) {
      const int64_t block = std::min<int64_t>(int64_t(buffer.size()), kPageBytes - at);
      std::memcpy(buffer.data(), memory.page.data() + at, size_t(block));
      std::memcpy(Kept().data() + keptBytes, buffer.data(), size_t(block));
      keptBytes += block;
    }
    benchmark::DoNotOptimize(Kept().data());
  }
  state.SetBytesProcessed(state.iterations() * kPageBytes);
}

// The built-in scanner's letter page at 200 dpi, at depth bits, from a
// feeder that does not run dry.
void BM_VirtualPage(benchmark::State &state) {
  const fs::path folder = Scratch() / "letter";
  fs::create_directories(folder);
  std::ofstream(folder / "letter.json")
      << "{\"name\": \"Bench Letter\", \"feeder\": 2000000000, \"tags\": {\"BitsPerSample\": "
      << state.range(0) << "}}";
  IsisSetProfileFolder(folder.string().c_str());
  IsisTraceEnable(0);
  {
    Pipe pipe;
    std::vector<uint8_t> buffer(65536);
    if (!pipe.Open("Bench Letter")) {
      state.SkipWithError("the profile does not load");
    }
    for (auto _ : state) {
      if (PixRunZone(&pipe.driver, buffer.data(), int32_t(buffer.size())) != 0) {
        state.SkipWithError("the page failed");
        break;
      }
    }
  }
  IsisTraceEnable(1);
  IsisSetProfileFolder(nullptr);
}

void BM_GeneratePage(benchmark::State &state) {
  virtual_scanner::PageFormat format;
  format.bitsPerSample = int32_t(state.range(0));
  virtual_scanner::PageRuns runs;
  int32_t page = 0;
  for (auto _ : state) {
    virtual_scanner::GenerateRuns(format, 1 + (page++ % 5), &runs);
    benchmark::DoNotOptimize(runs.store.data());
  }
  state.SetBytesProcessed(state.iterations() * virtual_scanner::PageBytes(format));
}

BENCHMARK(BM_ListProfiles)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLastProfile)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitPage)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyPage)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VirtualPage)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeneratePage)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  IsisSetSettingsFolder((Scratch() / "settings").string().c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(Scratch(), ignored);
  return 0;
}
