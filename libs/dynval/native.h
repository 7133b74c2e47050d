// Mapping between values and native C++ targets described by the record
// field descriptors: texts, bools, integers, floats, lists, maps keyed by
// text, optional values and references, records, and dynval::Value itself.
//
// A record maps to an object whose attributes are its fields tagged
// `dynval:"name"` (untagged fields are left out); a field of an optional
// kind is an optional attribute. A field or element of type dynval::Value
// takes any value as it is.
#pragma once

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/dynval/value.h"

namespace dynval {

// The type that values stored into a target of this kind have.
base::Result<Type> ImpliedType(const base::TypeInfo& target);
template <class T>
base::Result<Type> ImpliedTypeOf() {
  return ImpliedType(base::TypeOf<T>());
}

// Converts `v` to the target's implied type and stores it. Unknown and
// marked values cannot be stored; a null goes only into an optional target,
// a list or a map (which it empties).
base::Error Store(const Value& v, base::Ref target);
template <class T>
base::Error Store(const Value& v, T& target) {
  return Store(v, base::Ref::To(target));
}

// The value of a native object, of its implied type.
base::Result<Value> FromNative(base::ConstRef v);
template <class T>
base::Result<Value> FromNativeValue(const T& v) {
  return FromNative(base::ConstRef::To(v));
}

}  // namespace dynval
