// Types written as expressions: keywords (bool, number, string, any) and
// constructor calls (list(string), object({a = optional(number, 1)}), ...),
// read statically into dynval types, with the defaults that optional object
// attributes declare collected into a Defaults tree.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "libs/dynval/function.h"
#include "libs/dynval/type.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/expression.h"

namespace typeexpr {

// One level of a type that carries defaults somewhere below it.
struct Defaults {
  dynval::Type Type;
  // Attribute name to default value, converted to the attribute's type (objects only).
  std::map<std::string, dynval::Value> DefaultValues;
  // Nested levels: by attribute name for objects, by element index in decimal
  // for tuples, under "" for the element of a list, set or map.
  std::map<std::string, std::shared_ptr<const Defaults>> Children;
};

using DefaultsPtr = std::shared_ptr<const Defaults>;

// Reads a type constraint (any and optional allowed, with defaults). On a
// diagnostic the type read so far is returned, dynamic where a part failed.
std::tuple<dynval::Type, DefaultsPtr, ozm::Diagnostics> TypeConstraintWithDefaults(const ozm::ExprPtr& expr);
// As above, but optional takes only the attribute type.
std::pair<dynval::Type, ozm::Diagnostics> TypeConstraint(const ozm::ExprPtr& expr);

// The capsule type "type constraint", whose values carry a type. An attribute
// or argument of this type is read as a type expression, not evaluated.
const dynval::Type& TypeConstraintType();
dynval::Value TypeConstraintVal(dynval::Type t);
// The type a known TypeConstraintType value carries.
const dynval::Type& TypeConstraintFromVal(const dynval::Value& v);

// A function (value, type) that converts the value to the carried type.
const dynval::Function& ConversionFunction();

}  // namespace typeexpr
