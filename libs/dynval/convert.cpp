#include "libs/dynval/convert.h"

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

#include "libs/base/core/format.h"

namespace dynval {
namespace {

using Result = base::Result<Value>;
using KnownFn = std::function<Result(const Value&)>;

Conversion Identity() {
  return [](const Value& v) { return Result{v, {}}; };
}

// Handles marks, nulls and unknowns, and hands the known plain value to `f`.
// Values never carry optional-attribute markers, so neither do the nulls and
// unknowns made here.
// The state sits behind a shared pointer: conversions of nested types hold
// those of their parts, and copying one must not copy the whole tree.
Conversion Wrap(const Type& target, KnownFn f) {
  struct State {
    Type out;
    KnownFn f;
  };
  auto st = std::make_shared<const State>(State{target.WithoutOptionalAttributesDeep(), std::move(f)});
  return [st](const Value& v) -> Result {
    const Type& out = st->out;
    auto [p, marks] = v.Unmark();
    if (p.IsNull()) return NullVal(out).WithMarks(marks);
    if (!p.IsKnown()) {
      Value u = UnknownVal(out);
      if (!out.IsDynamic() && p.Range().DefinitelyNotNull()) u = u.Refine().NotNull().NewValue();
      return u.WithMarks(marks);
    }
    auto [r, err] = st->f(p);
    if (err) return err;
    return r.WithMarks(marks);
  };
}

// Conversions and unifications found during one public call, by the identity
// of the type nodes. Building a conversion, or checking a unification, asks
// again about the same parts at every level of a nested type; remembering
// the answers keeps the work linear in the size of the types.
struct Memo {
  std::map<std::tuple<const void*, const void*, bool>, Conversion> conversions;
  std::map<std::vector<const void*>, Type> unifications;
  std::vector<Type> keep;  // the keys' types stay alive, so no address is reused
};
thread_local Memo* memo = nullptr;

// The outermost scope of a call owns the memo; nested ones share it.
class MemoScope {
 public:
  MemoScope() {
    if (memo == nullptr) {
      own_ = std::make_unique<Memo>();
      memo = own_.get();
    }
  }
  ~MemoScope() {
    if (own_) memo = nullptr;
  }
  MemoScope(const MemoScope&) = delete;
  MemoScope& operator=(const MemoScope&) = delete;

 private:
  std::unique_ptr<Memo> own_;
};

std::string Required(const Type& t) {
  std::string name = t.FriendlyName();
  bool vowel = !name.empty() && std::string_view("aeiou").find(name[0]) != std::string_view::npos;
  return base::Sprintf("%s %s is required", vowel ? "an" : "a", name);
}

base::Error Prefixed(const std::string& prefix, const base::Error& err) {
  return base::Error::Wrap(prefix + err.Message(), err);
}

std::string ElementPrefix(size_t i) { return base::Sprintf("element %d: ", i); }
std::string AttrPrefix(const std::string& name) { return base::Sprintf("attribute %q: ", name); }

Conversion Get(const Type& in, const Type& out, bool unsafe);

// Converts each element with `convs[i]` (an empty one keeps the element).
base::Result<std::vector<Value>> ConvertElements(const std::vector<Value>& elems,
                                                 const std::vector<Conversion>& convs) {
  std::vector<Value> out;
  out.reserve(elems.size());
  for (size_t i = 0; i < elems.size(); ++i) {
    if (!convs[i]) {
      out.push_back(elems[i]);
      continue;
    }
    auto [v, err] = convs[i](elems[i]);
    if (err) return Prefixed(ElementPrefix(i), err);
    out.push_back(std::move(v));
  }
  return out;
}

// Sequence (list, set or tuple) to list or set of `elem`.
Conversion ToSequence(const Type& in, const Type& out, bool unsafe) {
  const bool to_set = out.IsSetType();
  const Type& elem = out.ElementType();
  std::vector<Type> in_types;
  if (in.IsTupleType()) in_types = in.TupleElementTypes();
  Type empty_elem = elem.WithoutOptionalAttributesDeep();
  std::vector<Conversion> convs;
  Conversion each;
  if (in.IsTupleType()) {
    if (elem.IsDynamic()) {
      if (in_types.empty()) {
        empty_elem = DynamicPseudoType;
      } else {
        Unification u = UnifyUnsafe(in_types);
        if (u.type.IsNil()) return {};
        empty_elem = u.type;
        convs = u.conversions;
      }
    } else {
      for (const auto& t : in_types) {
        Conversion c = Get(t, elem, unsafe);
        if (!c) return {};
        convs.push_back(t.Equals(elem) ? Conversion() : c);
      }
    }
  } else {
    Type from = in.ElementType();
    if (!from.Equals(elem)) {
      each = Get(from, elem, unsafe);
      if (!each) return {};
    }
    if (elem.HasDynamicTypes()) empty_elem = from;
  }
  return Wrap(out, [=](const Value& v) -> Result {
    const auto& elems = v.AsValueSlice();
    if (elems.empty()) return to_set ? SetValEmpty(empty_elem) : ListValEmpty(empty_elem);
    std::vector<Conversion> cs = convs;
    if (cs.empty()) cs.assign(elems.size(), each);
    auto [conv, err] = ConvertElements(elems, cs);
    if (err) return err;
    for (size_t i = 1; i < conv.size(); ++i) {
      if (!conv[i].Type().Equals(conv[0].Type())) {
        return base::Errorf("element %d: all elements must have the same type", i);
      }
    }
    return to_set ? SetVal(std::move(conv)) : ListVal(std::move(conv));
  });
}

// Map or object to map of `elem`.
Conversion ToMap(const Type& in, const Type& out, bool unsafe) {
  Type elem = out.ElementType();
  if (in.IsMapType()) {
    Type from = in.ElementType();
    Conversion each = Get(from, elem, unsafe);
    if (!each) return {};
    Type empty_elem = elem.HasDynamicTypes() ? from : elem.WithoutOptionalAttributesDeep();
    return Wrap(out, [=](const Value& v) -> Result {
      const auto& m = v.AsValueMap();
      if (m.empty()) return MapValEmpty(empty_elem);
      std::vector<std::pair<std::string, Value>> res;
      res.reserve(m.size());
      for (const auto& [k, e] : m) {
        auto [c, err] = each(e);
        if (err) return Prefixed(base::Sprintf("element %q: ", k), err);
        res.emplace_back(k, std::move(c));
      }
      return MapVal(std::move(res));
    });
  }
  // Object to map.
  const auto& attrs = in.AttributeTypes();
  std::vector<Conversion> convs;
  Type empty_elem = elem.WithoutOptionalAttributesDeep();
  if (elem.IsDynamic()) {
    std::vector<Type> types;
    for (const auto& [_, t] : attrs) types.push_back(t);
    if (types.empty()) {
      empty_elem = DynamicPseudoType;
    } else {
      Unification u = UnifyUnsafe(types);
      if (u.type.IsNil()) return {};
      convs = u.conversions;
    }
  } else {
    for (const auto& [_, t] : attrs) {
      Conversion c = Get(t, elem, unsafe);
      if (!c) return {};
      convs.push_back(c);
    }
  }
  return Wrap(out, [=](const Value& v) -> Result {
    const auto& m = v.AsValueMap();
    if (m.empty()) return MapValEmpty(empty_elem);
    std::vector<std::pair<std::string, Value>> res;
    res.reserve(m.size());
    for (size_t i = 0; i < m.size(); ++i) {
      Value c = m[i].second;
      if (convs[i]) {
        auto [r, err] = convs[i](c);
        if (err) return Prefixed(AttrPrefix(m[i].first), err);
        c = std::move(r);
      }
      res.emplace_back(m[i].first, std::move(c));
    }
    return MapVal(std::move(res));
  });
}

Conversion ToObject(const Type& in, const Type& out, bool unsafe) {
  if (!in.IsObjectType()) return {};
  struct Attr {
    std::string name;
    Conversion conv;  // empty: absent optional attribute, becomes null
    Type type;
  };
  std::vector<Attr> plan;
  for (const auto& [name, t] : out.AttributeTypes()) {
    if (in.HasAttribute(name)) {
      Conversion c = Get(in.AttributeType(name), t, unsafe);
      if (!c) return {};
      plan.push_back({name, c, t});
    } else if (out.AttributeOptional(name)) {
      plan.push_back({name, {}, t});
    } else {
      return {};
    }
  }
  return Wrap(out.WithoutOptionalAttributesDeep(), [=](const Value& v) -> Result {
    std::vector<std::pair<std::string, Value>> res;
    res.reserve(plan.size());
    for (const auto& a : plan) {
      if (!a.conv) {
        res.emplace_back(a.name, NullVal(a.type.WithoutOptionalAttributesDeep()));
        continue;
      }
      auto [c, err] = a.conv(v.GetAttr(a.name));
      if (err) return Prefixed(AttrPrefix(a.name), err);
      res.emplace_back(a.name, std::move(c));
    }
    return ObjectVal(std::move(res));
  });
}

Conversion ToTuple(const Type& in, const Type& out, bool unsafe) {
  if (!in.IsTupleType()) return {};
  const auto& from = in.TupleElementTypes();
  const auto& to = out.TupleElementTypes();
  if (from.size() != to.size()) return {};
  std::vector<Conversion> convs;
  for (size_t i = 0; i < from.size(); ++i) {
    Conversion c = Get(from[i], to[i], unsafe);
    if (!c) return {};
    convs.push_back(c);
  }
  return Wrap(out, [=](const Value& v) -> Result {
    auto [elems, err] = ConvertElements(v.AsValueSlice(), convs);
    if (err) return err;
    return TupleVal(std::move(elems));
  });
}

// List to tuple: unsafe, since only a list of the tuple's length fits.
Conversion ListToTuple(const Type& in, const Type& out, bool unsafe) {
  if (!unsafe) return {};
  const Type& from = in.ElementType();
  const auto& to = out.TupleElementTypes();
  std::vector<Conversion> convs;
  for (const auto& t : to) {
    Conversion c = Get(from, t, unsafe);
    if (!c) return {};
    convs.push_back(from.Equals(t) ? Conversion() : c);
  }
  return Wrap(out, [=](const Value& v) -> Result {
    const auto& elems = v.AsValueSlice();
    if (elems.size() != convs.size()) return base::Errorf("a tuple of %d elements is required", convs.size());
    auto [conv, err] = ConvertElements(elems, convs);
    if (err) return err;
    return TupleVal(std::move(conv));
  });
}

// Map to object: unsafe, since the map must hold every required attribute.
// Keys that are not attributes are dropped, as from an object.
Conversion MapToObject(const Type& in, const Type& out, bool unsafe) {
  if (!unsafe) return {};
  const Type& from = in.ElementType();
  struct Attr {
    std::string name;
    Conversion conv;  // empty: the element is already of the attribute's type
    Type type;
    bool optional;
  };
  std::vector<Attr> plan;
  for (const auto& [name, t] : out.AttributeTypes()) {
    Conversion c = Get(from, t, unsafe);
    if (!c) return {};
    plan.push_back({name, from.Equals(t) ? Conversion() : c, t, out.AttributeOptional(name)});
  }
  return Wrap(out.WithoutOptionalAttributesDeep(), [=](const Value& v) -> Result {
    std::vector<std::pair<std::string, Value>> res;
    res.reserve(plan.size());
    for (const auto& a : plan) {
      if (!v.HasKey(a.name)) {
        if (!a.optional) return base::Errorf("attribute %q is required", a.name);
        res.emplace_back(a.name, NullVal(a.type.WithoutOptionalAttributesDeep()));
        continue;
      }
      Value e = v.Index(StringVal(a.name));
      if (a.conv) {
        auto [c, err] = a.conv(e);
        if (err) return Prefixed(AttrPrefix(a.name), err);
        e = std::move(c);
      }
      res.emplace_back(a.name, std::move(e));
    }
    return ObjectVal(std::move(res));
  });
}

Conversion Build(const Type& in, const Type& out, bool unsafe) {
  if (in.IsNil() || out.IsNil()) return {};
  if (out.IsDynamic() || in.Equals(out)) return Identity();
  if (in.IsDynamic()) {
    // Only nulls and unknowns have the dynamic type itself; any other value
    // converts by its own type.
    return [out, bare = out.WithoutOptionalAttributesDeep(), unsafe](const Value& v) -> Result {
      auto [p, marks] = v.Unmark();
      if (p.IsNull()) return NullVal(bare).WithMarks(marks);
      if (!p.IsKnown() && p.Type().IsDynamic()) return UnknownVal(bare).WithMarks(marks);
      Conversion c = Get(p.Type(), out, unsafe);
      if (!c) return base::Error::New(Required(out));
      auto [r, err] = c(p);
      if (err) return err;
      return r.WithMarks(marks);
    };
  }
  switch (out.Kind()) {
    case TypeKind::String:
      if (in.Equals(Number)) return Wrap(out, [](const Value& v) { return Result{StringVal(v.AsBigFloat().Text()), {}}; });
      if (in.Equals(Bool)) {
        return Wrap(out, [](const Value& v) { return Result{StringVal(v.True() ? "true" : "false"), {}}; });
      }
      return {};
    case TypeKind::Number:
      if (!unsafe || !in.Equals(String)) return {};
      return Wrap(out, [](const Value& v) -> Result {
        auto [n, err] = ParseNumberVal(v.AsString());
        if (err) return base::Error::Wrap("a number is required", err);
        return n;
      });
    case TypeKind::Bool:
      if (!unsafe || !in.Equals(String)) return {};
      return Wrap(out, [](const Value& v) -> Result {
        if (v.AsString() == "true") return True;
        if (v.AsString() == "false") return False;
        return base::Error::New("a bool is required");
      });
    case TypeKind::List:
    case TypeKind::Set:
      if (!in.IsListType() && !in.IsSetType() && !in.IsTupleType()) return {};
      return ToSequence(in, out, unsafe);
    case TypeKind::Map:
      if (!in.IsMapType() && !in.IsObjectType()) return {};
      return ToMap(in, out, unsafe);
    case TypeKind::Object:
      if (in.IsMapType()) return MapToObject(in, out, unsafe);
      return ToObject(in, out, unsafe);
    case TypeKind::Tuple:
      if (in.IsListType()) return ListToTuple(in, out, unsafe);
      return ToTuple(in, out, unsafe);
    default:
      return {};
  }
}

Conversion Get(const Type& in, const Type& out, bool unsafe) {
  MemoScope scope;
  auto key = std::make_tuple(static_cast<const void*>(in.node()), static_cast<const void*>(out.node()), unsafe);
  if (auto it = memo->conversions.find(key); it != memo->conversions.end()) return it->second;
  Conversion c = Build(in, out, unsafe);
  memo->keep.push_back(in);
  memo->keep.push_back(out);
  memo->conversions.emplace(key, c);
  return c;
}

// Why there is no conversion from `in` to `out`, as precisely as the types tell.
std::string Explain(const Type& in, const Type& out) {
  if (in.IsObjectType() && out.IsObjectType()) {
    for (const auto& [name, t] : out.AttributeTypes()) {
      if (!in.HasAttribute(name)) {
        if (!out.AttributeOptional(name)) return base::Sprintf("attribute %q is required", name);
        continue;
      }
      if (!Get(in.AttributeType(name), t, true)) return AttrPrefix(name) + Explain(in.AttributeType(name), t);
    }
  }
  if (in.IsTupleType() && out.IsTupleType() && in.TupleElementTypes().size() != out.TupleElementTypes().size()) {
    return base::Sprintf("a tuple of %d elements is required", out.TupleElementTypes().size());
  }
  if (in.IsTupleType() && (out.IsTupleType() || ((out.IsListType() || out.IsSetType()) && !out.ElementType().IsDynamic()))) {
    const auto& from = in.TupleElementTypes();
    for (size_t i = 0; i < from.size(); ++i) {
      const Type& to = out.IsTupleType() ? out.TupleElementTypes()[i] : out.ElementType();
      if (!Get(from[i], to, true)) return ElementPrefix(i) + Explain(from[i], to);
    }
  }
  if (in.IsTupleType() && (out.IsListType() || out.IsSetType())) return "all elements must have the same type";
  if (in.IsObjectType() && out.IsMapType() && !out.ElementType().IsDynamic()) {
    for (const auto& [name, t] : in.AttributeTypes()) {
      if (!Get(t, out.ElementType(), true)) return AttrPrefix(name) + Explain(t, out.ElementType());
    }
  }
  if (in.IsObjectType() && out.IsMapType()) return "all attributes must have the same type";
  // Every element of a list, and of a map, has the element type: the first
  // place that cannot take it is the one to name.
  if (in.IsListType() && out.IsTupleType()) {
    const auto& to = out.TupleElementTypes();
    for (size_t i = 0; i < to.size(); ++i) {
      if (!Get(in.ElementType(), to[i], true)) return ElementPrefix(i) + Explain(in.ElementType(), to[i]);
    }
  }
  if (in.IsMapType() && out.IsObjectType()) {
    for (const auto& [name, t] : out.AttributeTypes()) {
      if (!Get(in.ElementType(), t, true)) return AttrPrefix(name) + Explain(in.ElementType(), t);
    }
  }
  return Required(out);
}

}  // namespace

Conversion GetConversion(const Type& in, const Type& out) { return Get(in, out, false); }
Conversion GetConversionUnsafe(const Type& in, const Type& out) { return Get(in, out, true); }

base::Result<Value> Convert(const Value& v, const Type& want) {
  if (v.IsNil()) return base::Error::New("no value to convert");
  MemoScope scope;
  Conversion c = Get(v.Type(), want, true);
  if (!c) return base::Error::New(Explain(v.Type(), want));
  return c(v);
}

namespace {

Type Unify(const std::vector<Type>& types);

// A list, a set or (any other kind) a map of the common type of `elems`; nil
// when they have none, or when it is the dynamic pseudo-type and that is not
// wanted (structural types of different shapes must share a real type).
// An input that already has the shape `same` describes, so that the common
// type shares its node: comparing it with the inputs later is then a pointer
// test instead of a walk over the whole type, at every level.
template <typename Same>
Type Existing(const std::vector<Type>& types, Same same) {
  for (const auto& t : types) {
    if (same(t)) return t;
  }
  return {};
}

Type CollectionOfCommon(TypeKind kind, const std::vector<Type>& elems, bool dynamic_ok,
                        const std::vector<Type>& inputs) {
  Type e = Unify(elems);
  if (e.IsNil() || (!dynamic_ok && e.IsDynamic())) return {};
  if (Type t = Existing(inputs, [&](const Type& t) {
        return t.Kind() == (kind == TypeKind::List || kind == TypeKind::Set ? kind : TypeKind::Map) &&
               t.ElementType().node() == e.node();
      });
      !t.IsNil()) {
    return t;
  }
  switch (kind) {
    case TypeKind::List:
      return List(e);
    case TypeKind::Set:
      return Set(e);
    default:
      return Map(e);
  }
}

// Element types of lists, sets or maps (all of one kind).
Type UnifyCollections(const std::vector<Type>& types, TypeKind kind) {
  std::vector<Type> elems;
  for (const auto& t : types) elems.push_back(t.ElementType());
  return CollectionOfCommon(kind, elems, true, types);
}

Type UnifyObjects(const std::vector<Type>& types) {
  const auto& first = types[0].AttributeTypes();
  bool same_names = true;
  for (const auto& t : types) {
    const auto& a = t.AttributeTypes();
    if (a.size() != first.size()) same_names = false;
    for (size_t i = 0; same_names && i < a.size(); ++i) same_names = a[i].first == first[i].first;
  }
  if (same_names) {
    std::vector<std::pair<std::string, Type>> attrs;
    for (size_t i = 0; i < first.size(); ++i) {
      std::vector<Type> ts;
      for (const auto& t : types) ts.push_back(t.AttributeTypes()[i].second);
      Type u = Unify(ts);
      if (u.IsNil()) return {};
      attrs.emplace_back(first[i].first, u);
    }
    if (Type t = Existing(types, [&](const Type& t) {
          if (!t.OptionalAttributes().empty()) return false;
          for (size_t i = 0; i < attrs.size(); ++i) {
            if (t.AttributeTypes()[i].second.node() != attrs[i].second.node()) return false;
          }
          return true;
        });
        !t.IsNil()) {
      return t;
    }
    return Object(std::move(attrs));
  }
  // Different attribute names: a map, when all attributes share a type.
  std::vector<Type> all;
  for (const auto& t : types) {
    for (const auto& [_, at] : t.AttributeTypes()) all.push_back(at);
  }
  return CollectionOfCommon(TypeKind::Map, all, false, types);
}

Type UnifyTuples(const std::vector<Type>& types) {
  size_t n = types[0].TupleElementTypes().size();
  bool same_len = true;
  for (const auto& t : types) same_len = same_len && t.TupleElementTypes().size() == n;
  if (same_len) {
    std::vector<Type> elems;
    for (size_t i = 0; i < n; ++i) {
      std::vector<Type> ts;
      for (const auto& t : types) ts.push_back(t.TupleElementTypes()[i]);
      Type u = Unify(ts);
      if (u.IsNil()) return {};
      elems.push_back(u);
    }
    if (Type t = Existing(types, [&](const Type& t) {
          for (size_t i = 0; i < elems.size(); ++i) {
            if (t.TupleElementTypes()[i].node() != elems[i].node()) return false;
          }
          return true;
        });
        !t.IsNil()) {
      return t;
    }
    return Tuple(std::move(elems));
  }
  // Different lengths: a list, when all elements share a type.
  std::vector<Type> all;
  for (const auto& t : types) all.insert(all.end(), t.TupleElementTypes().begin(), t.TupleElementTypes().end());
  return CollectionOfCommon(TypeKind::List, all, false, types);
}

// Lists mixed with tuples meet in a list, sets mixed with tuples in a set and
// maps mixed with objects in a map, of the common type of all their elements.
Type UnifyMixed(const std::vector<Type>& types) {
  bool seq = false, tuple = false, kv = false, object = false;
  TypeKind coll = TypeKind::Nil;
  for (const auto& t : types) {
    switch (t.Kind()) {
      case TypeKind::List:
      case TypeKind::Set:
        if (coll != TypeKind::Nil && coll != t.Kind()) return {};
        coll = t.Kind();
        seq = true;
        break;
      case TypeKind::Map:
        coll = TypeKind::Map;
        kv = true;
        break;
      case TypeKind::Tuple:
        tuple = true;
        break;
      case TypeKind::Object:
        object = true;
        break;
      default:
        return {};
    }
  }
  if (seq == kv || (seq && object) || (kv && tuple)) return {};
  std::vector<Type> elems;
  for (const auto& t : types) {
    if (t.IsCollectionType()) {
      elems.push_back(t.ElementType());
    } else if (t.IsTupleType()) {
      elems.insert(elems.end(), t.TupleElementTypes().begin(), t.TupleElementTypes().end());
    } else {
      for (const auto& [_, at] : t.AttributeTypes()) elems.push_back(at);
    }
  }
  return CollectionOfCommon(coll, elems, true, types);
}

Type UnifyUncached(const std::vector<Type>& types);

Type Unify(const std::vector<Type>& types) {
  MemoScope scope;
  std::vector<const void*> key;
  key.reserve(types.size());
  for (const auto& t : types) key.push_back(t.node());
  if (auto it = memo->unifications.find(key); it != memo->unifications.end()) return it->second;
  Type u = UnifyUncached(types);
  memo->keep.insert(memo->keep.end(), types.begin(), types.end());
  memo->unifications.emplace(std::move(key), u);
  return u;
}

Type UnifyUncached(const std::vector<Type>& types) {
  if (types.empty()) return {};
  bool all_equal = true;
  for (const auto& t : types) {
    if (t.IsNil()) return {};
    if (t.IsDynamic()) return DynamicPseudoType;
    all_equal = all_equal && t.Equals(types[0]);
  }
  if (all_equal) return types[0];
  TypeKind k = types[0].Kind();
  bool same_kind = std::all_of(types.begin(), types.end(), [k](const Type& t) { return t.Kind() == k; });
  bool primitives = std::all_of(types.begin(), types.end(), [](const Type& t) { return t.IsPrimitiveType(); });
  Type candidate;
  if (primitives) {
    // Strings take numbers and bools safely; a bool and a number meet only there.
    candidate = String;
  } else if (same_kind && (k == TypeKind::List || k == TypeKind::Set || k == TypeKind::Map)) {
    candidate = UnifyCollections(types, k);
  } else if (same_kind && k == TypeKind::Object) {
    candidate = UnifyObjects(types);
  } else if (same_kind && k == TypeKind::Tuple) {
    candidate = UnifyTuples(types);
  } else if (!same_kind) {
    candidate = UnifyMixed(types);
  }
  if (candidate.IsNil()) return {};
  for (const auto& t : types) {
    if (!GetConversionUnsafe(t, candidate)) return {};
  }
  return candidate;
}

}  // namespace

Unification UnifyUnsafe(const std::vector<Type>& types) {
  MemoScope scope;
  Unification u;
  u.type = Unify(types);
  if (u.type.IsNil()) return u;
  for (const auto& t : types) {
    u.conversions.push_back(t.Equals(u.type) || u.type.IsDynamic() ? Conversion() : GetConversionUnsafe(t, u.type));
  }
  return u;
}

}  // namespace dynval
