// The field descriptions of the records in jsonapi.h are compiled here, once.
#define ZN_FIELDS_IN_jsonapi 1
#include "libs/jsonapi/jsonapi.h"

#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/jsonapi/internal.h"

namespace jsonapi {

const base::Error ErrBadJSONAPIStructTag = base::Error::New("Bad jsonapi struct tag format");
const base::Error ErrBadJSONAPIID = base::Error::New("id should be either string, int(8,16,32,64) or uint(8,16,32,64)");
const base::Error ErrNoPrimaryAnnotation = base::Error::New("no primary type annotation found on model");
const base::Error ErrInvalidType = base::Error::New("Invalid type provided");
const base::Error ErrUnknownFieldNumberType = base::Error::New("The struct field was not of a known number type");
const base::Error ErrInvalidTime = base::Error::New("Only numbers can be parsed as dates, unix timestamps");
const base::Error ErrInvalidISO8601 = base::Error::New("Only strings can be parsed as dates, ISO8601 timestamps");
const base::Error ErrInvalidRFC3339 = base::Error::New("Only strings can be parsed as dates, RFC3339 timestamps");
const base::Error ErrUnexpectedType = base::Error::New("models should be a struct pointer or slice of struct pointers");
const base::Error ErrUnexpectedNil = base::Error::New("slice of struct pointers cannot contain nil");

// The four parts follow the order of the placeholders, not of a reader's guess: value, kind,
// field, target. A text "5" meant for an optional int32 field `limit` reads "Can't unmarshal 5
// (string) to struct field `limit`, which is a pointer to `int32`".
std::string ErrUnsupportedPtrType::Message() const {
  return base::Sprintf("jsonapi: Can't unmarshal %s (%s) to struct field `%s`, which is a pointer to `%s`", value_,
                       kind_, field_, target_);
}

std::string ErrorObject::Error() const { return base::Sprintf("Error: %s %s\n", title, detail); }

// Stops at the first member held as a raw JSON value. Links is a sorted map, so with bad members
// "b" and "a" the error names "a". Empty links pass.
base::Error validate(const Links& links) {
  for (const auto& [name, v] : links) {
    if (std::holds_alternative<base::json::Value>(v)) {
      return base::Errorf("The %s member of the links object was not a string or link object", name);
    }
  }
  return {};
}

// Fields are taken in descriptor order and the scan ends at the first primary tag. A malformed tag
// ahead of it gives ErrBadJSONAPIStructTag, while one behind it goes unnoticed here: fields tagged
// "primary,bad" and then "attr" still yield "bad".
base::Result<std::string> PrimaryType(const base::TypeInfo& record) {
  if (record.kind() != base::Kind::kRecord) return ErrNoPrimaryAnnotation;
  for (const auto& f : record.Record().fields()) {
    auto tag = internal::SplitTag(f);
    if (tag.empty()) continue;
    // Must come before tag[1] is read, as a bare "primary" splits into one element.
    if (!internal::ShapeOK(tag)) return ErrBadJSONAPIStructTag;
    if (tag[0] == internal::kPrimary) return tag[1];
  }
  return ErrNoPrimaryAnnotation;
}

namespace {

// Compares the exact C++ type, so NullableAttr<int32_t> does not match NullableAttr<int64_t>.
template <class T>
bool IsNullableOf(const base::TypeInfo& t) {
  return t.cpp_type() == typeid(NullableAttr<T>);
}

// Applies `fn` to the NullableAttr<T> behind `p` for the supported T.
template <class P, class Fn>
auto WithNullable(const base::TypeInfo& t, P* p, Fn fn) {
  // The cast keeps the constness of P, so a ConstRef hands `fn` a const pointer. The return type
  // is deduced from all the branches together, so `fn` must return the same type for every T.
  if (IsNullableOf<std::string>(t))
    return fn(static_cast<
              std::conditional_t<std::is_const_v<P>, const NullableAttr<std::string>, NullableAttr<std::string>>*>(p));
  if (IsNullableOf<base::Time>(t))
    return fn(
        static_cast<std::conditional_t<std::is_const_v<P>, const NullableAttr<base::Time>, NullableAttr<base::Time>>*>(
            p));
  if (IsNullableOf<bool>(t))
    return fn(static_cast<std::conditional_t<std::is_const_v<P>, const NullableAttr<bool>, NullableAttr<bool>>*>(p));
  if (IsNullableOf<int64_t>(t))
    return fn(
        static_cast<std::conditional_t<std::is_const_v<P>, const NullableAttr<int64_t>, NullableAttr<int64_t>>*>(p));
  if (IsNullableOf<double>(t))
    return fn(
        static_cast<std::conditional_t<std::is_const_v<P>, const NullableAttr<double>, NullableAttr<double>>*>(p));
  // The types tried above must stay the same as those in IsNullable. One added there alone would
  // pass that check and end up here.
  base::FieldsMisuse("jsonapi: not a NullableAttr: " + t.Name());
}

// The pointer serves to deduce T and is not read.
template <class T>
const base::TypeInfo& ElemOf(const NullableAttr<T>*) {
  return base::TypeOf<T>();
}

// Guards the table below; take it before calling HookTable.
std::mutex hooks_mu;
std::unordered_map<std::type_index, Hooks>& HookTable() {
  // Built on the first call, so the table exists even if a registration runs during static
  // initialization.
  static std::unordered_map<std::type_index, Hooks> table;
  return table;
}

}  // namespace

bool IsNullable(const base::TypeInfo& t) {
  return t.kind() == base::Kind::kOther &&
         (IsNullableOf<std::string>(t) || IsNullableOf<base::Time>(t) || IsNullableOf<bool>(t) ||
          IsNullableOf<int64_t>(t) || IsNullableOf<double>(t));
}

// Replaces the whole set for the type. Functions from an earlier registration are not merged in,
// so a caller changing one hook must pass the others again.
void RegisterHooks(const std::type_info& type, Hooks hooks) {
  std::lock_guard<std::mutex> lock(hooks_mu);
  HookTable()[std::type_index(type)] = std::move(hooks);
}

namespace internal {

// The pointer stays valid after the lock is released: unordered_map does not move its elements
// when it grows, and nothing here erases one. A second registration for the same type overwrites
// the Hooks it points to.
const Hooks* FindHooks(const std::type_info& t) {
  std::lock_guard<std::mutex> lock(hooks_mu);
  auto& table = HookTable();
  if (table.empty()) return nullptr;
  auto it = table.find(std::type_index(t));
  return it == table.end() ? nullptr : &it->second;
}

std::vector<std::string> SplitTag(const base::FieldInfo& f) {
  std::vector<std::string> out;
  std::string_view tag = f.Tag("jsonapi");
  // An empty result means that the field takes no part in the codec, which PrimaryType relies on
  // to skip it.
  if (tag.empty()) return out;
  for (std::string_view piece : base::Split(tag, ',')) out.emplace_back(piece);
  return out;
}

// Checks the number of elements and not the annotation itself: "attr" and "client-id,x" fail, but
// "meta,odd" passes and has to be refused by whoever interprets tag[0]. Apart from client-id, a
// tag that passes has a readable tag[1].
bool ShapeOK(const std::vector<std::string>& tag) {
  if (tag.empty()) return false;
  if (tag[0] == kClientID) return tag.size() == 1;
  return tag.size() >= 2;
}

bool HasOption(const std::vector<std::string>& tag, std::string_view opt) {
  // Elements 0 and 1 are the annotation and its name, so "attr,omitempty" is an attribute called
  // omitempty without the option. In "attr,both,rfc3339,iso8601" both options are found, at 2 and
  // 3.
  for (size_t i = 2; i < tag.size(); ++i) {
    if (tag[i] == opt) return true;
  }
  return false;
}

// The result points into the NullableAttr itself and carries the type of the held value, so
// generic field code can write it like a plain field.
base::Ref NullableValue(base::Ref n) {
  return WithNullable(*n.type, n.ptr, [](auto* h) { return base::Ref{&ElemOf(h), h->mutable_value()}; });
}
base::ConstRef NullableValue(base::ConstRef n) {
  return WithNullable(*n.type, n.ptr, [](const auto* h) { return base::ConstRef{&ElemOf(h), h->value()}; });
}
bool NullableIsNull(base::ConstRef n) {
  return WithNullable(*n.type, n.ptr, [](const auto* h) { return h->IsNull(); });
}
bool NullableIsSpecified(base::ConstRef n) {
  return WithNullable(*n.type, n.ptr, [](const auto* h) { return h->IsSpecified(); });
}
void NullableSetValue(base::Ref n) {
  WithNullable(*n.type, n.ptr, [](auto* h) {
    // Set needs a value to mark the state, so the held one is moved out and handed back. The local
    // keeps Set from receiving a reference to the very value it replaces.
    auto v = std::move(*h->mutable_value());
    h->Set(std::move(v));
    return 0;
  });
}

void NullableSetNull(base::Ref n) {
  WithNullable(*n.type, n.ptr, [](auto* h) {
    h->SetNull();
    return 0;
  });
}

// Expects a record type; unlike PrimaryType it does not test the kind first. A record with json
// tags alone gives false.
bool HasCodecTags(const base::TypeInfo& record) {
  for (const auto& f : record.Record().fields()) {
    if (!f.Tag("jsonapi").empty()) return true;
  }
  return false;
}

base::json::Value MetaToJSON(const Meta& m) {
  base::json::Value o = base::json::Value::Object();
  for (const auto& [k, v] : m) o.Set(k, v);
  return o;
}

base::json::Value LinksToJSON(const Links& l) {
  base::json::Value o = base::json::Value::Object();
  for (const auto& [k, v] : l) {
    if (auto* s = std::get_if<std::string>(&v)) {
      o.Set(k, base::json::Value::String(*s));
    } else if (auto* link = std::get_if<Link>(&v)) {
      base::json::Value lo = base::json::Value::Object();
      lo.Set("href", base::json::Value::String(link->href));
      // An empty meta is left out, while href is written even when empty.
      if (!link->meta.empty()) lo.Set("meta", MetaToJSON(link->meta));
      o.Set(k, std::move(lo));
    } else {
      // Other JSON values are copied as they are. Refusing them is the job of validate, which has
      // to run before this.
      o.Set(k, std::get<base::json::Value>(v));
    }
  }
  return o;
}

}  // namespace internal

namespace {

using base::json::Value;

// Declared early because nodes and lists of nodes convert each other recursively.
Value NodeToJSON(const NodePtr& n);

Value NodesToJSON(const std::vector<NodePtr>& nodes) {
  Value a = Value::Array();
  for (const auto& n : nodes) a.Append(NodeToJSON(n));
  return a;
}

// Follows relationship data to any depth, so the nodes must not form a cycle through their
// relationships. A null node becomes JSON null, which is how an unset resource ends up as "data":
// null.
Value NodeToJSON(const NodePtr& n) {
  if (!n) return Value::Null();
  Value o = Value::Object();
  o.Set("type", Value::String(n->type));
  if (!n->id.empty()) o.Set("id", Value::String(n->id));
  if (!n->client_id.empty()) o.Set("client-id", Value::String(n->client_id));
  if (!n->attributes.empty()) {
    Value a = Value::Object();
    for (const auto& [k, v] : n->attributes) a.Set(k, v);
    o.Set("attributes", std::move(a));
  }
  if (!n->relationships.empty()) {
    Value r = Value::Object();
    for (const auto& [k, rel] : n->relationships) {
      Value ro = Value::Object();
      // Copied out of either alternative so that both share the two writes below.
      std::optional<Links> links;
      std::optional<Meta> meta;
      if (auto* one = std::get_if<RelationshipOneNode>(&rel)) {
        // Data is written even when unset: null for a to-one relation, [] for an empty to-many
        // one.
        ro.Set("data", NodeToJSON(one->data));
        links = one->links;
        meta = one->meta;
      } else {
        const auto& many = std::get<RelationshipManyNode>(rel);
        ro.Set("data", NodesToJSON(many.data));
        links = many.links;
        meta = many.meta;
      }
      if (links) ro.Set("links", internal::LinksToJSON(*links));
      if (meta) ro.Set("meta", internal::MetaToJSON(*meta));
      r.Set(k, std::move(ro));
    }
    o.Set("relationships", std::move(r));
  }
  // Presence decides here, not content: links that are set but empty are written as {}, whereas
  // empty attributes are dropped above.
  if (n->links) o.Set("links", internal::LinksToJSON(*n->links));
  if (n->meta) o.Set("meta", internal::MetaToJSON(*n->meta));
  return o;
}

// P needs the members included, links and meta, which both payload types have; their differing
// data arrives already converted. An empty included list is left out, so clearIncluded removes the
// member from the document.
template <class P>
Value PayloadToJSON(Value data, const P& p) {
  Value o = Value::Object();
  o.Set("data", std::move(data));
  if (!p.included.empty()) o.Set("included", NodesToJSON(p.included));
  if (p.links) o.Set("links", internal::LinksToJSON(*p.links));
  if (p.meta) o.Set("meta", internal::MetaToJSON(*p.meta));
  return o;
}

}  // namespace

base::json::Value OnePayload::ToJSON() const { return PayloadToJSON(NodeToJSON(data), *this); }
base::json::Value ManyPayload::ToJSON() const { return PayloadToJSON(NodesToJSON(data), *this); }

}  // namespace jsonapi
