// Conversion of values between types, and unification of types.
//
// Safe conversions cannot fail for any value of the input type (number or
// bool to string, element-wise conversions of safe ones, ...). Unsafe ones
// may fail for particular values (string to number or bool, list to tuple,
// which needs the tuple's length, map to object, which needs its required
// attributes). A null converts
// to the null of the target type and an unknown to an unknown of it; any
// value converts to the dynamic pseudo-type unchanged. Marks are kept.
//
// Error texts are short and lower case so that they read well inside a
// caller's message, with a path to the failing part:
// "element 2: a number is required", "attribute \"x\" is required".
#pragma once

#include <functional>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/dynval/value.h"

namespace dynval {

// A conversion from one type to another; an empty function means that there
// is none (or, from UnifyUnsafe, that none is needed).
using Conversion = std::function<base::Result<Value>(const Value&)>;

// Converts `v` to `want`, unsafe conversions included.
base::Result<Value> Convert(const Value& v, const Type& want);

// The safe conversion from `in` to `out`, or an empty function.
Conversion GetConversion(const Type& in, const Type& out);
// The conversion from `in` to `out`, unsafe ones included, or an empty function.
Conversion GetConversionUnsafe(const Type& in, const Type& out);

struct Unification {
  Type type;  // NilType when the types have no common type
  // One per input type: empty when the input is already of `type`.
  std::vector<Conversion> conversions;
};

// The common type of `types` that admits unsafe conversions, with the
// conversion of each input to it. Strings win over numbers and bools;
// collections and structures unify element by element; objects of
// different attribute names unify to a map and tuples of different lengths
// to a list when their elements share a type; lists or sets mixed with
// tuples unify to a list or set, and maps mixed with objects to a map, of
// the common type of all their elements.
Unification UnifyUnsafe(const std::vector<Type>& types);

}  // namespace dynval
