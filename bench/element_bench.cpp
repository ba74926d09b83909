// Throughput of the pipe element for a 24-bit A4 page at 300 dpi (2480 x
// 3508) delivered in 8192-byte blocks: ingestion chunky and planar (2, 5000)
// and the end of the page, each beside a memcpy of the same bytes.
//
//   element_bench --benchmark_counters_tabular=true
//
// The ratio of an element benchmark's bytes_per_second to its memcpy
// baseline is the figure of merit: BM_Ingest against BM_MemcpyBlocks
// (targets: chunky 0.7, planar 0.6), BM_PageEnd against BM_MemcpyPage
// (target 0.5). BM_MemcpyRowsToPlanes stores a planar page's rows by
// memcpy alone: BM_Ingest against it is what the element and the toolkit
// add to the stores themselves.
// Both sides call the C library's memcpy. Where glibc copies 8 KiB with
// rep movsb and that is slow (some AMD processors), the baseline drops with
// it; GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=1000000 shows the
// figures with vector copies instead.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "dll_main.h"
#include "element.h"
#include "scan_context.h"

namespace {

constexpr int32_t kWidth = 2480;
constexpr int32_t kHeight = 3508;
constexpr size_t kRowBytes = size_t(kWidth) * 3;
constexpr size_t kPageBytes = kRowBytes * kHeight;
constexpr size_t kBlock = 8192;

struct Geometry {
  int32_t planar;
};

thread_local Geometry currentGeometry{1};

int32_t ISIS_CALL Driver(PipeHandle, uint32_t message, IsisParam wparam, IsisParam lparam) {
  auto *out = reinterpret_cast<int32_t *>(lparam);
  if (message == MSG_GET_TAG_RATIONAL) {
    out[0] = 300;
    out[1] = 1;
    return 0;
  }
  if (message != MSG_GET_TAG) {
    return -1;
  }
  switch (wparam) {
  case 256:
    *out = kWidth;
    return 0;
  case 257:
    *out = kHeight;
    return 0;
  case 284:
    *out = currentGeometry.planar;
    return 0;
  case 277:
    *out = 3;
    return 0;
  case 258:
    *out = 8;
    return 0;
  case 259:
    *out = 1;
    return 0;
  case 262:
    *out = 2;
    return 0;
  default:
    return -1;
  }
}

struct Element {
  IsisElementRecord record{};
  ToolkitBitmap target{};
  std::vector<uint8_t> transfer = std::vector<uint8_t>(kBlock);

  Element() {
    record.upstream.messageProc = Driver;
    record.upstream.handle = &record;
    for (size_t i = 0; i < transfer.size(); ++i) {
      transfer[i] = uint8_t(i * 31 + 7);
    }
    Send(MSG_INIT_ELEMENT, reinterpret_cast<IsisParam>(&target));
  }
  ~Element() {
    Send(MSG_CLOSE_ELEMENT);
    FreeTarget();
  }
  int32_t Send(uint32_t message, IsisParam wparam = 0, IsisParam lparam = 0) {
    return ISISData2DRAV(&record, message, wparam, lparam);
  }
  void FreeTarget() {
    if ((target.flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
      KernelFreeBitmap(&target);
    }
  }
  void FeedPage() {
    for (size_t at = 0; at < kPageBytes; at += kBlock) {
      const size_t count = std::min(kBlock, kPageBytes - at);
      Send(MSG_PAGE_DATA, count, reinterpret_cast<IsisParam>(transfer.data()));
    }
  }
};

// The C library's memcpy, which the element calls too. Called through a
// pointer the compiler cannot see through, so that a copy of a constant size
// is not turned into inline code the element does not get.
void *(*volatile libraryMemcpy)(void *, const void *, size_t) = std::memcpy;

// memcpy of the page's bytes, 8192 at a time from the same transfer buffer,
// into a page-sized block taken from the kernel library like the element's
// page buffer, so that both copies see the same addresses and alignment.
void BM_MemcpyBlocks(benchmark::State &state) {
  Element element;
  for (auto _ : state) {
    state.PauseTiming();
    auto *page = static_cast<uint8_t *>(KernelMemAlloc(uint32_t(kPageBytes)));
    state.ResumeTiming();
    for (size_t at = 0; at < kPageBytes; at += kBlock) {
      libraryMemcpy(page + at, element.transfer.data(), std::min(kBlock, kPageBytes - at));
    }
    benchmark::DoNotOptimize(page);
    benchmark::ClobberMemory();
    state.PauseTiming();
    KernelMemFree(page);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPageBytes));
}

// The stores of a planar page without the element and the toolkit: the same
// blocks cut into plane rows, a row split between blocks assembled in a row
// buffer, and each row copied by memcpy into its plane (made as the element
// makes them), in the order of the planar configuration: 2 fills one plane
// after the other, 5000 gives each row to the next plane in turn.
// BM_Ingest against this shows what the element's own work and the
// toolkit's row calls add; this against BM_MemcpyBlocks, what storing a
// page as rows of one plane's width costs by itself.
void BM_MemcpyRowsToPlanes(benchmark::State &state) {
  const bool inTurn = state.range(0) == 5000;
  Element element;
  constexpr size_t kPlaneRow = size_t(kWidth);
  std::vector<uint8_t> held(kPlaneRow);
  ToolkitBitmap planes[3] = {};
  for (auto _ : state) {
    state.PauseTiming();
    for (ToolkitBitmap &plane : planes) {
      if (KernelCreateBitmap(&plane, 1, kWidth, kHeight, 0, 0, 0, 0, 0, 0) != IMG_OK) {
        state.SkipWithError("no plane");
        for (ToolkitBitmap &made : planes) {
          KernelFreeBitmap(&made); // a plane not made owns nothing
        }
        return;
      }
    }
    state.ResumeTiming();
    size_t pending = 0; // bytes of the split row held
    size_t row = 0;     // rows stored, all planes together
    const auto store = [&](const uint8_t *bytes) {
      const size_t p = inTurn ? row % 3 : row / kHeight;
      const size_t r = inTurn ? row / 3 : row % kHeight;
      libraryMemcpy(planes[p].data + r * size_t(planes[p].stride), bytes, kPlaneRow);
      ++row;
    };
    for (size_t at = 0; at < kPageBytes; at += kBlock) {
      const uint8_t *data = element.transfer.data();
      size_t count = std::min(kBlock, kPageBytes - at);
      if (pending != 0) {
        const size_t need = kPlaneRow - pending;
        libraryMemcpy(held.data() + pending, data, need);
        store(held.data());
        data += need;
        count -= need;
        pending = 0;
      }
      for (; count >= kPlaneRow; count -= kPlaneRow, data += kPlaneRow) {
        store(data);
      }
      libraryMemcpy(held.data(), data, count);
      pending = count;
    }
    benchmark::ClobberMemory();
    state.PauseTiming();
    for (ToolkitBitmap &plane : planes) {
      KernelFreeBitmap(&plane);
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPageBytes));
}

// memcpy of the whole page in one call, the baseline for the end of a page.
void BM_MemcpyPage(benchmark::State &state) {
  std::vector<uint8_t> source(kPageBytes, 0x5A);
  std::vector<uint8_t> page(kPageBytes);
  for (auto _ : state) {
    libraryMemcpy(page.data(), source.data(), kPageBytes);
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPageBytes));
}

// MSG_PAGE_DATA for every block of the page; page start and end untimed.
void BM_Ingest(benchmark::State &state) {
  currentGeometry.planar = int32_t(state.range(0));
  Element element;
  for (auto _ : state) {
    state.PauseTiming();
    if (element.Send(MSG_START_PAGE) != 0) {
      state.SkipWithError("page start failed");
      break;
    }
    state.ResumeTiming();
    element.FeedPage();
    state.PauseTiming();
    element.Send(MSG_CLOSE_ELEMENT);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPageBytes));
}

// MSG_END_PAGE: the bitmap built from the stored page and finished (colour
// order); page start and data untimed.
void BM_PageEnd(benchmark::State &state) {
  currentGeometry.planar = int32_t(state.range(0));
  Element element;
  for (auto _ : state) {
    state.PauseTiming();
    element.FreeTarget();
    if (element.Send(MSG_START_PAGE) != 0) {
      state.SkipWithError("page start failed");
      break;
    }
    element.FeedPage();
    state.ResumeTiming();
    if (element.Send(MSG_END_PAGE) != 0) {
      state.SkipWithError("page end failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPageBytes));
}

BENCHMARK(BM_MemcpyBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ingest)->ArgName("planar")->Arg(1)->Arg(2)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRowsToPlanes)
    ->ArgName("planar")
    ->Arg(2)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageEnd)->ArgName("planar")->Arg(1)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
#if defined(__GLIBC__)
  // Page-sized blocks from the heap, kept between pages: every benchmark then
  // writes to memory already mapped, so the figures compare the element's
  // work with memcpy's and not the first touch of fresh pages, which glibc
  // would otherwise hand out for some pages and not others.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
#if defined(_WIN32)
  if (!DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr)) {
    return 1;
  }
#else
  if (!Win32EmulationAttach(nullptr, DllMain)) {
    return 1;
  }
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#if defined(_WIN32)
  DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
#else
  Win32EmulationDetach();
#endif
  return 0;
}
