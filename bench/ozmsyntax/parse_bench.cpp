// Parsing generated configurations (about 10 MB, and a small one of 2 KB)
// against nlohmann::json parsing the same content written as JSON.
//
// The BM_Ratio_* rows time both parsers in turn inside one benchmark and
// report the ratio (native / nlohmann), so that the figure holds when the
// speed of a shared machine drifts between rows; absolute times are
// printed beside it for reference only.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/ozmsyntax/bench_input.h"
#include "bench/support/peak_memory.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace {

constexpr size_t kSmallBytes = 2 << 10;
// Parses of the small input per timed turn: one parse is a few
// microseconds, too short to time alone.
constexpr int kSmallRepeat = 1000;

struct Input {
  std::string native, json;
  long nativePeak = -1, jsonPeak = -1;
};

Input makeInput(size_t target) {
  Input r;
  int count = 0;
  r.native = zn_bench::nativeConfig(target, &count);
  r.json = zn_bench::jsonConfig(count);
  return r;
}

const Input& large() {
  static const Input* in = [] {
    auto* r = new Input(makeInput(zn_bench::kTargetBytes));
    // Measured before anything is parsed here, in children of a fresh heap.
    r->nativePeak = bench::PeakGrowth([r] {
      auto res = ozmsyntax::ParseConfig(r->native, "bench.ozm", ozm::Pos{1, 1, 0});
      benchmark::DoNotOptimize(res);
    });
    r->jsonPeak = bench::PeakGrowth([r] {
      auto doc = nlohmann::json::parse(r->json);
      benchmark::DoNotOptimize(doc);
    });
    return r;
  }();
  return *in;
}

const Input& small() {
  static const Input* in = new Input(makeInput(kSmallBytes));
  return *in;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// One turn of the native parser over `src`, `repeat` times; the time spent
// dropping the trees goes to `dropSeconds`.
double nativeTurn(const std::string& src, int repeat, double& dropSeconds, benchmark::State& state) {
  double total = 0;
  for (int i = 0; i < repeat; i++) {
    auto t0 = Clock::now();
    auto res = ozmsyntax::ParseConfig(src, "bench.ozm", ozm::Pos{1, 1, 0});
    if (res.second.HasErrors()) state.SkipWithError(res.second.Error().c_str());
    benchmark::DoNotOptimize(res);
    auto t1 = Clock::now();
    res = {};
    auto t2 = Clock::now();
    total += std::chrono::duration<double>(t2 - t0).count();
    dropSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  return total;
}

double jsonTurn(const std::string& src, int repeat) {
  auto t0 = Clock::now();
  for (int i = 0; i < repeat; i++) {
    auto doc = nlohmann::json::parse(src);
    benchmark::DoNotOptimize(doc);
  }
  return secondsSince(t0);
}

void ratioRow(benchmark::State& state, const Input& in, int repeat) {
  double native = 0, json = 0, drop = 0;
  int64_t turns = 0;
  for (auto _ : state) {
    const double n = nativeTurn(in.native, repeat, drop, state);
    const double j = jsonTurn(in.json, repeat);
    native += n;
    json += j;
    turns++;
    state.SetIterationTime(n + j);
  }
  const double parses = static_cast<double>(turns) * repeat;
  state.counters["input_KB"] = static_cast<double>(in.native.size()) / 1024;
  state.counters["ms_native"] = native / parses * 1e3;
  state.counters["ms_nlohmann"] = json / parses * 1e3;
  state.counters["x_nlohmann"] = native / json;
  state.counters["drop_share"] = drop / native;
}

void BM_Ratio_Small2KB(benchmark::State& state) { ratioRow(state, small(), kSmallRepeat); }

void BM_Ratio_Large10MB(benchmark::State& state) { ratioRow(state, large(), 1); }

// Peak growth of the resident set during one parse of the 10 MB input, in
// multiples of the input, for both parsers.
void BM_Ratio_PeakMemory10MB(benchmark::State& state) {
  const Input& in = large();
  for (auto _ : state) benchmark::DoNotOptimize(in.nativePeak);
  const double native = static_cast<double>(in.nativePeak) / static_cast<double>(in.native.size());
  const double json = static_cast<double>(in.jsonPeak) / static_cast<double>(in.json.size());
  state.counters["peak_x_input"] = native;
  state.counters["nlohmann_peak_x_input"] = json;
  state.counters["x_nlohmann"] = native / json;
}

void BM_ParseConfig(benchmark::State& state) {
  const std::string& src = large().native;
  size_t liveHeap = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    auto [file, diags] = ozmsyntax::ParseConfig(src, "bench.ozm", ozm::Pos{1, 1, 0});
    liveHeap = mallinfo2().uordblks - before;
    if (diags.HasErrors()) state.SkipWithError(diags.Error().c_str());
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["input_MB"] = static_cast<double>(src.size()) / (1 << 20);
  // Zero where the allocator in use does not report to mallinfo2.
  state.counters["tree_x_input"] = static_cast<double>(liveHeap) / static_cast<double>(src.size());
}

void BM_NlohmannJSON(benchmark::State& state) {
  const std::string& src = large().json;
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(src);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["input_MB"] = static_cast<double>(src.size()) / (1 << 20);
}

void BM_LexConfig(benchmark::State& state) {
  const std::string& src = large().native;
  for (auto _ : state) {
    auto [toks, diags] = ozmsyntax::LexConfig(src, "bench.ozm", ozm::Pos{1, 1, 0});
    benchmark::DoNotOptimize(toks);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

}  // namespace

BENCHMARK(BM_Ratio_Small2KB)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_Ratio_Large10MB)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4);
BENCHMARK(BM_Ratio_PeakMemory10MB)->Iterations(1);
BENCHMARK(BM_ParseConfig)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_NlohmannJSON)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LexConfig)->Unit(benchmark::kMillisecond);
