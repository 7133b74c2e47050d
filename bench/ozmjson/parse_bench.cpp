// Parsing a generated JSON configuration of about 10 MB (labelled blocks,
// nested objects, arrays, numbers, templates, escapes and non-ASCII text)
// against nlohmann::json parsing the same bytes.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "libs/ozm/v2/json/parser.h"
#include "libs/ozm/v2/json/scanner.h"

namespace {

// Times three readers over the same generated text: the scanner alone, the full ozmjson parse, and
// nlohmann::json as the yardstick. All three take the text from input(), so their rates in bytes
// per second compare directly.
constexpr size_t kTargetBytes = 10 << 20;

const std::string& input() {
  // Made on the first call and kept for the whole process; each benchmark asks for it before its
  // timed loop.
  static const std::string* src = [] {
    auto* s = new std::string("{\"resource\": {\n");
    // The size is checked before each entry, so the text passes the target by no more than the
    // last entry and the closing braces.
    for (int i = 0; s->size() < kTargetBytes; i++) {
      const std::string n = std::to_string(i);
      // The comma goes before every entry but the first, as JSON allows none after the last.
      if (i > 0) *s += ",\n";
      *s += "  \"type_" + n + "\": {\"name_" + n + "\": {\n";
      *s += "    \"count\": " + n + ", \"ratio\": " + n + ".25e-1, \"enabled\": true, \"gone\": null,\n";
      *s += "    \"name\": \"res-${var.prefix}-" + n + "\", \"note\": \"caf\\u00e9 \xE2\x9C\x93 line\\nnext\",\n";
      *s += "    \"tags\": {\"env\": \"prod\", \"owner\": \"team-" + n +
            "\", \"nested\": {\"a\": [1, 2, 3], \"b\": {\"c\": \"d\"}}},\n";
      *s += "    \"settings\": [{\"x\": \"" + n + " * 2 + 1\"}, {\"y\": [true, false]}]\n  }}";
    }
    *s += "\n}}\n";
    return s;
  }();
  return *src;
}

void BM_Parse(benchmark::State& state) {
  const std::string& src = input();
  for (auto _ : state) {
    auto [file, diags] = ozmjson::Parse(src, "bench.zn.json");
    if (diags.HasErrors()) state.SkipWithError(diags.Error().c_str());
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["input_MB"] = static_cast<double>(src.size()) / (1 << 20);
}

void BM_NlohmannJSON(benchmark::State& state) {
  const std::string& src = input();
  for (auto _ : state) {
    // By default parse throws on bad input, so there is no result to check here.
    auto doc = nlohmann::json::parse(src);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["input_MB"] = static_cast<double>(src.size()) / (1 << 20);
}

// The scanner alone: what the parse costs beyond cutting tokens.
void BM_Scan(benchmark::State& state) {
  const std::string& src = input();
  for (auto _ : state) {
    // Scanning uses the scanner up, so each iteration starts a new one at the beginning of the
    // text.
    ozmjson::Scanner sc(src, ozmjson::ScanPos{"bench.zn.json", ozm::Pos{1, 1, 0}});
    size_t n = 0;
    while (sc.Next().Type != ozmjson::tokenEOF) n++;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

}  // namespace

BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);
// The two parsers are rated by wall time, while BM_Scan keeps the default CPU time.
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NlohmannJSON)->Unit(benchmark::kMillisecond)->UseRealTime();
