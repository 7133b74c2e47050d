// Parsing a generated configuration of about 10 MB (blocks, nested objects,
// templates, heredocs) against nlohmann::json parsing the same content
// written as JSON.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bench/ozmsyntax/bench_input.h"
#include "bench/support/peak_memory.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace {


struct Inputs {
  std::string native, json;
  long nativePeak = -1, jsonPeak = -1;
};

const Inputs& inputs() {
  static const Inputs* in = [] {
    auto* r = new Inputs;
    int count = 0;
    r->native = zn_bench::nativeConfig(zn_bench::kTargetBytes, &count);
    r->json = "{\"resource\": [\n";
    for (int i = 0; i < count; i++) {
      std::string n = std::to_string(i);
      if (i > 0) r->json += ",\n";
      r->json += "{\"type\": \"type_" + n + "\", \"name\": \"name_" + n + "\", \"count\": " + n +
                 ", \"enabled\": true, \"name_attr\": \"res-${var.prefix}-" + n +
                 "\", \"tags\": {\"env\": \"prod\", \"owner\": \"team-" + n +
                 "\", \"nested\": {\"a\": [1, 2, 3], \"b\": {\"c\": \"d\"}}}, \"script\": \"echo "
                 "${self.name}\\nexit 0\\n\", \"settings\": {\"x\": \"" + n + " * 2 + 1\"}}";
    }
    r->json += "\n]}\n";
    // Measured before anything is parsed here, in children of a fresh heap.
    r->nativePeak = bench::peakGrowth([r] {
      auto res = ozmsyntax::ParseConfig(r->native, "bench.ozm", ozm::Pos{1, 1, 0});
      benchmark::DoNotOptimize(res);
    });
    r->jsonPeak = bench::peakGrowth([r] {
      auto doc = nlohmann::json::parse(r->json);
      benchmark::DoNotOptimize(doc);
    });
    return r;
  }();
  return *in;
}

void BM_ParseConfig(benchmark::State& state) {
  const std::string& src = inputs().native;
  const long peak = inputs().nativePeak;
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
  state.counters["tree_x_input"] = static_cast<double>(liveHeap) / static_cast<double>(src.size());
  state.counters["peak_x_input"] = static_cast<double>(peak) / static_cast<double>(src.size());
}

void BM_NlohmannJSON(benchmark::State& state) {
  const std::string& src = inputs().json;
  const long peak = inputs().jsonPeak;
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(src);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["input_MB"] = static_cast<double>(src.size()) / (1 << 20);
  state.counters["peak_x_input"] = static_cast<double>(peak) / static_cast<double>(src.size());
}

void BM_LexConfig(benchmark::State& state) {
  const std::string& src = inputs().native;
  for (auto _ : state) {
    auto [toks, diags] = ozmsyntax::LexConfig(src, "bench.ozm", ozm::Pos{1, 1, 0});
    benchmark::DoNotOptimize(toks);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

}  // namespace

// Large inputs are parsed on a thread of their own: wall time is the measure.
BENCHMARK(BM_ParseConfig)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_NlohmannJSON)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LexConfig)->Unit(benchmark::kMillisecond);
