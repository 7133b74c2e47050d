// Configuration input built to be expensive, each at two sizes: time and
// peak memory should grow in step with the input (twice the input, about
// twice the time and twice the memory).
//   legacy_key_chain   `a a a ... a {}` through the legacy decoder
//   native_dollars     a quoted string of "$$" pairs
//   native_interp      a quoted string of "${a}x" repeated
//   native_sum         one attribute `a + a + ... + a`
//   native_locals      `locals` blocks of many short attributes with
//                      references, templates and lists
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>

#include "bench/support/peak_memory.h"
#include "libs/ozm/v1/decoder.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace {

std::string repeat(const std::string& piece, size_t bytes) {
  std::string s;
  s.reserve(bytes + piece.size());
  while (s.size() < bytes) s += piece;
  return s;
}

std::string keyChain(size_t bytes) { return repeat("a ", bytes) + "{}"; }
std::string dollars(size_t bytes) { return "x = \"" + repeat("$$", bytes) + "\"\n"; }
std::string interps(size_t bytes) { return "x = \"" + repeat("${a}x", bytes) + "\"\n"; }
std::string sum(size_t bytes) { return "x = a" + repeat(" + a", bytes) + "\n"; }

// Local values as a generated configuration holds them: a block of a
// hundred names at a time, each a reference, a template or a short list.
std::string locals(size_t bytes) {
  std::string s;
  s.reserve(bytes + 4096);
  for (size_t i = 0; s.size() < bytes;) {
    s += "locals {\n";
    for (int j = 0; j < 100; j++, i++) {
      const std::string n = std::to_string(i);
      switch (i % 3) {
        case 0:
          s += "  l" + n + " = var.base\n";
          break;
        case 1:
          s += "  l" + n + " = \"${local.prefix}-" + n + "\"\n";
          break;
        default:
          s += "  l" + n + " = [local.a, " + n + ", \"x\"]\n";
      }
    }
    s += "}\n";
  }
  return s;
}

void decodeLegacy(const std::string& src) {
  auto [file, err] = ozm1::Parse(src);
  if (err) return;
  ozm1::Value v;
  base::Error derr = ozm1::DecodeObject(&v, file);
  benchmark::DoNotOptimize(derr);
}

void parseNative(const std::string& src) {
  auto res = ozmsyntax::ParseConfig(src, "bench.ozm", ozm::Pos{1, 1, 0});
  benchmark::DoNotOptimize(res);
}

// The peak of each input measured once, in a child of a fresh heap.
long peakOf(const std::string& key, const std::string& src, void (*run)(const std::string&)) {
  static std::map<std::string, long> peaks;
  auto it = peaks.find(key);
  if (it != peaks.end()) return it->second;
  long p = bench::PeakGrowth([&] { run(src); });
  peaks[key] = p;
  return p;
}

void report(benchmark::State& state, const std::string& src, long peak) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["input_MB"] = static_cast<double>(src.size()) / (1 << 20);
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["peak_x_input"] = static_cast<double>(peak) / static_cast<double>(src.size());
}

// One shape's run: the input of `units` of 2^shift bytes made by `make`,
// its peak memory measured once, then `run` timed over it.
void Shape(benchmark::State& state, const char* name, std::string (*make)(size_t), int shift,
           void (*run)(const std::string&)) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << shift;
  const std::string src = make(bytes);
  const long peak = peakOf(name + std::to_string(bytes), src, run);
  for (auto _ : state) run(src);
  report(state, src, peak);
}

void BM_LegacyKeyChain(benchmark::State& state) { Shape(state, "chain", keyChain, 20, decodeLegacy); }
void BM_NativeDollars(benchmark::State& state) { Shape(state, "dollars", dollars, 20, parseNative); }
// Interpolations and sums in half megabytes.
void BM_NativeInterp(benchmark::State& state) { Shape(state, "interp", interps, 19, parseNative); }
void BM_NativeSum(benchmark::State& state) { Shape(state, "sum", sum, 19, parseNative); }
void BM_NativeLocals(benchmark::State& state) { Shape(state, "locals", locals, 20, parseNative); }

}  // namespace

BENCHMARK(BM_LegacyKeyChain)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeDollars)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeInterp)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeSum)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeLocals)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
