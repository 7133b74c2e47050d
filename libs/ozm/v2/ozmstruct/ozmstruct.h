// Decoding configuration bodies into tagged records. A record describes its
// fields once with ZN_FIELDS; the tag under "ozm" says what each field
// receives: `ozm:"name"` (an attribute), `ozm:"name,optional"`,
// `ozm:"type,block"`, `ozm:"name,label"`, `ozm:",remain"`, `ozm:",body"`,
// `ozm:",def_range"`, `ozm:",type_range"`, `ozm:"name,label_range"`,
// `ozm:"name,attr_range"`, `ozm:"name,attr_name_range"` and
// `ozm:"name,attr_value_range"`.
//
// Fields of these kinds are filled as they stand, without evaluation:
// ozm::BodyPtr (a body), std::shared_ptr<const ozm::Attribute>,
// ozm::ExprPtr, ozm::Attributes and ozm::Range. Any other field receives the
// attribute's value through dynval's native mapping (texts, bools, numbers,
// lists, maps keyed by text, optionals).
//
// Decoding never stops at a diagnostic: the target may be partly filled when
// errors come back. A wrongly described record stops the program.
#pragma once

#include <utility>

#include "libs/base/json/fields.h"
#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/eval_context.h"
#include "libs/ozm/v2/expression.h"
#include "libs/ozm/v2/structure.h"

namespace ozmstruct {

// Fills the record or text-keyed map that `target` refers to from `body`.
// `ctx` (may be null) is handed to every expression evaluation.
ozm::Diagnostics DecodeBody(const ozm::BodyPtr& body, const ozm::EvalContext* ctx, base::Ref target);
template <class T>
ozm::Diagnostics DecodeBody(const ozm::BodyPtr& body, const ozm::EvalContext* ctx, T* target) {
  return DecodeBody(body, ctx, base::Ref::To(*target));
}

// Evaluates `expr` and stores its value, converted to the type the target's
// kind implies, into the target.
ozm::Diagnostics DecodeExpression(const ozm::ExprPtr& expr, const ozm::EvalContext* ctx, base::Ref target);
template <class T>
ozm::Diagnostics DecodeExpression(const ozm::ExprPtr& expr, const ozm::EvalContext* ctx, T* target) {
  return DecodeExpression(expr, ctx, base::Ref::To(*target));
}

// The schema a record (or an optional record) type implies, attributes and
// blocks sorted by name; `partial` is true when it has a remain field.
std::pair<ozm::BodySchema, bool> ImpliedBodySchema(const base::TypeInfo& target);
template <class T>
std::pair<ozm::BodySchema, bool> ImpliedBodySchema() {
  return ImpliedBodySchema(base::TypeOf<T>());
}

}  // namespace ozmstruct
