// Evaluation of templates.
#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/dynval/convert.h"
#include "libs/ozm/v2/ozmsyntax/eval_internal.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"

namespace ozmsyntax {

using detail::evalError;

namespace {

// The known text that refines an unknown rendering is kept this short.
constexpr size_t kMaxPrefixBytes = 128;

// `s` cut to at most `n` bytes, never inside a UTF-8 sequence.
std::string_view utf8Cut(std::string_view s, size_t n) {
  // Returning here also guarantees that s[n] exists when the loop below reads it.
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  // n now stands on the first byte of a character. If a two-byte character fills bytes 127 and
  // 128, a cut at 128 moves back to 127 and leaves that character out whole.
  return s.substr(0, n);
}

}  // namespace

// Each part is evaluated even after an error or an unknown part, so that one run collects the
// diagnostics and marks of them all.
ValueDiags TemplateExpr::Value(const ozm::EvalContext* ctx) const {
  std::string buf;
  bool known = true;
  dynval::MarkSet marks;
  ozm::Diagnostics diags;
  for (const auto& part : Parts) {
    auto [v, d] = part->Value(ctx);
    diags.Extend(d);
    if (v.IsNull()) {
      diags.Append(evalError("Invalid template interpolation value",
                             "The expression result is null. Cannot include a null value in a string template.",
                             part->Range(), SrcRange, part, ctx));
      // known stays true, so a template whose only fault is a null part still gives a known
      // string, the text before it: "a${null}b" gives "a".
      continue;
    }
    auto [plain, m] = v.Unmark();
    // Marks are collected before the known test, so an unknown part marks the result as well.
    marks.Add(m);
    if (!plain.IsKnown()) {
      known = false;
      continue;
    }
    auto [str, err] = dynval::Convert(plain, dynval::String);
    if (err) {
      diags.Append(evalError("Invalid template interpolation value",
                             base::Sprintf("Cannot include the given value in a string template: %s.", err.Message()),
                             part->Range(), SrcRange, part, ctx));
      continue;
    }
    // The text stops growing at the first unknown part or the first error.
    if (known && !diags.HasErrors()) buf += str.AsString();
  }
  if (known) return {dynval::StringVal(buf).WithMarks(marks), std::move(diags)};
  dynval::RefinementBuilder b = dynval::UnknownVal(dynval::String).Refine();
  b.NotNull();
  // buf holds the text before the first unknown part, which any final rendering starts with. After
  // an error no prefix is claimed.
  if (!diags.HasErrors() && !buf.empty()) b.StringPrefix(utf8Cut(buf, kMaxPrefixBytes));
  return {b.NewValue().WithMarks(marks), std::move(diags)};
}

// Joins the elements of a tuple, such as a %{for} directive produces, into one string. A null or a
// value of another type is a broken precondition and stops the program; it is not reported as a
// diagnostic.
ValueDiags TemplateJoinExpr::Value(const ozm::EvalContext* ctx) const {
  auto [tuple, diags] = Tuple->Value(ctx);
  if (tuple.IsNull()) base::Stop("TemplateJoinExpr got null tuple");
  // This must come before the tuple test: a for expression over an unknown list gives a dynamic
  // unknown, which is no tuple and would stop the program.
  if (tuple.Type().IsDynamic()) return {dynval::UnknownVal(dynval::String), std::move(diags)};
  if (!tuple.Type().IsTupleType()) base::Stop("TemplateJoinExpr got non-tuple tuple");
  if (!tuple.IsKnown()) return {dynval::UnknownVal(dynval::String), std::move(diags)};

  auto [plain, tupleMarks] = tuple.Unmark();
  dynval::MarkSet marks = tupleMarks;
  std::string buf;
  for (dynval::ElementIterator it = plain.Elements(); it.Next();) {
    const dynval::Value& v = it.ElementValue();
    if (v.IsNull()) {
      diags.Append(evalError("Invalid template interpolation value",
                             "An iteration result is null. Cannot include a null value in a string template.", Range(),
                             std::nullopt, self(), ctx));
      // A bad element is reported and skipped, and the rest are still joined, so several bad
      // elements give several errors.
      continue;
    }
    if (v.Type().IsDynamic()) return {dynval::UnknownVal(dynval::String).WithMarks(tupleMarks), std::move(diags)};
    auto [str, err] = dynval::Convert(v, dynval::String);
    if (err) {
      diags.Append(evalError(
          "Invalid template interpolation value",
          base::Sprintf("Cannot include one of the interpolation results into the string template: %s.", err.Message()),
          Range(), std::nullopt, self(), ctx));
      continue;
    }
    // One unknown element makes the whole string unknown, and the text joined so far is not kept
    // as a prefix.
    if (!str.IsKnown()) return {dynval::UnknownVal(dynval::String).WithMarks(tupleMarks), std::move(diags)};
    auto [s, m] = str.Unmark();
    marks.Add(m);
    buf += s.AsString();
  }
  return {dynval::StringVal(buf).WithMarks(marks), std::move(diags)};
}

// Hands the wrapped value on without turning it into a string, so "${null}" is null and raises no
// template error.
ValueDiags TemplateWrapExpr::Value(const ozm::EvalContext* ctx) const { return Wrapped->Value(ctx); }

}  // namespace ozmsyntax
