// Typed functions over dynamic values: parameters with permissions, an
// optional variadic parameter, a return-type computation, an optional
// refinement of unknown results and an implementation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/dynval/value.h"

namespace dynval {

struct Parameter {
  std::string name;
  Type type;
  bool allow_null = false;
  bool allow_unknown = false;
  bool allow_dynamic_type = false;
  bool allow_marked = false;
};

// The return type for the given arguments (after the permissions are applied).
using TypeFunc = std::function<base::Result<Type>(const std::vector<Value>& args)>;
// The result for the given arguments and the computed return type.
using ImplFunc = std::function<base::Result<Value>(const std::vector<Value>& args, const Type& ret)>;
// Adds refinements to the builder of an unknown result.
using RefineFunc = std::function<void(RefinementBuilder& b)>;

struct FunctionDef {
  std::vector<Parameter> params;
  std::optional<Parameter> var_param;
  TypeFunc type;
  RefineFunc refine_result;
  ImplFunc impl;
};

// A return-type computation that always gives `t`.
TypeFunc StaticReturnType(Type t);

// An error about one argument; `Index()` is its position from 0.
class ArgError : public base::ErrorNode {
 public:
  ArgError(int index, base::Error err) : index_(index), err_(std::move(err)) {}
  std::string Message() const override { return err_.Message(); }
  base::Error Cause() const override { return err_; }
  int Index() const { return index_; }

 private:
  int index_;
  base::Error err_;
};

base::Error NewArgError(int index, base::Error err);
// The ArgError along the chain of `err`, or nullptr.
inline const ArgError* AsArgError(const base::Error& err) { return base::As<ArgError>(err); }

class Function {
 public:
  Function() = default;
  explicit Function(FunctionDef def);

  bool IsNil() const { return def_ == nullptr; }
  const std::vector<Parameter>& Params() const;
  const std::optional<Parameter>& VarParam() const;

  // Calls the function. Per argument, in order: a marked argument where marks
  // are refused is unmarked and its marks go onto the result; an argument of
  // the dynamic pseudo-type where that is refused makes the result the
  // dynamic unknown; a null where null is refused is an argument error; the
  // argument is converted to the parameter's type (a failure is an argument
  // error); an unknown where unknowns are refused makes the result an
  // unknown of the return type, refined not null, without running the
  // implementation. Too few or too many arguments are an error.
  base::Result<Value> Call(const std::vector<Value>& args) const;
  // The return type for arguments of these types (unknowns stand in for them).
  base::Result<Type> ReturnType(const std::vector<Type>& arg_types) const;

 private:
  std::shared_ptr<const FunctionDef> def_;
};

}  // namespace dynval
