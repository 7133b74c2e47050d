// The scope in which expressions are evaluated.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "libs/dynval/function.h"
#include "libs/dynval/value.h"

namespace ozm {

// Tables are ordered by name, so that anything that depends on their order
// (which of several close names is suggested) is the same in every run.
using VariableTable = std::map<std::string, dynval::Value, std::less<>>;
using FunctionTable = std::map<std::string, dynval::Function, std::less<>>;

class EvalContext {
 public:
  // A missing table and an empty one differ: lookups skip a context whose
  // table is missing, and messages tell whether any table was present.
  std::optional<VariableTable> Variables;
  std::optional<FunctionTable> Functions;

  EvalContext() = default;
  EvalContext(std::optional<VariableTable> vars, std::optional<FunctionTable> funcs = std::nullopt)
      : Variables(std::move(vars)), Functions(std::move(funcs)) {}

  // A context without tables whose parent is this one, which must outlive it.
  std::unique_ptr<EvalContext> NewChild() const {
    auto c = std::make_unique<EvalContext>();
    c->parent_ = this;
    return c;
  }
  const EvalContext* Parent() const { return parent_; }

 private:
  const EvalContext* parent_ = nullptr;
};

}  // namespace ozm
