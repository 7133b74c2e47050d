/*
 * Turns dynamic values and types into JSON and back. Writing converts a value to the wanted type
 * and then walks value and type together; reading parses the text, limits its nesting and walks
 * the document along the type. Where the type is dynamic, the JSON carries the value's own type
 * beside it, so the value code also calls the type code. The implied readers need no type from the
 * caller: one pass derives it from the document and a second builds the value. Errors inside
 * nested values gain the path to the place on their way out.
 */
#include "libs/dynval/jsonform.h"

#include <algorithm>

#include "libs/base/core/format.h"
#include "libs/dynval/convert.h"
#include "libs/dynval/text_internal.h"

namespace dynval {

namespace json = base::json;

namespace {

// Declared ahead because DecodeDynamic needs it; the definition stands in the second unnamed
// namespace below.
base::Result<Type> TypeFromDoc(const json::Value& j);

using internal::At;

// Expects v to be converted to t already, since it reads the value by the kind of t without
// checking that they agree. The type is passed separately because a value only knows its own type:
// where t says dynamic, the wrapped form is needed.
base::Result<json::Value> Encode(const Value& v, const Type& t) {
  using R = base::Result<json::Value>;
  // The recursion repeats this and the next check at every level, so a marked or unknown element
  // deep inside a list also makes the whole write fail.
  if (v.IsMarked()) return R{{}, base::Error::New("a marked value cannot be written as JSON")};
  if (!v.IsKnown()) return R{{}, base::Error::New("value must be known")};
  // A null is null under every type, the dynamic one included, as reading takes it back.
  if (v.IsNull()) return R{json::Value::Null(), {}};
  // The value is written under its own type and that type is put next to it. The number 5 under
  // the dynamic type becomes {"value": 5, "type": "number"}, the form DecodeDynamic takes apart.
  if (t.IsDynamic()) {
    auto [val, err] = Encode(v, v.Type());
    if (err) return R{{}, err};
    auto [ty, terr] = TypeToJSONDoc(v.Type());
    if (terr) return R{{}, terr};
    std::vector<json::Value::Member> members;
    members.reserve(2);
    members.push_back({"value", std::move(val)});
    members.push_back({"type", std::move(ty)});
    return R{json::Value::Object(std::move(members)), {}};
  }
  switch (t.Kind()) {
    case TypeKind::String:
      return R{json::Value::String(v.AsString()), {}};
    case TypeKind::Number:
      return R{json::Value::Number(v.AsBigFloat().Text()), {}};
    case TypeKind::Bool:
      return R{json::Value::Bool(v.True()), {}};
    case TypeKind::List:
    case TypeKind::Set:
    case TypeKind::Tuple: {
      std::vector<json::Value> items;
      const auto& elems = v.AsValueSlice();
      for (size_t i = 0; i < elems.size(); ++i) {
        // A tuple has a type for each position, while a list or set has one for all its elements.
        // A dynamic element type makes each element carry its own wrapper.
        const Type& et = t.IsTupleType() ? t.TupleElementTypes()[i] : t.ElementType();
        auto [e, err] = Encode(elems[i], et);
        if (err) return R{{}, At(base::Sprintf("element %d: ", i), err)};
        items.push_back(std::move(e));
      }
      return R{json::Value::Array(std::move(items)), {}};
    }
    case TypeKind::Map:
    case TypeKind::Object: {
      std::vector<json::Value::Member> members;
      for (const auto& [k, e] : v.AsValueMap()) {
        // A map has one element type for all keys, an object one type per attribute name. The
        // error below uses the matching word, element or attribute.
        const Type& et = t.IsMapType() ? t.ElementType() : t.AttributeType(k);
        auto [j, err] = Encode(e, et);
        if (err) return R{{}, At(base::Sprintf("%s %q: ", t.IsMapType() ? "element" : "attribute", k), err)};
        members.push_back({k, std::move(j)});
      }
      return R{json::Value::Object(std::move(members)), {}};
    }
    default:
      return R{{}, base::Errorf("a value of type %s cannot be written as JSON", t.FriendlyName())};
  }
}

// An object's members under their NFC-normalised keys, as values keep them:
// a later member replaces an earlier one whose key normalises alike, as the
// JSON reader does for equal keys.
std::vector<std::pair<std::string, const json::Value*>> NormalisedMembers(const json::Value& j) {
  // The result points into j, so j has to outlive it.
  std::vector<std::pair<std::string, const json::Value*>> out;
  for (const auto& m : j.Members()) {
    std::string key = internal::NFC(m.key);
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == key; });
    if (it != out.end()) {
      // The entry keeps the place of the first member and takes the value of the last.
      it->second = &m.value;
    } else {
      out.emplace_back(std::move(key), &m.value);
    }
  }
  return out;
}

const json::Value* FindMember(const std::vector<std::pair<std::string, const json::Value*>>& members,
                              std::string_view key) {
  for (const auto& [k, v] : members) {
    if (k == key) return v;
  }
  // A null pointer tells DecodeObject that the attribute was left out, which differs from a member
  // that is present with a JSON null.
  return nullptr;
}

std::string Describe(const json::Value& j) { return std::string(json::TypeName(j.type())); }

// Declared ahead because the decoders for sequences, maps, objects and dynamic values call it for
// their parts, and it calls them in turn.
base::Result<Value> Decode(const json::Value& j, const Type& t);

base::Result<Value> Mismatch(const json::Value& j, const Type& t) {
  return base::Errorf("a %s is required, not %s", t.FriendlyName(), Describe(j));
}

// A value of the dynamic type carries its type beside it.
base::Result<Value> DecodeDynamic(const json::Value& j) {
  using R = base::Result<Value>;
  // A null is written without its type, so it comes back as the null of the dynamic type, whatever
  // type it had before.
  if (j.IsNull()) return R{NullVal(DynamicPseudoType), {}};
  const json::Value* val = j.Find("value");
  const json::Value* ty = j.Find("type");
  // Both members must be there and nothing else: {"value": 1} is refused, and so is a form with a
  // third member.
  if (!j.IsObject() || !val || !ty || j.size() != 2) {
    return R{{}, base::Error::New("a value of the dynamic type needs the object form {\"value\": ..., \"type\": ...}")};
  }
  // The type comes first, since it decides how the value beside it is read. With {"value": "5",
  // "type": "number"} the string is decoded as the number 5.
  auto [inner, terr] = TypeFromDoc(*ty);
  if (terr) return R{{}, At("type: ", terr)};
  return Decode(*val, inner);
}

base::Result<Value> DecodeNumber(const json::Value& j, const Type& t) {
  using R = base::Result<Value>;
  // A string is accepted too, so "5" and 5 give the same number; ParseNumberVal then decides
  // whether the text is well formed.
  if (!j.IsNumber() && !j.IsString()) return Mismatch(j, t);
  auto [n, err] = ParseNumberVal(j.Text());
  // A well-formed number too large or too small for the value library
  // says so; anything else is not a number at all.
  if (err && base::Is(err, ErrNumberRange)) return R{{}, err};
  if (err) return R{{}, base::Error::Wrap("a number is required", err)};
  return R{n, {}};
}

// A list, a set or a tuple, from an array.
base::Result<Value> DecodeSequence(const json::Value& j, const Type& t) {
  using R = base::Result<Value>;
  if (!j.IsArray()) return Mismatch(j, t);
  const auto& items = j.Items();
  // The lengths must agree before the loop, which looks up the tuple's element types by the
  // position of the item.
  if (t.IsTupleType() && items.size() != t.TupleElementTypes().size()) {
    return R{{},
             base::Errorf("a tuple of %d elements is required, not %d", t.TupleElementTypes().size(), items.size())};
  }
  std::vector<Value> elems;
  for (size_t i = 0; i < items.size(); ++i) {
    const Type& et = t.IsTupleType() ? t.TupleElementTypes()[i] : t.ElementType();
    auto [e, err] = Decode(items[i], et);
    if (err) return R{{}, At(base::Sprintf("element %d: ", i), err)};
    elems.push_back(std::move(e));
  }
  // Tuples leave before the two checks below: an empty one needs no element type, and its elements
  // may differ in type.
  if (t.IsTupleType()) return R{TupleVal(std::move(elems)), {}};
  // With no element to take a type from, an empty list or set must get it from t: [] read as a
  // list of string gives ListValEmpty(String).
  if (elems.empty()) return R{t.IsListType() ? ListValEmpty(t.ElementType()) : SetValEmpty(t.ElementType()), {}};
  // Elements of the dynamic type each carry their own: they must agree.
  for (size_t i = 1; i < elems.size(); ++i) {
    if (!elems[i].Type().Equals(elems[0].Type())) {
      return R{{}, base::Errorf("element %d: all elements must have the same type", i)};
    }
  }
  return R{t.IsListType() ? ListVal(std::move(elems)) : SetVal(std::move(elems)), {}};
}

base::Result<Value> DecodeMap(const json::Value& j, const Type& t) {
  using R = base::Result<Value>;
  if (!j.IsObject()) return Mismatch(j, t);
  std::vector<std::pair<std::string, Value>> elems;
  for (const auto& m : j.Members()) {
    auto [e, err] = Decode(m.value, t.ElementType());
    if (err) return R{{}, At(base::Sprintf("element %q: ", m.key), err)};
    elems.emplace_back(m.key, std::move(e));
  }
  if (elems.empty()) return R{MapValEmpty(t.ElementType()), {}};
  // Elements of a map must share one type, which can fail when the element type is dynamic. If "a"
  // wraps a number and "b" wraps a string, the error names "b", as each element is compared with
  // the first.
  for (size_t i = 1; i < elems.size(); ++i) {
    if (!elems[i].second.Type().Equals(elems[0].second.Type())) {
      return R{{}, base::Errorf("element %q: all elements must have the same type", elems[i].first)};
    }
  }
  return R{MapVal(std::move(elems)), {}};
}

// An object: no attribute the type lacks, every attribute it requires; an
// optional one left out is null.
base::Result<Value> DecodeObject(const json::Value& j, const Type& t) {
  using R = base::Result<Value>;
  if (!j.IsObject()) return Mismatch(j, t);
  auto members = NormalisedMembers(j);
  // Names the type lacks are refused before any attribute is decoded, so a misspelt optional name
  // is reported and not silently read as null.
  for (const auto& m : members) {
    if (!t.HasAttribute(m.first)) return R{{}, base::Errorf("unsupported attribute %q", m.first)};
  }
  std::vector<std::pair<std::string, Value>> attrs;
  // Goes by the type's attributes and not by the document's members, so the result has every
  // attribute of the type whatever the JSON left out.
  for (const auto& [name, at] : t.AttributeTypes()) {
    const json::Value* m = FindMember(members, name);
    if (!m) {
      if (!t.AttributeOptional(name)) return R{{}, base::Errorf("attribute %q is required", name)};
      // The type of a value carries no optional markers, so they are removed at all levels before
      // the null is made.
      attrs.emplace_back(name, NullVal(at.WithoutOptionalAttributesDeep()));
      continue;
    }
    auto [e, err] = Decode(*m, at);
    if (err) return R{{}, At(base::Sprintf("attribute %q: ", name), err)};
    attrs.emplace_back(name, std::move(e));
  }
  return R{ObjectVal(std::move(attrs)), {}};
}

base::Result<Value> Decode(const json::Value& j, const Type& t) {
  using R = base::Result<Value>;
  // The dynamic type has to be handled before the null check and the switch, as only DecodeDynamic
  // knows the wrapped form.
  if (t.IsDynamic()) return DecodeDynamic(j);
  if (j.IsNull()) return R{NullVal(t), {}};
  switch (t.Kind()) {
    case TypeKind::String:
      // Numbers and bools are accepted for a string: true becomes the string "true", while an
      // array or object is a mismatch.
      if (j.IsString() || j.IsNumber()) return R{StringVal(j.Text()), {}};
      if (j.IsBool()) return R{StringVal(j.AsBool() ? "true" : "false"), {}};
      return Mismatch(j, t);
    case TypeKind::Number:
      return DecodeNumber(j, t);
    case TypeKind::Bool:
      if (j.IsBool()) return R{BoolVal(j.AsBool()), {}};
      // Only the exact texts "true" and "false" count as bools; "True" and "1" are mismatches.
      if (j.IsString() && (j.Text() == "true" || j.Text() == "false")) return R{BoolVal(j.Text() == "true"), {}};
      return Mismatch(j, t);
    case TypeKind::List:
    case TypeKind::Set:
    case TypeKind::Tuple:
      return DecodeSequence(j, t);
    case TypeKind::Map:
      return DecodeMap(j, t);
    case TypeKind::Object:
      return DecodeObject(j, t);
    default:
      return R{{}, base::Errorf("a value of type %s cannot be read from JSON", t.FriendlyName())};
  }
}

// Derives a type from the document alone. Arrays become tuples and not lists, since their items
// may differ: [1, "a", null] gives a tuple of number, string and the dynamic type. Objects become
// object types in the same way, member by member.
base::Result<Type> Implied(const json::Value& j) {
  using R = base::Result<Type>;
  switch (j.type()) {
    case json::Value::Type::kNull:
      return R{DynamicPseudoType, {}};
    case json::Value::Type::kBool:
      return R{Bool, {}};
    case json::Value::Type::kNumber:
      return R{Number, {}};
    case json::Value::Type::kString:
      return R{String, {}};
    case json::Value::Type::kArray: {
      std::vector<Type> elems;
      for (const auto& e : j.Items()) {
        auto [t, err] = Implied(e);
        if (err) return R{{}, err};
        elems.push_back(t);
      }
      return R{Tuple(std::move(elems)), {}};
    }
    case json::Value::Type::kObject: {
      std::vector<std::pair<std::string, Type>> attrs;
      // Uses the same normalised members as DecodeImplied, so the names in the type match the keys
      // looked up there.
      for (const auto& [key, value] : NormalisedMembers(j)) {
        auto [t, err] = Implied(*value);
        if (err) return R{{}, err};
        attrs.emplace_back(key, t);
      }
      return R{Object(std::move(attrs)), {}};
    }
  }
  return R{{}, base::Error::New("unknown JSON value")};
}

// Under an implied type a null is the null of the dynamic type, not the wrapped form.
base::Result<Value> DecodeImplied(const json::Value& j, const Type& t) {
  // Must come first: Implied gives the dynamic type only to nulls, so no other value reaches
  // Decode with that type and is asked for the wrapped form.
  if (j.IsNull()) return NullVal(t);
  if (t.IsTupleType()) {
    std::vector<Value> elems;
    // The type was derived from this same document, so it has one element type for each item and
    // the index stays in range.
    for (size_t i = 0; i < j.Items().size(); ++i) {
      auto [e, err] = DecodeImplied(j.Items()[i], t.TupleElementTypes()[i]);
      if (err) return err;
      elems.push_back(std::move(e));
    }
    return TupleVal(std::move(elems));
  }
  if (t.IsObjectType()) {
    std::vector<std::pair<std::string, Value>> attrs;
    for (const auto& [key, value] : NormalisedMembers(j)) {
      auto [e, err] = DecodeImplied(*value, t.AttributeType(key));
      if (err) return err;
      attrs.emplace_back(key, std::move(e));
    }
    return ObjectVal(std::move(attrs));
  }
  // Tuples, objects and nulls are dealt with above, which leaves strings, numbers and bools.
  return Decode(j, t);
}

// Values from outside nest no deeper than the configuration language's own
// parsers allow, so that reading, converting and walking them stays within
// the stack whatever the input.
constexpr int kMaxNesting = 1000;

// True when `j` nests arrays and objects more than `left` levels deep.
bool TooDeep(const json::Value& j, int left) {
  // Only arrays and objects use up a level. With left at 1, [1] passes, but [[1]] reaches the
  // inner array with left at 0 and is too deep. An empty array counts as a level too. The walk
  // stops at the limit, so its own recursion is bounded as well.
  if (!j.IsArray() && !j.IsObject()) return false;
  if (left == 0) return true;
  if (j.IsArray()) {
    for (const auto& e : j.Items()) {
      if (TooDeep(e, left - 1)) return true;
    }
  } else {
    for (const auto& m : j.Members()) {
      if (TooDeep(m.value, left - 1)) return true;
    }
  }
  return false;
}

base::Error CheckNesting(const json::Value& j) {
  if (TooDeep(j, kMaxNesting)) return base::Errorf("nesting deeper than %d levels", kMaxNesting);
  return {};
}

// Type forms keep a repeated key, so that it is refused as a duplicate
// attribute like keys that are only equal after normalisation.
base::Result<json::Value> Parse(std::string_view text, bool keep_repeated_keys = false) {
  json::ParseOptions opts;
  opts.keep_number_text = true;
  opts.keep_repeated_keys = keep_repeated_keys;
  auto [j, err] = json::Parse(text, opts);
  if (err) return err;
  // Checked once for the whole document, so the recursive readers that run on the result need no
  // limit of their own.
  if (auto nerr = CheckNesting(j)) return nerr;
  // The move is spelled out because j is a structured binding, which a return statement does not
  // move by itself.
  return std::move(j);
}

}  // namespace

// Converting first gives Encode a value that fits t. Encode then gets t and not the converted
// value's type, because the dynamic places in t are where a type has to be written along.
base::Result<json::Value> ValueToJSONDoc(const Value& v, const Type& t) {
  auto [conv, err] = Convert(v, t);
  if (err) return err;
  return Encode(conv, t);
}

base::Result<std::string> ValueToJSON(const Value& v, const Type& t) {
  auto [j, err] = ValueToJSONDoc(v, t);
  if (err) return err;
  return json::Encode(j);
}

base::Result<Value> ValueFromJSONDoc(const json::Value& j, const Type& t) {
  // A document handed in directly has not been through Parse, so the nesting limit is applied
  // here.
  if (auto err = CheckNesting(j)) return err;
  return Decode(j, t);
}

base::Result<Value> ValueFromJSON(std::string_view text, const Type& t) {
  auto [j, err] = Parse(text);
  if (err) return err;
  return Decode(j, t);
}

base::Result<Type> ImpliedTypeFromJSON(std::string_view text) {
  auto [j, err] = Parse(text);
  if (err) return err;
  return Implied(j);
}

// Parses once and walks the document twice, first for the type and then for the value. Both walks
// must see the same document, as DecodeImplied relies on the type having its exact shape.
base::Result<Value> ValueFromJSONImplied(std::string_view text) {
  auto [j, err] = Parse(text);
  if (err) return err;
  auto [t, terr] = Implied(j);
  if (terr) return terr;
  return DecodeImplied(j, t);
}

// Primitive types become a name and the others an array that begins with the kind: a list of
// numbers is ["list", "number"]. An object with an optional b is ["object", {"a": "string", "b":
// "number"}, ["b"]]. TypeFromDoc reads the same forms, so the two have to change together.
base::Result<json::Value> TypeToJSONDoc(const Type& t) {
  using R = base::Result<json::Value>;
  // Each level moves its child into place: an initializer list would copy
  // the whole subtree at every level, quadratic in the type's depth.
  auto pair = [](const char* kind, json::Value j) {
    std::vector<json::Value> items;
    items.reserve(2);
    items.push_back(json::Value::String(kind));
    items.push_back(std::move(j));
    return json::Value::Array(std::move(items));
  };
  auto sub = [&pair](const char* kind, const Type& e) -> R {
    auto [j, err] = TypeToJSONDoc(e);
    if (err) return R{{}, err};
    return R{pair(kind, std::move(j)), {}};
  };
  switch (t.Kind()) {
    case TypeKind::String:
      return R{json::Value::String("string"), {}};
    case TypeKind::Number:
      return R{json::Value::String("number"), {}};
    case TypeKind::Bool:
      return R{json::Value::String("bool"), {}};
    case TypeKind::Dynamic:
      return R{json::Value::String("dynamic"), {}};
    case TypeKind::List:
      return sub("list", t.ElementType());
    case TypeKind::Set:
      return sub("set", t.ElementType());
    case TypeKind::Map:
      return sub("map", t.ElementType());
    case TypeKind::Tuple: {
      std::vector<json::Value> elems;
      for (const auto& e : t.TupleElementTypes()) {
        auto [j, err] = TypeToJSONDoc(e);
        if (err) return R{{}, err};
        elems.push_back(std::move(j));
      }
      return R{pair("tuple", json::Value::Array(std::move(elems))), {}};
    }
    case TypeKind::Object: {
      std::vector<json::Value::Member> attrs;
      for (const auto& [name, at] : t.AttributeTypes()) {
        auto [j, err] = TypeToJSONDoc(at);
        if (err) return R{{}, err};
        attrs.push_back({name, std::move(j)});
      }
      std::vector<json::Value> form;
      form.reserve(3);
      form.push_back(json::Value::String("object"));
      form.push_back(json::Value::Object(std::move(attrs)));
      // The third item is written only when there are optional attributes; the reader takes an
      // object form of two or three items.
      if (!t.OptionalAttributes().empty()) {
        std::vector<json::Value> opt;
        for (const auto& o : t.OptionalAttributes()) opt.push_back(json::Value::String(o));
        form.push_back(json::Value::Array(std::move(opt)));
      }
      return R{json::Value::Array(std::move(form)), {}};
    }
    default:
      return R{{}, base::Errorf("the type %s has no JSON form", t.FriendlyName())};
  }
}

base::Result<std::string> TypeToJSON(const Type& t) {
  auto [j, err] = TypeToJSONDoc(t);
  if (err) return err;
  return json::Encode(j);
}

base::Result<Type> TypeFromJSONDoc(const json::Value& j) {
  if (auto err = CheckNesting(j)) return err;
  return TypeFromDoc(j);
}

namespace {

// Does not limit its own recursion. Its callers pass documents, or parts of them, whose nesting
// has been checked.
base::Result<Type> TypeFromDoc(const json::Value& j) {
  using R = base::Result<Type>;
  if (j.IsString()) {
    const std::string& s = j.Text();
    if (s == "string") return R{String, {}};
    if (s == "number") return R{Number, {}};
    if (s == "bool") return R{Bool, {}};
    if (s == "dynamic") return R{DynamicPseudoType, {}};
    return R{{}, base::Errorf("invalid primitive type name %q", s)};
  }
  // The size check makes items 0 and 1 present for all the branches below, so they only need to
  // check for too many items.
  if (!j.IsArray() || j.Items().size() < 2 || !j.Items()[0].IsString()) {
    return R{{}, base::Error::New("a type is a type name or an array that begins with a type kind")};
  }
  const auto& items = j.Items();
  const std::string& kind = items[0].Text();
  if (kind == "list" || kind == "set" || kind == "map") {
    if (items.size() != 2) return R{{}, base::Errorf("a %s type has one element type", kind)};
    auto [e, err] = TypeFromDoc(items[1]);
    if (err) return R{{}, err};
    return R{kind == "list" ? List(e) : kind == "set" ? Set(e) : Map(e), {}};
  }
  if (kind == "tuple") {
    // An empty array is allowed here, so ["tuple", []] is the type of the empty tuple.
    if (items.size() != 2 || !items[1].IsArray()) return R{{}, base::Error::New("a tuple type has an array of element types")};
    std::vector<Type> elems;
    for (const auto& e : items[1].Items()) {
      auto [t, err] = TypeFromDoc(e);
      if (err) return R{{}, err};
      elems.push_back(t);
    }
    return R{Tuple(std::move(elems)), {}};
  }
  if (kind == "object") {
    if ((items.size() != 2 && items.size() != 3) || !items[1].IsObject()) {
      return R{{}, base::Error::New("an object type has an object of attribute types")};
    }
    std::vector<std::pair<std::string, Type>> attrs;
    for (const auto& m : items[1].Members()) {
      auto [t, err] = TypeFromDoc(m.value);
      if (err) return R{{}, err};
      // Keys are compared after normalisation, so two spellings of the same name count as a
      // duplicate. Here a repeat is an error, whereas an object value lets the later member win.
      std::string key = internal::NFC(m.key);
      for (const auto& a : attrs) {
        if (a.first == key) return R{{}, base::Errorf("duplicate attribute %q", key)};
      }
      attrs.emplace_back(std::move(key), t);
    }
    std::vector<std::string> optional;
    if (items.size() == 3) {
      if (!items[2].IsArray()) return R{{}, base::Error::New("optional attributes are an array of names")};
      for (const auto& o : items[2].Items()) {
        if (!o.IsString()) return R{{}, base::Error::New("optional attributes are an array of names")};
        // Normalised like the attribute names above; otherwise a name in another spelling would
        // not be found among them.
        std::string name = internal::NFC(o.Text());
        bool known = std::any_of(attrs.begin(), attrs.end(), [&](const auto& a) { return a.first == name; });
        // Each optional name has to be one of the attributes just read: ["object", {"a":
        // "string"}, ["b"]] is refused.
        if (!known) return R{{}, base::Errorf("optional attribute %q is not an attribute", name)};
        optional.push_back(std::move(name));
      }
    }
    return R{ObjectWithOptionalAttrs(std::move(attrs), std::move(optional)), {}};
  }
  return R{{}, base::Errorf("invalid type kind %q", kind)};
}

}  // namespace

base::Result<Type> TypeFromJSON(std::string_view text) {
  // Passing true keeps repeated keys in the document. Without it the JSON reader would keep only
  // the later of two equal keys, and the duplicate check in TypeFromDoc would not see them.
  auto [j, err] = Parse(text, true);
  if (err) return err;
  return TypeFromDoc(j);
}

}  // namespace dynval
