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

namespace {

// The function the call names: the first context along the chain whose
// table has the name wins. `anyTable` tells whether any context has one.
const dynval::Function* FindFunction(const ozm::EvalContext* ctx, const std::string& name, bool& anyTable) {
  const dynval::Function* fn = nullptr;
  anyTable = false;
  // The walk ends at the nearest match, so a child context hides a function of the same name in
  // its parent. Without a context it does not run at all and anyTable stays false.
  for (const ozm::EvalContext* c = ctx; c && !fn; c = c->Parent()) {
    // A table that is present but empty still counts, which makes the caller report an unknown
    // function and not that calls are forbidden.
    if (!c->Functions) continue;
    anyTable = true;
    if (auto it = c->Functions->find(name); it != c->Functions->end()) fn = &it->second;
  }
  return fn;
}

}  // namespace

// One evaluation of a call whose function was found: its arguments as they
// stand and the diagnostics so far, all of which share one Extra record.
struct FunctionCallExpr::Call {
  // fn, params and varParam refer into the context's function table, which therefore has to
  // outlive the Call. args is a copy, because expansion changes the list while the expression
  // itself is const.
  Call(const ozm::EvalContext* c, const dynval::Function& f, const FunctionCallExpr& e)
      : ctx(c),
        fn(f),
        params(f.Params()),
        varParam(f.VarParam()),
        extra(std::make_shared<FunctionCallDiagExtra>(e.Name)),
        extraAny(std::shared_ptr<const FunctionCallDiagExtra>(extra)),
        args(e.Args) {}

  ozm::Diagnostic Diag(std::string summary, std::string detail, const ozm::Range& subject,
                       std::optional<ozm::Range> context, std::shared_ptr<const ozm::Expression> expr) const {
    ozm::Diagnostic d =
        evalError(std::move(summary), std::move(detail), subject, std::move(context), std::move(expr), ctx);
    d.Extra = extraAny;
    return d;
  }

  const ozm::EvalContext* ctx;
  const dynval::Function& fn;
  const std::vector<dynval::Parameter>& params;
  const std::optional<dynval::Parameter>& varParam;
  // Invoke writes the function's error through this handle, and diagnostics made by Diag see it
  // through extraAny. It must be declared before extraAny, which is initialised from it.
  std::shared_ptr<FunctionCallDiagExtra> extra;
  const std::any extraAny;
  std::vector<ExprPtr> args;
  ozm::Diagnostics diags;
};

ValueDiags FunctionCallExpr::Value(const ozm::EvalContext* ctx) const {
  bool anyTable = false;
  const dynval::Function* fn = FindFunction(ctx, Name, anyTable);
  if (!anyTable) {
    return {dynval::DynamicVal, ozm::Diagnostics{evalError("Function calls not allowed",
                                                           "Functions may not be called here.", Range(),
                                                           std::nullopt, self(), ctx)}};
  }
  if (!fn) return unknownFunction(ctx);
  Call call(ctx, *fn, *this);
  // The order matters: expansion changes the number of arguments, so it comes before the arity
  // check, and ArgValues relies on that check when it takes varParam for the surplus arguments.
  if (ExpandFinal && !ExpandFinalArg(call)) return {dynval::DynamicVal, std::move(call.diags)};
  if (auto d = ArityError(call)) return {dynval::DynamicVal, ozm::Diagnostics{std::move(*d)}};
  std::vector<dynval::Value> vals = ArgValues(call);
  // Warnings do not stop the call; Invoke returns them with the result.
  if (call.diags.HasErrors()) return {dynval::DynamicVal, std::move(call.diags)};
  return Invoke(call, vals);
}

// Replaces the final argument, marked "...", by the elements of its value.
// False when the call goes no further: the value is unknown or not a
// collection.
bool FunctionCallExpr::ExpandFinalArg(Call& call) const {
  auto& args = call.args;
  if (args.empty()) base::Stop("ExpandFinal set on function call with no arguments");
  // Taken out of the call's own list, so that the elements land in its place: f(a, [1, 2]...) ends
  // up with the arguments a, 1 and 2.
  ExprPtr expanding = std::move(args.back());
  args.pop_back();
  auto [ev, ed] = expanding->Value(call.ctx);
  call.diags.Extend(ed);
  if (ed.HasErrors()) return false;
  auto expandError = [&](const char* detail) {
    call.diags.Append(call.Diag("Invalid expanding argument value", detail, expanding->Range(), Range(), expanding));
    return false;
  };
  const char* const nullDetail = "The expanding argument (indicated by ...) must not be null.";
  const dynval::Type et = ev.Type();
  // A value of unknown type may still turn out to be a fitting collection, so it is no error and
  // the call's result is unknown. Only a null is refused here.
  if (et.IsDynamic()) {
    if (ev.IsNull()) return expandError(nullDetail);
    return false;
  }
  // Checked before null, so that a null string is reported for its type and a null list for being
  // null.
  if (!et.IsTupleType() && !et.IsListType() && !et.IsSetType()) {
    return expandError("The expanding argument (indicated by ...) must be of a tuple, list, or set type.");
  }
  if (ev.IsNull()) return expandError(nullDetail);
  // Without the elements their number is not known either, so the arity cannot be checked.
  if (!ev.IsKnown()) return false;
  auto [coll, marks] = ev.Unmark();
  const ozm::Range rng = expanding->Range();
  for (dynval::ElementIterator it = coll.Elements(); it.Next();) {
    // The collection's marks go onto each element, or they would be lost with it. The literals
    // hold values already evaluated, and their shared range makes a later message about an element
    // point at the expanding argument.
    args.push_back(std::make_shared<LiteralValueExpr>(it.ElementValue().WithMarks(marks), rng));
  }
  return true;
}

// Too few or too many arguments for the function's parameters.
std::optional<ozm::Diagnostic> FunctionCallExpr::ArityError(const Call& call) const {
  const auto& args = call.args;
  const auto& params = call.params;
  // args.size() is also the index of the first parameter without a value: with parameters a and b
  // and one argument, params[1] names b.
  if (args.size() < params.size()) {
    return call.Diag("Not enough function arguments",
                     base::Sprintf("Function %q expects%s %d argument(s). Missing value for %q.", Name,
                                   call.varParam ? " at least" : "", params.size(), params[args.size()].name),
                     CloseParenRange, Range(), self());
  }
  // The first surplus argument becomes the subject: with two parameters and three arguments, that
  // is args[2].
  if (!call.varParam && args.size() > params.size()) {
    return call.Diag("Too many function arguments",
                     base::Sprintf("Function %q expects only %d argument(s).", Name, params.size()),
                     args[params.size()]->StartRange(), Range(), self());
  }
  return std::nullopt;
}

// The arguments' values, each converted to its parameter's type; a value
// that does not convert is reported and stands as unknown.
std::vector<dynval::Value> FunctionCallExpr::ArgValues(Call& call) const {
  const auto& args = call.args;
  std::vector<dynval::Value> vals;
  vals.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const dynval::Parameter& p = i < call.params.size() ? call.params[i] : *call.varParam;
    if (auto decode = customdecode::CustomExpressionDecoderForType(p.type)) {
      // The parameter wants the expression itself, not its value.
      auto [v, d] = decode(args[i], call.ctx);
      call.diags.Extend(d);
      // The decoder's value is passed on without conversion; a nil one becomes unknown, so that
      // vals still gets its entry.
      vals.push_back(v.IsNil() ? dynval::UnknownVal(p.type) : std::move(v));
      continue;
    }
    auto [v, d] = args[i]->Value(call.ctx);
    call.diags.Extend(d);
    auto [cv, err] = dynval::Convert(v, p.type);
    if (err) {
      call.diags.Append(call.Diag("Invalid function argument",
                                  base::Sprintf("Invalid value for %q parameter: %s.", p.name, err.Message()),
                                  args[i]->StartRange(), Range(), args[i]));
      // The loop goes on, so that one evaluation reports every bad argument, and vals keeps one
      // entry per argument.
      cv = dynval::UnknownVal(p.type);
    }
    vals.push_back(std::move(cv));
  }
  return vals;
}

// Calls the function; its error is laid on the argument it names, when it
// names one, or else on the whole call.
ValueDiags FunctionCallExpr::Invoke(Call& call, const std::vector<dynval::Value>& vals) const {
  auto [res, err] = call.fn.Call(vals);
  if (!err) return {std::move(res), std::move(call.diags)};
  call.extra->functionCallError_ = err;
  const auto& args = call.args;
  // A negative index names no argument, and an index past the parameters of a function without
  // varParam fits none; both end in the general error below.
  if (const dynval::ArgError* ae = dynval::AsArgError(err); ae && ae->Index() >= 0) {
    const size_t i = static_cast<size_t>(ae->Index());
    const dynval::Parameter* p = i < call.params.size() ? &call.params[i] : call.varParam ? &*call.varParam : nullptr;
    if (p) {
      std::string detail = base::Sprintf("Invalid value for %q parameter: %s.", p->name, err.Message());
      if (i < args.size()) {
        call.diags.Append(
            call.Diag("Invalid function argument", std::move(detail), args[i]->StartRange(), Range(), args[i]));
      } else {
        // The error can name a variadic parameter that got no argument: with one parameter, a
        // varParam and one argument, index 1 is past args, so the whole call is the subject.
        call.diags.Append(call.Diag("Invalid function argument", std::move(detail), Range(), std::nullopt, self()));
      }
      return {dynval::DynamicVal, std::move(call.diags)};
    }
  }
  call.diags.Append(call.Diag("Error in function call",
                              base::Sprintf("Call to function %q failed: %s.", Name, err.Message()), StartRange(),
                              Range(), self()));
  return {dynval::DynamicVal, std::move(call.diags)};
}

ValueDiags FunctionCallExpr::unknownFunction(const ozm::EvalContext* ctx) const {
  // Suggestions come from the given context's own table only.
  const ozm::FunctionTable* own = ctx && ctx->Functions ? &*ctx->Functions : nullptr;
  std::vector<std::string> candidates;
  std::string detail, bare = Name, ns;
  // The last separator splits the name and stays with the namespace: a::b::c gives a::b:: and c.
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
  // Held as a shared pointer to const, like extraAny: std::any matches the exact type, so a reader
  // has to ask for precisely this one.
  d.Extra = std::shared_ptr<const FunctionCallUnknown>(std::make_shared<FunctionCallUnknown>(bare, ns));
  return {dynval::DynamicVal, ozm::Diagnostics{std::move(d)}};
}

}  // namespace ozmsyntax
