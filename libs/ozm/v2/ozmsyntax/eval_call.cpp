// Evaluation of function calls.
#include <any>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/dynval/convert.h"
#include "libs/ozm/v2/ext/customdecode/customdecode.h"
#include "libs/ozm/v2/ozmsyntax/eval_internal.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"

namespace ozmsyntax {

using detail::evalError;

ValueDiags FunctionCallExpr::Value(const ozm::EvalContext* ctx) const {
  // The first context along the chain whose table has the name wins.
  const dynval::Function* fn = nullptr;
  bool anyTable = false;
  for (const ozm::EvalContext* c = ctx; c && !fn; c = c->Parent()) {
    if (!c->Functions) continue;
    anyTable = true;
    if (auto it = c->Functions->find(Name); it != c->Functions->end()) fn = &it->second;
  }
  if (!anyTable) {
    return {dynval::DynamicVal, ozm::Diagnostics{evalError("Function calls not allowed",
                                                           "Functions may not be called here.", Range(),
                                                           std::nullopt, self(), ctx)}};
  }
  if (!fn) return unknownFunction(ctx);

  auto extra = std::make_shared<FunctionCallDiagExtra>(Name);
  const std::any extraAny = std::shared_ptr<const FunctionCallDiagExtra>(extra);
  auto callDiag = [&](std::string summary, std::string detail, const ozm::Range& subject,
                      std::optional<ozm::Range> context, std::shared_ptr<const ozm::Expression> expr) {
    ozm::Diagnostic d = evalError(std::move(summary), std::move(detail), subject, std::move(context),
                                  std::move(expr), ctx);
    d.Extra = extraAny;
    return d;
  };
  const auto& params = fn->Params();
  const auto& varParam = fn->VarParam();

  std::vector<ExprPtr> args = Args;
  ozm::Diagnostics diags;
  if (ExpandFinal) {
    if (args.empty()) base::Stop("ExpandFinal set on function call with no arguments");
    ExprPtr expanding = std::move(args.back());
    args.pop_back();
    auto [ev, ed] = expanding->Value(ctx);
    diags.Extend(ed);
    if (ed.HasErrors()) return {dynval::DynamicVal, std::move(diags)};
    auto expandError = [&](const char* detail) {
      diags.Append(callDiag("Invalid expanding argument value", detail, expanding->Range(), Range(), expanding));
      return ValueDiags{dynval::DynamicVal, std::move(diags)};
    };
    const char* const nullDetail = "The expanding argument (indicated by ...) must not be null.";
    const dynval::Type et = ev.Type();
    if (et.IsDynamic()) {
      if (ev.IsNull()) return expandError(nullDetail);
      return {dynval::DynamicVal, std::move(diags)};
    }
    if (!et.IsTupleType() && !et.IsListType() && !et.IsSetType()) {
      return expandError("The expanding argument (indicated by ...) must be of a tuple, list, or set type.");
    }
    if (ev.IsNull()) return expandError(nullDetail);
    if (!ev.IsKnown()) return {dynval::DynamicVal, std::move(diags)};
    auto [coll, marks] = ev.Unmark();
    const ozm::Range rng = expanding->Range();
    for (dynval::ElementIterator it = coll.Elements(); it.Next();) {
      args.push_back(std::make_shared<LiteralValueExpr>(it.ElementValue().WithMarks(marks), rng));
    }
  }

  if (args.size() < params.size()) {
    return {dynval::DynamicVal,
            ozm::Diagnostics{callDiag("Not enough function arguments",
                                      base::Sprintf("Function %q expects%s %d argument(s). Missing value for %q.", Name,
                                                    varParam ? " at least" : "", params.size(),
                                                    params[args.size()].name),
                                      CloseParenRange, Range(), self())}};
  }
  if (!varParam && args.size() > params.size()) {
    return {dynval::DynamicVal,
            ozm::Diagnostics{callDiag("Too many function arguments",
                                      base::Sprintf("Function %q expects only %d argument(s).", Name, params.size()),
                                      args[params.size()]->StartRange(), Range(), self())}};
  }

  std::vector<dynval::Value> vals;
  vals.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const dynval::Parameter& p = i < params.size() ? params[i] : *varParam;
    if (auto decode = customdecode::CustomExpressionDecoderForType(p.type)) {
      // The parameter wants the expression itself, not its value.
      auto [v, d] = decode(args[i], ctx);
      diags.Extend(d);
      vals.push_back(v.IsNil() ? dynval::UnknownVal(p.type) : std::move(v));
      continue;
    }
    auto [v, d] = args[i]->Value(ctx);
    diags.Extend(d);
    auto [cv, err] = dynval::Convert(v, p.type);
    if (err) {
      diags.Append(callDiag("Invalid function argument",
                            base::Sprintf("Invalid value for %q parameter: %s.", p.name, err.Message()),
                            args[i]->StartRange(), Range(), args[i]));
      cv = dynval::UnknownVal(p.type);
    }
    vals.push_back(std::move(cv));
  }
  if (diags.HasErrors()) return {dynval::DynamicVal, std::move(diags)};

  auto [res, err] = fn->Call(vals);
  if (!err) return {std::move(res), std::move(diags)};
  extra->functionCallError_ = err;
  if (const dynval::ArgError* ae = dynval::AsArgError(err); ae && ae->Index() >= 0) {
    const size_t i = static_cast<size_t>(ae->Index());
    const dynval::Parameter* p = i < params.size() ? &params[i] : varParam ? &*varParam : nullptr;
    if (p) {
      std::string detail = base::Sprintf("Invalid value for %q parameter: %s.", p->name, err.Message());
      if (i < args.size()) {
        diags.Append(callDiag("Invalid function argument", std::move(detail), args[i]->StartRange(), Range(), args[i]));
      } else {
        diags.Append(callDiag("Invalid function argument", std::move(detail), Range(), std::nullopt, self()));
      }
      return {dynval::DynamicVal, std::move(diags)};
    }
  }
  diags.Append(callDiag("Error in function call",
                        base::Sprintf("Call to function %q failed: %s.", Name, err.Message()), StartRange(), Range(),
                        self()));
  return {dynval::DynamicVal, std::move(diags)};
}

ValueDiags FunctionCallExpr::unknownFunction(const ozm::EvalContext* ctx) const {
  // Suggestions come from the given context's own table only.
  const ozm::FunctionTable* own = ctx && ctx->Functions ? &*ctx->Functions : nullptr;
  std::vector<std::string> candidates;
  std::string detail, bare = Name, ns;
  if (size_t cut = Name.rfind("::"); cut != std::string::npos) {
    ns = Name.substr(0, cut + 2);
    bare = Name.substr(cut + 2);
    if (own) {
      for (const auto& [name, f] : *own) {
        if (name.compare(0, ns.size(), ns) == 0) candidates.push_back(name.substr(ns.size()));
      }
    }
    if (candidates.empty()) {
      detail = base::Sprintf("There are no functions in namespace %q.", ns);
    } else {
      std::string s = ozm::NameSuggestion(bare, candidates);
      detail = base::Sprintf("There is no function named %q in namespace %s.%s", bare, ns,
                             s.empty() ? std::string() : base::Sprintf(" Did you mean %s%s?", ns, s));
    }
  } else {
    if (own) {
      for (const auto& [name, f] : *own) candidates.push_back(name);
    }
    std::string s = ozm::NameSuggestion(Name, candidates);
    detail = base::Sprintf("There is no function named %q.%s", Name,
                           s.empty() ? std::string() : base::Sprintf(" Did you mean %q?", s));
  }
  ozm::Diagnostic d = evalError("Call to unknown function", std::move(detail), NameRange, Range(), self(), ctx);
  d.Extra = std::shared_ptr<const FunctionCallUnknown>(std::make_shared<FunctionCallUnknown>(bare, ns));
  return {dynval::DynamicVal, ozm::Diagnostics{std::move(d)}};
}

}  // namespace ozmsyntax
