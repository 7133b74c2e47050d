/*
 * Moves data between native C++ objects, described by runtime type information, and dynamic
 * values. ImpliedType maps a native type to a value type, and both directions start from it. Store
 * converts the value to that type, walks it once to check that everything fits, then walks it
 * again to write. FromNative reads an object recursively, building the value from its parts.
 * Record fields take part only when they have a dynval tag, which supplies the attribute name.
 */
#include "libs/dynval/native.h"

#include <cmath>

#include "libs/base/core/format.h"
#include "libs/dynval/convert.h"
#include "libs/dynval/text_internal.h"

namespace dynval {

namespace {

// A native Value has no kind of its own, so it is told apart from other kOther types by its C++
// type.
bool IsValueType(const base::TypeInfo& t) {
  return t.kind() == base::Kind::kOther && t.cpp_type() == typeid(Value);
}

using internal::At;

}  // namespace

base::Result<Type> ImpliedType(const base::TypeInfo& t) {
  using R = base::Result<Type>;
  switch (t.kind()) {
    case base::Kind::kBool:
      return R{Bool, {}};
    case base::Kind::kInt:
    case base::Kind::kUint:
    case base::Kind::kFloat:
      return R{Number, {}};
    case base::Kind::kString:
      return R{String, {}};
    case base::Kind::kList:
    case base::Kind::kMap: {
      auto [e, err] = ImpliedType(t.Elem());
      if (err) return R{{}, err};
      return R{t.kind() == base::Kind::kList ? List(e) : Map(e), {}};
    }
    case base::Kind::kOptional:
      // An optional has the type of its content; only a record field remembers that it may be
      // missing.
      return ImpliedType(t.Elem());
    case base::Kind::kRecord: {
      std::vector<std::pair<std::string, Type>> attrs;
      std::vector<std::string> optional;
      for (const auto& f : t.Record().fields()) {
        std::string name(f.TagName("dynval"));
        if (name.empty()) continue;
        auto [ft, err] = ImpliedType(f.type());
        if (err) return R{{}, At(base::Sprintf("field %s: ", f.name()), err)};
        for (const auto& a : attrs) {
          if (a.first == name) return R{{}, base::Errorf("two fields are tagged %q", name)};
        }
        attrs.emplace_back(name, ft);
        // The attribute may then be left out of a stored object. List and map fields are not
        // marked so, though StoreConverted takes null for them.
        if (f.type().kind() == base::Kind::kOptional) optional.push_back(name);
      }
      return R{ObjectWithOptionalAttrs(std::move(attrs), std::move(optional)), {}};
    }
    default:
      if (IsValueType(t)) return R{DynamicPseudoType, {}};
      return R{{}, base::Errorf("a native %s has no value type", t.Name())};
  }
}

namespace {

// `v` is already of the implied type of `t` (or any type for a Value target).
// Without a target (`ptr` null) it only checks that the value can be stored,
// so that a failure part way leaves the caller's target as it was.
base::Error StoreConverted(const Value& v, const base::TypeInfo& t, void* ptr) {
  // Comes before the checks below, so a Value target takes marked, unknown and null values as they
  // are.
  if (IsValueType(t)) {
    if (ptr) *static_cast<Value*>(ptr) = v;
    return {};
  }
  if (v.IsMarked()) return base::Error::New("a marked value cannot be stored");
  if (!v.IsKnown()) return base::Error::New("value must be known");
  if (v.IsNull()) {
    // Null empties a target that has an empty state; a bool, number, string or record has none and
    // refuses it.
    switch (t.kind()) {
      case base::Kind::kOptional:
      case base::Kind::kList:
      case base::Kind::kMap:
        if (ptr) t.Reset(ptr);
        return {};
      default:
        return base::Error::New("null value is not allowed");
    }
  }
  switch (t.kind()) {
    case base::Kind::kBool:
      if (ptr) t.SetBool(ptr, v.True());
      return {};
    case base::Kind::kString:
      if (ptr) t.SetString(ptr, v.AsString());
      return {};
    case base::Kind::kInt: {
      if (!v.IsWholeNumber()) return base::Error::New("a whole number is required");
      auto i = v.AsInt64();
      // Both limits count: 300 is within int64 but not within an 8-bit field.
      if (!i || !t.FitsInt(*i)) return base::Errorf("value must fit in a %d-bit integer", t.bits());
      if (ptr) t.SetInt(ptr, *i);
      return {};
    }
    case base::Kind::kUint: {
      if (!v.IsWholeNumber()) return base::Error::New("a whole number is required");
      if (v.NumberSign() < 0) return base::Error::New("value must not be negative");
      auto u = v.AsBigFloat().ToUint64();
      if (!u || !t.FitsUint(*u)) return base::Errorf("value must fit in a %d-bit integer", t.bits());
      if (ptr) t.SetUint(ptr, *u);
      return {};
    }
    case base::Kind::kFloat: {
      double d = v.AsBigFloat().ToDouble();
      if (!std::isfinite(d) || !t.FitsFloat(d)) return base::Errorf("value must fit in a %d-bit float", t.bits());
      if (ptr) t.SetFloat(ptr, d);
      return {};
    }
    case base::Kind::kList: {
      const auto& elems = v.AsValueSlice();
      if (ptr) {
        // Old elements go before the resize: the store skips untagged record fields, which would
        // otherwise keep their former contents.
        t.Reset(ptr);
        t.Resize(ptr, elems.size());
      }
      for (size_t i = 0; i < elems.size(); ++i) {
        // A null pointer is passed down unchanged, so the checking walk reaches every depth
        // without touching the target.
        if (auto err = StoreConverted(elems[i], t.Elem(), ptr ? t.At(ptr, i) : nullptr)) {
          return At(base::Sprintf("element %d: ", i), err);
        }
      }
      return {};
    }
    case base::Kind::kMap: {
      if (ptr) t.Reset(ptr);
      for (const auto& [k, e] : v.AsValueMap()) {
        if (auto err = StoreConverted(e, t.Elem(), ptr ? t.Insert(ptr, k) : nullptr)) {
          return At(base::Sprintf("element %q: ", k), err);
        }
      }
      return {};
    }
    case base::Kind::kOptional:
      return StoreConverted(v, t.Elem(), ptr ? t.Emplace(ptr) : nullptr);
    case base::Kind::kRecord:
      for (const auto& f : t.Record().fields()) {
        std::string name(f.TagName("dynval"));
        if (name.empty()) continue;
        // GetAttr relies on v having the record's implied object type, with an attribute for each
        // tagged field; the conversion in Store sees to that.
        if (auto err = StoreConverted(v.GetAttr(name), f.type(), ptr ? f.Ptr(ptr) : nullptr)) {
          return At(base::Sprintf("attribute %q: ", name), err);
        }
      }
      return {};
    default:
      return base::Errorf("a native %s cannot hold a value", t.Name());
  }
}

}  // namespace

base::Error Store(const Value& v, base::Ref target) {
  auto [type, err] = ImpliedType(*target.type);
  if (err) return err;
  if (v.IsNil()) return base::Error::New("no value to store");
  // Looks at the outermost value only; unknown parts inside are found by StoreConverted.
  if (!v.IsKnown() && !IsValueType(*target.type)) return base::Error::New("value must be known");
  auto [conv, cerr] = Convert(v, type);
  if (cerr) return cerr;
  // The checking walk. Storing {1, 300} into a list of 8-bit integers fails here at element 1,
  // before the 1 has been written anywhere.
  if (auto err = StoreConverted(conv, *target.type, nullptr)) return err;
  return StoreConverted(conv, *target.type, target.ptr);
}

base::Result<Value> FromNative(base::ConstRef v) {
  using R = base::Result<Value>;
  const base::TypeInfo& t = *v.type;
  // Refuses unsupported types before anything is read, and supplies the type for empty lists,
  // empty maps and absent optionals, which have no value to take one from.
  auto [type, terr] = ImpliedType(t);
  if (terr) return R{{}, terr};
  switch (t.kind()) {
    case base::Kind::kBool:
      return R{BoolVal(t.GetBool(v.ptr)), {}};
    case base::Kind::kInt:
      return R{NumberIntVal(t.GetInt(v.ptr)), {}};
    case base::Kind::kUint:
      return R{NumberUintVal(t.GetUint(v.ptr)), {}};
    case base::Kind::kFloat: {
      double d = t.GetFloat(v.ptr);
      if (!std::isfinite(d)) return R{{}, base::Error::New("a number must be finite")};
      return R{NumberFloatVal(d), {}};
    }
    case base::Kind::kString:
      return R{StringVal(t.GetString(v.ptr)), {}};
    case base::Kind::kList: {
      size_t n = t.Len(v.ptr);
      if (n == 0) return R{ListValEmpty(type.ElementType()), {}};
      std::vector<Value> elems;
      for (size_t i = 0; i < n; ++i) {
        auto [e, err] = FromNative(base::ConstRef{&t.Elem(), t.At(v.ptr, i)});
        if (err) return R{{}, At(base::Sprintf("element %d: ", i), err)};
        elems.push_back(std::move(e));
      }
      // With Value elements the types may differ, which a list cannot hold: {1, "x"} becomes a
      // tuple, while {1, 2} stays a list.
      if (type.ElementType().IsDynamic()) {
        for (size_t i = 1; i < n; ++i) {
          if (!elems[i].Type().Equals(elems[0].Type())) return R{TupleVal(std::move(elems)), {}};
        }
      }
      return R{ListVal(std::move(elems)), {}};
    }
    case base::Kind::kMap: {
      auto keys = t.Keys(v.ptr);
      if (keys.empty()) return R{MapValEmpty(type.ElementType()), {}};
      std::vector<std::pair<std::string, Value>> elems;
      for (const auto& k : keys) {
        auto [e, err] = FromNative(base::ConstRef{&t.Elem(), t.Find(v.ptr, k)});
        if (err) return R{{}, At(base::Sprintf("element %q: ", k), err)};
        elems.emplace_back(k, std::move(e));
      }
      // As for lists: {a: 1, b: "x"} becomes an object, since a map has one element type.
      if (type.ElementType().IsDynamic()) {
        for (size_t i = 1; i < elems.size(); ++i) {
          if (!elems[i].second.Type().Equals(elems[0].second.Type())) return R{ObjectVal(std::move(elems)), {}};
        }
      }
      return R{MapVal(std::move(elems)), {}};
    }
    case base::Kind::kOptional: {
      // type is that of the content here, so an absent optional integer gives a null number.
      if (!t.Has(v.ptr)) return R{NullVal(type), {}};
      return FromNative(base::ConstRef{&t.Elem(), t.Get(v.ptr)});
    }
    case base::Kind::kRecord: {
      std::vector<std::pair<std::string, Value>> attrs;
      for (const auto& f : t.Record().fields()) {
        std::string name(f.TagName("dynval"));
        if (name.empty()) continue;
        auto [e, err] = FromNative(v.Field(f));
        if (err) return R{{}, At(base::Sprintf("field %s: ", f.name()), err)};
        // An absent optional still gets its attribute, as a null, so the object has one for every
        // tagged field.
        attrs.emplace_back(name, std::move(e));
      }
      return R{ObjectVal(std::move(attrs)), {}};
    }
    default:
      if (IsValueType(t)) {
        const Value& val = v.As<Value>();
        // A Value that holds nothing reads as null here, although Store refuses one as its source.
        if (val.IsNil()) return R{NullVal(DynamicPseudoType), {}};
        return R{val, {}};
      }
      return R{{}, base::Errorf("a native %s has no value type", t.Name())};
  }
}

}  // namespace dynval
