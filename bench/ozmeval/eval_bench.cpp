// Evaluation of parsed trees: a for expression over 10k elements (tuple and
// object forms) and a template of 1k parts. Parsing happens once, outside
// the timed loops.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace {

// Times expression evaluation alone. Each benchmark keeps its parsed tree in a function static and
// hands it to run, which evaluates it over and over against the one context they share.
constexpr int kElements = 10000;
constexpr int kTemplateParts = 1000;

ozmsyntax::ExprPtr parse(const std::string& src) {
  auto [e, diags] = ozmsyntax::ParseExpression(src, "bench.ozm", ozm::Pos{1, 1, 0});
  if (diags.HasErrors()) std::abort();
  return e;
}

const ozm::EvalContext& context() {
  // Built on the first call and never freed, so the reference stays valid until the process ends.
  static const ozm::EvalContext* ctx = [] {
    std::vector<dynval::Value> items;
    items.reserve(kElements);
    for (int i = 0; i < kElements; ++i) {
      items.push_back(dynval::ObjectVal(
          {{"name", dynval::StringVal("item-" + std::to_string(i))}, {"n", dynval::NumberIntVal(i)}}));
    }
    return new ozm::EvalContext(ozm::VariableTable{
        {"items", dynval::ListVal(std::move(items))},
        {"word", dynval::StringVal("part")},
    });
  }();
  return *ctx;
}

void run(benchmark::State& state, const ozmsyntax::ExprPtr& e) {
  // Fetched before the loop, so that building the 10,000 items stays out of the timing.
  const ozm::EvalContext& ctx = context();
  for (auto _ : state) {
    auto [v, diags] = e->Value(&ctx);
    if (diags.HasErrors()) std::abort();
    benchmark::DoNotOptimize(v);
  }
}

void BM_ForTuple10k(benchmark::State& state) {
  // The filter drops multiples of 3, so 6,666 of the 10,000 items give a result; item 4 gives 4 *
  // 2 + 4 = 12. The rate counts the dropped ones too.
  static const ozmsyntax::ExprPtr e = parse("[for i, v in items: v.n * 2 + i if v.n % 3 != 0]");
  run(state, e);
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_ForTuple10k)->Unit(benchmark::kMillisecond);

void BM_ForObject10k(benchmark::State& state) {
  // The names are unique, so no two items claim the same key of the result.
  static const ozmsyntax::ExprPtr e = parse("{for v in items: v.name => v.n}");
  run(state, e);
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_ForObject10k)->Unit(benchmark::kMillisecond);

void BM_Template1kParts(benchmark::State& state) {
  // Interpolations and literal text alternate: 500 of each.
  std::string src = "\"";
  for (int i = 0; i < kTemplateParts / 2; ++i) src += "${word}-" + std::to_string(i) + " ";
  src += "\"";
  // The text is put together on every call of this function, but parsed only on the first.
  static const ozmsyntax::ExprPtr e = parse(src);
  run(state, e);
  state.SetItemsProcessed(state.iterations() * kTemplateParts);
}
BENCHMARK(BM_Template1kParts)->Unit(benchmark::kMicrosecond);

}  // namespace
