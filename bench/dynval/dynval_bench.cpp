// Building, walking and converting large values, and reading and writing number texts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "libs/dynval/convert.h"
#include "libs/dynval/jsonform.h"
#include "libs/dynval/value.h"

namespace {

// Times the building, walking, indexing, conversion and unification of dynamic values, the parsing
// and printing of numbers, and the writing of a type as JSON. Benchmarks that read a value build
// it before the timed loop, while the two that build one also make its input inside the loop. The
// flat cases report a rate per element; the deep ones take the nesting depth as their argument and
// have their times fitted to a straight line. Results go through DoNotOptimize, so that the
// compiler can't drop the work.
constexpr int kElems = 100000;

std::vector<dynval::Value> Strings() {
  std::vector<dynval::Value> out;
  out.reserve(kElems);
  for (int i = 0; i < kElems; ++i) out.push_back(dynval::StringVal("element-" + std::to_string(i)));
  return out;
}

// Strings() runs inside the timed loop, so the figure covers formatting and wrapping 100,000 texts
// as well as ListVal itself.
void BM_BuildList(benchmark::State& state) {
  for (auto _ : state) {
    dynval::Value v = dynval::ListVal(Strings());
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * kElems);
}
BENCHMARK(BM_BuildList)->Unit(benchmark::kMillisecond);

void BM_IterateList(benchmark::State& state) {
  dynval::Value v = dynval::ListVal(Strings());
  for (auto _ : state) {
    size_t total = 0;
    // Next must come before each read: it steps to an element and returns false once none is left.
    // Element returns a key and value pair, of which only the value is used here.
    for (auto it = v.Elements(); it.Next();) total += it.Element().second.AsString().size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kElems);
}
BENCHMARK(BM_IterateList)->Unit(benchmark::kMillisecond);

// The same walk as BM_IterateList, but through ElementValue, which returns the value without its
// key. The gap between the two is the price of the pair.
void BM_IterateListValues(benchmark::State& state) {
  dynval::Value v = dynval::ListVal(Strings());
  for (auto _ : state) {
    size_t total = 0;
    for (auto it = v.Elements(); it.Next();) total += it.ElementValue().AsString().size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kElems);
}
BENCHMARK(BM_IterateListValues)->Unit(benchmark::kMillisecond);

// Each iteration sets up a new iterator for only ten elements, so that set-up weighs far more here
// than in the walks over 100,000.
void BM_IterateSmallList(benchmark::State& state) {
  std::vector<dynval::Value> elems;
  for (int i = 0; i < 10; ++i) elems.push_back(dynval::StringVal("e" + std::to_string(i)));
  dynval::Value v = dynval::ListVal(elems);
  for (auto _ : state) {
    for (auto it = v.Elements(); it.Next();) benchmark::DoNotOptimize(it.Element());
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_IterateSmallList);

void BM_IndexList(benchmark::State& state) {
  dynval::Value v = dynval::ListVal(Strings());
  std::vector<dynval::Value> keys;
  // The keys lie 97 apart and end at 999 * 97 = 96,903, below kElems, so each one hits an element.
  // A smaller kElems needs a smaller step.
  for (int i = 0; i < 1000; ++i) keys.push_back(dynval::NumberIntVal(i * 97));
  for (auto _ : state) {
    for (const auto& k : keys) benchmark::DoNotOptimize(v.Index(k));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_IndexList);

std::vector<std::pair<std::string, dynval::Value>> Attrs() {
  std::vector<std::pair<std::string, dynval::Value>> out;
  out.reserve(kElems);
  // The numbers aren't padded, so the names don't arrive in byte order: "attr_10" sorts before
  // "attr_2".
  for (int i = 0; i < kElems; ++i) out.emplace_back("attr_" + std::to_string(i), dynval::NumberIntVal(i));
  return out;
}

// As in BM_BuildList, making the 100,000 names and numbers is part of the measured time.
void BM_BuildObject(benchmark::State& state) {
  for (auto _ : state) {
    dynval::Value v = dynval::ObjectVal(Attrs());
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * kElems);
}
BENCHMARK(BM_BuildObject)->Unit(benchmark::kMillisecond);

void BM_IterateObject(benchmark::State& state) {
  dynval::Value v = dynval::ObjectVal(Attrs());
  for (auto _ : state) {
    size_t total = 0;
    for (auto it = v.Elements(); it.Next();) {
      auto [k, e] = it.Element();
      // Attrs makes no negative number, so the sign can be added as a size_t without wrapping
      // round.
      total += k.AsString().size() + static_cast<size_t>(e.NumberSign());
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kElems);
}
BENCHMARK(BM_IterateObject)->Unit(benchmark::kMillisecond);

void BM_GetAttr(benchmark::State& state) {
  dynval::Value v = dynval::ObjectVal(Attrs());
  // The name has to be one that Attrs makes, so kElems must stay above 54,321 for the lookup to
  // succeed.
  for (auto _ : state) benchmark::DoNotOptimize(v.GetAttr("attr_54321"));
}
BENCHMARK(BM_GetAttr);

// Shared by the parse and print benchmarks, so a change here shifts the figures of both. The mix
// covers integers, a negative, exponents both ways, and fractions that are exact in binary (0.5)
// or not (0.1).
const char* const kTexts[] = {"5", "-3", "0.5", "0.1", "123456.789", "1e21", "3.14159265358979323846", "1e-7"};

void BM_ParseNumber(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* t : kTexts) benchmark::DoNotOptimize(dynval::ParseNumberVal(t));
  }
  state.SetItemsProcessed(state.iterations() * std::size(kTexts));
}
BENCHMARK(BM_ParseNumber);

void BM_PrintNumber(benchmark::State& state) {
  std::vector<dynval::BigFloat> nums;
  // Parsed ahead of the loop, so that only Text is timed.
  for (const char* t : kTexts) nums.push_back(dynval::BigFloat::Parse(t).value);
  for (auto _ : state) {
    for (const auto& n : nums) benchmark::DoNotOptimize(n.Text());
  }
  state.SetItemsProcessed(state.iterations() * nums.size());
}
BENCHMARK(BM_PrintNumber);

// One third has no finite binary or decimal form, so the quotient fills the whole precision,
// unlike the short texts of BM_PrintNumber.
void BM_PrintComputedNumber(benchmark::State& state) {
  // A quotient needs all ~155 significant digits.
  dynval::BigFloat n = dynval::BigFloat::FromInt64(1).Quo(dynval::BigFloat::FromInt64(3)).value;
  for (auto _ : state) benchmark::DoNotOptimize(n.Text());
}
BENCHMARK(BM_PrintComputedNumber);

// The double nearest to 0.1 lies slightly above it, at 0.1000000000000000055 and on, so this isn't
// the same number as the "0.1" parsed from kTexts.
void BM_PrintDouble(benchmark::State& state) {
  dynval::BigFloat n = dynval::BigFloat::FromDouble(0.1);
  for (auto _ : state) benchmark::DoNotOptimize(n.Text());
}
BENCHMARK(BM_PrintDouble);

// A tuple of number texts to a list of numbers: the unsafe element-wise path.
void BM_ConvertTupleToList(benchmark::State& state) {
  std::vector<dynval::Value> elems;
  elems.reserve(kElems);
  // Each element is text, "0" to "99999", so the conversion has to parse every one on top of
  // turning the tuple into a list.
  for (int i = 0; i < kElems; ++i) elems.push_back(dynval::StringVal(std::to_string(i)));
  dynval::Value v = dynval::TupleVal(std::move(elems));
  dynval::Type want = dynval::List(dynval::Number);
  for (auto _ : state) {
    auto [out, err] = dynval::Convert(v, want);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kElems);
}
BENCHMARK(BM_ConvertTupleToList)->Unit(benchmark::kMillisecond);

// Deep values and types: the work must grow linearly with the depth.
dynval::Type NestedTuple(int depth, const dynval::Type& leaf) {
  dynval::Type t = leaf;
  // Each turn wraps the type made so far: depth 2 over Number gives a tuple holding a tuple
  // holding a number, and depth 0 gives the leaf itself.
  for (int i = 0; i < depth; ++i) t = dynval::Tuple({t});
  return t;
}

dynval::Type NestedList(int depth, const dynval::Type& leaf) {
  dynval::Type t = leaf;
  for (int i = 0; i < depth; ++i) t = dynval::List(t);
  return t;
}

// A tuple nested `depth` deep around a number text, to lists of numbers.
void BM_ConvertDeepTupleToList(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  dynval::Value v = dynval::StringVal("42");
  for (int i = 0; i < depth; ++i) v = dynval::TupleVal({v});
  // The type must be as deep as the value, so that its number meets the text "42" at the bottom.
  // One level fewer would set a tuple against a number.
  dynval::Type want = NestedList(depth, dynval::Number);
  for (auto _ : state) {
    auto [out, err] = dynval::Convert(v, want);
    if (err) state.SkipWithError(err.Message().c_str());
    benchmark::DoNotOptimize(out);
  }
  // Gives the depth as the N against which Complexity fits the times of all four runs.
  state.SetComplexityN(depth);
}
// The depths double, so linear work shows as doubled times and quadratic work as fourfold ones.
BENCHMARK(BM_ConvertDeepTupleToList)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Objects nested `depth` deep into a type with an optional attribute at
// every level, which the conversion fills with a null.
void BM_ConvertDeepOptionalAttributes(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  dynval::Value v = dynval::NumberIntVal(1);
  dynval::Type want = dynval::Number;
  for (int i = 0; i < depth; ++i) {
    // Value and type gain a level together, so that they match all the way down. The value never
    // has "extra", which the second argument of the type lists as optional.
    v = dynval::ObjectVal({{"next", v}});
    want = dynval::ObjectWithOptionalAttrs({{"next", want}, {"extra", dynval::String}}, {"extra"});
  }
  for (auto _ : state) {
    auto [out, err] = dynval::Convert(v, want);
    if (err) state.SkipWithError(err.Message().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(depth);
}
BENCHMARK(BM_ConvertDeepOptionalAttributes)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Nested tuples of numbers, of strings and nested lists of strings meet in
// nested lists of strings.
void BM_UnifyDeep(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  std::vector<dynval::Type> types = {NestedTuple(depth, dynval::Number), NestedTuple(depth, dynval::String),
                                     NestedList(depth, dynval::String)};
  for (auto _ : state) {
    dynval::Unification u = dynval::UnifyUnsafe(types);
    // A nil type is how the call reports that the types have nothing in common.
    if (u.type.IsNil()) state.SkipWithError("no common type");
    benchmark::DoNotOptimize(u);
  }
  state.SetComplexityN(depth);
}
BENCHMARK(BM_UnifyDeep)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// An object type nested `depth` deep, one attribute per level, written as
// JSON: the time grows linearly with the depth.
void BM_DeepObjectTypeToJSON(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  dynval::Type t = dynval::String;
  // Depth 2 gives an object whose "a" is an object whose "a" is a string.
  for (int i = 0; i < depth; ++i) t = dynval::Object({{"a", t}});
  for (auto _ : state) {
    auto [text, err] = dynval::TypeToJSON(t);
    if (err) state.SkipWithError(err.Message().c_str());
    benchmark::DoNotOptimize(text);
  }
  state.SetComplexityN(depth);
}
// These depths reach 10,000, five times the deepest of the other cases.
BENCHMARK(BM_DeepObjectTypeToJSON)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
