/*
 * Runs a function definition over dynamic values. A Function holds its definition behind a shared
 * pointer to const, so copies share it and cannot change it. A call checks the argument count,
 * applies permissions and conversion to each argument, computes the return type and only then runs
 * the implementation. Marks taken off arguments are gathered on the way and put on the result.
 */
#include "libs/dynval/function.h"

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/dynval/convert.h"

namespace dynval {

TypeFunc StaticReturnType(Type t) {
  return [t = std::move(t)](const std::vector<Value>&) { return base::Result<Type>{t, {}}; };
}

base::Error NewArgError(int index, base::Error err) {
  return base::Error(std::make_shared<ArgError>(index, std::move(err)));
}

Function::Function(FunctionDef def) {
  // Call invokes both without a further check; refine_result may be left empty.
  if (!def.type || !def.impl) base::Stop("dynval: a function needs a return-type computation and an implementation");
  def_ = std::make_shared<const FunctionDef>(std::move(def));
}

const std::vector<Parameter>& Function::Params() const {
  if (!def_) base::Stop("dynval: Params of an empty function");
  return def_->params;
}

const std::optional<Parameter>& Function::VarParam() const {
  if (!def_) base::Stop("dynval: VarParam of an empty function");
  return def_->var_param;
}

base::Result<Value> Function::Call(const std::vector<Value>& in) const {
  if (!def_) base::Stop("dynval: Call of an empty function");
  const auto& params = def_->params;
  if (in.size() < params.size()) {
    return base::Errorf("not enough arguments: %d given, %d required", in.size(), params.size());
  }
  if (in.size() > params.size() && !def_->var_param) {
    return base::Errorf("too many arguments: %d given, %d accepted", in.size(), params.size());
  }
  std::vector<Value> args;
  args.reserve(in.size());
  MarkSet marks;
  bool dynamic = false, unknown = false;
  for (size_t i = 0; i < in.size(); ++i) {
    // Positions past the fixed parameters share var_param, which the count check above guarantees
    // is set. With one fixed parameter, arguments 1 and 2 both use it.
    const Parameter& p = i < params.size() ? params[i] : *def_->var_param;
    int idx = static_cast<int>(i);
    Value a = in[i];
    if (a.IsNil()) base::Stop(base::Sprintf("dynval: argument %d is NilVal", i));
    if (a.IsMarked() && !p.allow_marked) {
      auto [plain, m] = a.Unmark();
      marks.Add(m);
      a = plain;
    }
    if (a.Type().IsDynamic() && !p.allow_dynamic_type) {
      dynamic = true;
      args.push_back(a);
      continue;
    }
    if (a.IsNull() && !p.allow_null) {
      return NewArgError(idx, base::Errorf("argument must not be null"));
    }
    auto [conv, err] = Convert(a, p.type);
    if (err) return NewArgError(idx, err);
    if (!conv.IsKnown() && !p.allow_unknown) unknown = true;
    args.push_back(std::move(conv));
  }
  // Waits for the end of the loop, so that later arguments can still report errors and add their
  // marks.
  if (dynamic) return DynamicVal.WithMarks(marks);
  // Runs before the check for unknowns, so it can refuse arguments even when the implementation is
  // skipped.
  auto [ret, terr] = def_->type(args);
  if (terr) return terr;
  auto refine = [&](Value v) {
    if (v.IsKnown() || !def_->refine_result) return v;
    RefinementBuilder b = v.Refine();
    def_->refine_result(b);
    return b.NewValue();
  };
  if (unknown) return refine(UnknownVal(ret).Refine().NotNull().NewValue()).WithMarks(marks);
  auto [res, ierr] = def_->impl(args, ret);
  if (ierr) return ierr;
  if (res.IsNil()) return res;
  // A dynamic return type leaves the result's type open, so only a concrete one is compared.
  if (!ret.IsDynamic() && !res.Type().Equals(ret)) {
    base::Stop(base::Sprintf("dynval: a function returned %s, but its return type is %s", res.Type().DebugString(),
                             ret.DebugString()));
  }
  return refine(res).WithMarks(marks);
}

base::Result<Type> Function::ReturnType(const std::vector<Type>& arg_types) const {
  if (!def_) base::Stop("dynval: ReturnType of an empty function");
  std::vector<Value> args;
  for (const auto& t : arg_types) args.push_back(UnknownVal(t));
  return def_->type(args);
}

}  // namespace dynval
