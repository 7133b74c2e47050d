// Opening the generated 10 MB configuration for editing, formatting it and
// writing it out, against the native parse of the same bytes alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "bench/ozmsyntax/bench_input.h"
#include "bench/support/peak_memory.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmwrite/parser.h"

namespace {

// Counts what it is given and keeps nothing, so that the measure is the
// writer's own work.
class countingSink final : public base::Writer {
 public:
  base::Result<size_t> Write(std::string_view data) override {
    n += data.size();
    return {data.size(), {}};
  }
  size_t n = 0;
};

// CPU time of the whole process (every thread: the native parse of a large
// input runs on a thread of its own), in milliseconds. On a busy machine it
// compares the two far better than wall time does.
double processCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// The native parse's CPU time per run, for the writer's ratio.
double nativeCpuMs = 0;

struct Inputs {
  std::string src;
  long nativePeak = -1, writerPeak = -1;
};

const Inputs& inputs() {
  static const Inputs* in = [] {
    auto* r = new Inputs;
    r->src = zn_bench::nativeConfig();
    r->nativePeak = bench::PeakGrowth([r] {
      auto res = ozmsyntax::ParseConfig(r->src, "bench.zn", ozm::Pos{1, 1, 0});
      benchmark::DoNotOptimize(res);
    });
    r->writerPeak = bench::PeakGrowth([r] {
      auto [f, diags] = ozmwrite::ParseConfig(r->src, "bench.zn", ozm::Pos{1, 1, 0});
      countingSink sink;
      if (f) (void)f->WriteTo(sink);  // the sink cannot fail
      benchmark::DoNotOptimize(f);
    });
    return r;
  }();
  return *in;
}

void BM_NativeParseConfig(benchmark::State& state) {
  const auto& in = inputs();
  const double cpu0 = processCpuMs();
  for (auto _ : state) {
    auto res = ozmsyntax::ParseConfig(in.src, "bench.zn", ozm::Pos{1, 1, 0});
    benchmark::DoNotOptimize(res);
  }
  nativeCpuMs = (processCpuMs() - cpu0) / static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = nativeCpuMs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.src.size()));
  state.counters["peak_x_input"] = static_cast<double>(in.nativePeak) / static_cast<double>(in.src.size());
}

void BM_WriterParseFormatWrite(benchmark::State& state) {
  const auto& in = inputs();
  size_t written = 0;
  const double cpu0 = processCpuMs();
  for (auto _ : state) {
    auto [f, diags] = ozmwrite::ParseConfig(in.src, "bench.zn", ozm::Pos{1, 1, 0});
    if (!f) {
      state.SkipWithError(diags.Error().c_str());
      break;
    }
    countingSink sink;
    auto [n, err] = f->WriteTo(sink);
    if (err) state.SkipWithError(err.Message().c_str());
    written = sink.n;
    benchmark::DoNotOptimize(n);
  }
  const double cpuMs = (processCpuMs() - cpu0) / static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = cpuMs;
  if (nativeCpuMs > 0) state.counters["cpu_x_native"] = cpuMs / nativeCpuMs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.src.size()));
  state.counters["written_MB"] = static_cast<double>(written) / (1 << 20);
  state.counters["peak_x_input"] = static_cast<double>(in.writerPeak) / static_cast<double>(in.src.size());
  state.counters["peak_x_native"] = static_cast<double>(in.writerPeak) / static_cast<double>(in.nativePeak);
}

}  // namespace

// A few runs each: one run of a loaded machine says little.
BENCHMARK(BM_NativeParseConfig)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(8);
BENCHMARK(BM_WriterParseFormatWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(8);
