// Helpers shared by the evaluation of the node kinds.
#pragma once

#include <optional>
#include <string>

#include "libs/dynval/type.h"
#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/eval_context.h"
#include "libs/ozm/v2/pos.h"

namespace ozmsyntax::detail {

// An error diagnostic; `expr` and `ctx` may be null.
inline ozm::Diagnostic evalError(std::string summary, std::string detail, const ozm::Range& subject,
                                 std::optional<ozm::Range> context, std::shared_ptr<const ozm::Expression> expr,
                                 const ozm::EvalContext* ctx) {
  ozm::Diagnostic d;
  d.Severity = ozm::DiagError;
  d.Summary = std::move(summary);
  d.Detail = std::move(detail);
  d.Subject = subject;
  d.Context = std::move(context);
  d.Expression = std::move(expr);
  d.EvalContext = ctx;
  return d;
}

// Contexts that an evaluation makes for itself (a for expression's element
// scope) end with it: the diagnostics made under one, from index `from` on,
// are given the context that outlives it instead.
inline void retarget(ozm::Diagnostics& diags, size_t from, const ozm::EvalContext* gone,
                     const ozm::EvalContext* live) {
  for (size_t i = from; i < diags.size(); ++i) {
    if (diags[i].EvalContext == gone) diags[i].EvalContext = live;
  }
}

}  // namespace ozmsyntax::detail

namespace ozmsyntax {

// Why two conditional result types have no common type: the first
// difference found, as a sentence without its closing full stop.
std::string describeConditionalTypeMismatch(const dynval::Type& t, const dynval::Type& f);

}  // namespace ozmsyntax
