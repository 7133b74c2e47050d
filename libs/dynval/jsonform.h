// JSON forms of values and types.
//
// A value is written under a type: null as null, numbers as their shortest
// text, strings with JSON escapes, lists, sets and tuples as arrays, maps
// and objects as objects with their keys in ascending byte order. Under the
// dynamic pseudo-type a value other than null is written with its own type
// beside it: {"value": ..., "type": ...}. Unknown, marked and capsule values cannot be
// written.
//
// A type is written in a compact form: "string", "number", "bool",
// "dynamic", ["list", T], ["set", T], ["map", T], ["tuple", [T, ...]],
// ["object", {"name": T, ...}] and, with optional attributes,
// ["object", {"name": T, ...}, ["name", ...]].
#pragma once

#include <string>
#include <string_view>

#include "libs/base/core/error.h"
#include "libs/base/json/json.h"
#include "libs/dynval/value.h"

namespace dynval {

base::Result<base::json::Value> ValueToJSONDoc(const Value& v, const Type& t);
base::Result<std::string> ValueToJSON(const Value& v, const Type& t);

// Reads a value of type `t`. Strings, numbers and bools are read from each
// other's JSON forms where the conversion is meaningful ("5" for a number,
// 5 for a string); an object type needs each required attribute and takes
// no others.
base::Result<Value> ValueFromJSONDoc(const base::json::Value& j, const Type& t);
base::Result<Value> ValueFromJSON(std::string_view text, const Type& t);

// The type a JSON text implies: arrays are tuples, objects are objects, null
// is of the dynamic pseudo-type; and the value read under it.
base::Result<Type> ImpliedTypeFromJSON(std::string_view text);
base::Result<Value> ValueFromJSONImplied(std::string_view text);

base::Result<base::json::Value> TypeToJSONDoc(const Type& t);
base::Result<std::string> TypeToJSON(const Type& t);
base::Result<Type> TypeFromJSONDoc(const base::json::Value& j);
base::Result<Type> TypeFromJSON(std::string_view text);

}  // namespace dynval
