// The encoder: records to JSON:API documents.
#include <map>

#include "libs/base/core/format.h"
#include "libs/base/json/json.h"
#include "libs/jsonapi/internal.h"
#include "libs/jsonapi/jsonapi.h"

namespace jsonapi {
namespace {

using base::ConstRef;
using base::Kind;
using base::json::Value;

// Keyed "type,id"; the first node added under a key stays.
using IncludedSet = std::map<std::string, NodePtr>;

// A null set means the caller does not collect related records, so this does nothing. As emplace
// leaves an existing entry alone, a record reached twice appears once in the set, with the content
// of its first visit.
void appendIncluded(IncludedSet* inc, const NodePtr& n) {
  if (inc == nullptr || !n) return;
  inc->emplace(n->type + "," + n->id, n);
}

// Builds the ref that stands in a relationship while the full node sits in the included set. With
// an id, type and id are enough. With an empty id there is nothing to look the record up by, so
// the attributes travel with the ref; relationships, links and meta are not copied.
NodePtr shallow(const NodePtr& n) {
  auto s = std::make_shared<Node>();
  s->type = n->type;
  s->id = n->id;
  if (n->id.empty()) s->attributes = n->attributes;
  return s;
}

// Zero in the sense of omitempty: records member by member.
bool IsZero(ConstRef v) {
  // A record is zero when all its fields are, so one without fields counts as zero. A nullable is
  // zero only while unspecified: an explicit null counts as a value and survives omitempty. Other
  // kOther types are never zero.
  switch (v.kind()) {
    case Kind::kRecord:
      for (const auto& f : v.type->Record().fields()) {
        if (!IsZero(v.Field(f))) return false;
      }
      return true;
    case Kind::kTime:
      return v.type->GetTime(v.ptr).IsZero();
    case Kind::kOther:
      if (IsNullable(*v.type)) return !internal::NullableIsSpecified(v);
      return false;
    default:
      return v.type->IsEmpty(v.ptr);
  }
}

bool HasAttrFields(const base::TypeInfo& record) {
  for (const auto& f : record.Record().fields()) {
    auto tag = internal::SplitTag(f);
    if (!tag.empty() && tag[0] == internal::kAttr) return true;
  }
  return false;
}

// A record type behind a record, an optional record or a list of either.
const base::TypeInfo* NestedRecordType(const base::TypeInfo& t) {
  // Strips at most one optional. A record without codec tags gives nullptr, which sends it to the
  // plain JSON encoder in attributeValue.
  const base::TypeInfo* r = &t;
  if (r->kind() == Kind::kOptional) r = &r->Elem();
  if (r->kind() != Kind::kRecord) return nullptr;
  return internal::HasCodecTags(*r) ? r : nullptr;
}

Value FormatTime(base::Time t, bool iso, bool rfc) {
  // Both options select the same layout, in UTC; without either the time is written as an integer.
  if (iso || rfc) return Value::String(t.UTC().Format(internal::kISO8601Layout));
  return Value::Int(t.Unix());
}

// Declared ahead because the two functions recurse into each other: a node's attributes may hold
// tagged records, which are visited as nodes in turn.
base::Result<NodePtr> visitModelNode(ConstRef v, IncludedSet* inc, bool sideload);

// The attribute's value; none when nothing is written.
base::Result<std::optional<Value>> attributeValue(ConstRef fv, const std::string& name, bool omitempty, bool iso,
                                                  bool rfc) {
  using R = base::Result<std::optional<Value>>;
  const auto& t = *fv.type;
  // Three states: unspecified writes no member, null writes a JSON null even under omitempty, and
  // a value is run through this function again with the same options, so the rules below apply to
  // it too.
  if (IsNullable(t)) {
    if (!internal::NullableIsSpecified(fv)) return R{};
    if (internal::NullableIsNull(fv)) return R{Value::Null(), {}};
    return attributeValue(internal::NullableValue(fv), name, omitempty, iso, rfc);
  }
  if (t.kind() == Kind::kTime) {
    base::Time tm = t.GetTime(fv.ptr);
    // A plain zero time is left out even without omitempty. The optional time below differs: unset
    // gives null and a set zero time is written, unless omitempty drops them.
    if (tm.IsZero()) return R{};
    return R{FormatTime(tm, iso, rfc), {}};
  }
  if (t.kind() == Kind::kOptional && t.Elem().kind() == Kind::kTime) {
    if (!t.Has(fv.ptr)) return omitempty ? R{} : R{Value::Null(), {}};
    base::Time tm = t.Elem().GetTime(t.Get(fv.ptr));
    if (tm.IsZero() && omitempty) return R{};
    return R{FormatTime(tm, iso, rfc), {}};
  }
  if (omitempty && IsZero(fv)) return R{};
  if (t.kind() == Kind::kList && NestedRecordType(t.Elem()) != nullptr) {
    size_t n = t.Len(fv.ptr);
    if (omitempty && n == 0) return R{};
    // Decided from the type, not the values. Elements of a type with attr fields become objects,
    // even {} when every attribute was omitted; elements of a type without any become null.
    bool attrs = HasAttrFields(*NestedRecordType(t.Elem()));
    Value out = Value::Array();
    for (size_t i = 0; i < n; ++i) {
      ConstRef m{&t.Elem(), t.At(fv.ptr, i)};
      // Must come before the visit: visitModelNode answers an unset optional with a null node and
      // no error, and node->attributes below would then dereference null.
      if (m.kind() == Kind::kOptional && !m.type->Has(m.ptr)) {
        return R{{}, base::Errorf("failed to marshal slice of nested attribute %q: %w", name, ErrUnexpectedNil)};
      }
      // The null set and false keep nested records out of the document's included list. Only the
      // node's attributes are used; its type, id and relationships are dropped, though an error in
      // any of them still fails the whole attribute.
      auto [node, err] = visitModelNode(m, nullptr, false);
      if (err) return R{{}, base::Errorf("failed to marshal slice of nested attribute %q: %w", name, err)};
      Value a = Value::Object();
      for (const auto& [k, av] : node->attributes) a.Set(k, av);
      out.Append(attrs ? std::move(a) : Value::Null());
    }
    return R{std::move(out), {}};
  }
  // An unset optional record must not enter this branch, as its node would be null; it falls
  // through to the generic encoder.
  if (const auto* rt = NestedRecordType(t); rt != nullptr && (t.kind() == Kind::kRecord || t.Has(fv.ptr))) {
    auto [node, err] = visitModelNode(fv, nullptr, false);
    if (err) return R{{}, base::Errorf("failed to marshal nested attribute %q: %w", name, err)};
    if (!HasAttrFields(*rt)) return R{Value::Null(), {}};
    Value a = Value::Object();
    for (const auto& [k, av] : node->attributes) a.Set(k, av);
    return R{std::move(a), {}};
  }
  auto [j, err] = base::json::ToValue(fv);
  if (err) return R{{}, err};
  return R{std::move(j), {}};
}

// The member of a choice record that is set and names a resource type.
std::optional<ConstRef> selectChoiceTypeStructField(ConstRef choice) {
  // Takes the first match in field order, so if two members are set the later one is ignored. Set
  // members that are not records, or whose type has no usable primary tag, are passed over.
  if (choice.kind() != Kind::kRecord) return std::nullopt;
  for (const auto& f : choice.type->Record().fields()) {
    ConstRef m = choice.Field(f);
    if (m.kind() != Kind::kOptional || !m.type->Has(m.ptr)) continue;
    if (m.type->Elem().kind() != Kind::kRecord) continue;
    if (PrimaryType(m.type->Elem()).err) continue;
    return m;
  }
  return std::nullopt;
}

base::Error visitModelNodeRelation(Node& node, ConstRef rec, const std::vector<std::string>& tag, ConstRef fv,
                                   IncludedSet* inc, bool sideload) {
  const std::string& name = tag[1];
  // Here omitempty counts only as the third part of the tag, while attributes accept it through
  // HasOption.
  bool omitempty = tag.size() >= 3 && tag[2] == "omitempty";
  bool poly = tag[0] == internal::kPolyRelation;
  const auto& t = *fv.type;
  bool many = t.kind() == Kind::kList;
  // Without omitempty an empty list still writes a relationship with no data entries, and an unset
  // optional one without data.
  if (omitempty) {
    if (many && t.Len(fv.ptr) == 0) return {};
    if (t.kind() == Kind::kOptional && !t.Has(fv.ptr)) return {};
  }

  // The members to write; an unset one is kept as an empty ref.
  std::vector<ConstRef> members;
  std::optional<ConstRef> one;  // to-one: set when the target is set
  if (many) {
    for (size_t i = 0, n = t.Len(fv.ptr); i < n; ++i) {
      ConstRef m{&t.Elem(), t.At(fv.ptr, i)};
      if (poly) {
        if (m.kind() != Kind::kOptional) return ErrUnexpectedType;
        if (!m.type->Has(m.ptr)) return ErrUnexpectedNil;
        auto sel = selectChoiceTypeStructField(ConstRef{&m.type->Elem(), m.type->Get(m.ptr)});
        // A set choice with no resource member adds nothing: three choices, one of them like that,
        // give two refs. An unset choice fails instead.
        if (sel) members.push_back(*sel);
        continue;
      }
      if (m.kind() == Kind::kOptional && !m.type->Has(m.ptr)) return ErrUnexpectedNil;
      members.push_back(m);
    }
  } else if (poly) {
    if (t.kind() != Kind::kOptional) return ErrUnexpectedType;
    // An unset to-one choice writes no relationship at all, with or without omitempty.
    if (!t.Has(fv.ptr)) return {};
    ConstRef choice{&t.Elem(), t.Get(fv.ptr)};
    auto sel = selectChoiceTypeStructField(choice);
    // With no resource member selected, the choice record itself is visited, so its own tags
    // decide what the node holds.
    one = sel ? *sel : choice;
  } else if (t.kind() == Kind::kOptional) {
    if (t.Has(fv.ptr)) one = fv;
  } else if (t.kind() == Kind::kRecord) {
    one = fv;
  } else {
    return ErrUnexpectedType;
  }

  std::optional<Links> links;
  std::optional<Meta> meta;
  // The hooks belong to the record that owns the relation, not to its target, and get the
  // relation's name to tell several apart.
  if (const Hooks* h = internal::FindHooks(rec.type->cpp_type())) {
    if (h->relationship_links) links = h->relationship_links(rec.ptr, name);
    if (h->relationship_meta) meta = h->relationship_meta(rec.ptr, name);
  }

  if (many) {
    RelationshipManyNode rel;
    for (const auto& m : members) {
      auto [n, err] = visitModelNode(m, inc, sideload);
      if (err) return err;
      // When sideloading, the full node goes to the included set and the relationship keeps a ref;
      // otherwise the full node is embedded. The visit above got the same set, so records related
      // to this one are collected too.
      if (sideload) {
        appendIncluded(inc, n);
        rel.data.push_back(shallow(n));
      } else {
        rel.data.push_back(n);
      }
    }
    rel.links = std::move(links);
    rel.meta = std::move(meta);
    node.relationships[name] = std::move(rel);
    return {};
  }
  RelationshipOneNode rel;
  // Links and meta are set only alongside a target; for an unset one the hooks' results are
  // discarded and the entry is written bare.
  if (one) {
    auto [n, err] = visitModelNode(*one, inc, sideload);
    if (err) return err;
    if (n && sideload) {
      appendIncluded(inc, n);
      rel.data = shallow(n);
    } else {
      rel.data = n;
    }
    rel.links = std::move(links);
    rel.meta = std::move(meta);
  }
  node.relationships[name] = std::move(rel);
  return {};
}

// Sets the links and meta the hooks of v's type give, on a resource node or a
// list payload alike; invalid links fail and leave `out` as it was.
template <class Out>
base::Error applyLinksAndMeta(ConstRef v, Out& out) {
  // Hooks are found by the exact type of v. For a list payload that is the list type, so hooks on
  // the element type apply to each node and not to the payload.
  const Hooks* h = internal::FindHooks(v.type->cpp_type());
  if (h == nullptr) return {};
  if (h->links) {
    Links l = h->links(v.ptr);
    if (auto err = validate(l)) return err;
    out.links = std::move(l);
  }
  if (h->meta) out.meta = h->meta(v.ptr);
  return {};
}

base::Result<NodePtr> visitModelNode(ConstRef v, IncludedSet* inc, bool sideload) {
  using R = base::Result<NodePtr>;
  // An unset optional yields a null node without an error, so callers that use the node must rule
  // that out first. After unwrapping, v is the record itself, which the hook lookups by type rely
  // on.
  if (v.kind() == Kind::kOptional) {
    if (!v.type->Has(v.ptr)) return R{};
    v = ConstRef{&v.type->Elem(), v.type->Get(v.ptr)};
  }
  if (v.kind() != Kind::kRecord) return R{nullptr, ErrUnexpectedType};
  auto node = std::make_shared<Node>();
  for (const auto& f : v.type->Record().fields()) {
    auto tag = internal::SplitTag(f);
    if (tag.empty()) continue;
    // Checked before tag[1] is read further down.
    if (!internal::ShapeOK(tag)) return R{nullptr, ErrBadJSONAPIStructTag};
    const std::string& ann = tag[0];
    ConstRef fv = v.Field(f);
    if (ann == internal::kPrimary) {
      ConstRef id = fv;
      if (id.kind() == Kind::kOptional) {
        // An unset id keeps the type and leaves the id empty, which makes shallow copy the
        // attributes into refs. An integer id of 0 is different: it becomes "0" and counts as an
        // id.
        if (!id.type->Has(id.ptr)) {
          node->type = tag[1];
          continue;
        }
        id = ConstRef{&id.type->Elem(), id.type->Get(id.ptr)};
      }
      switch (id.kind()) {
        case Kind::kInt:
          node->id = std::to_string(id.type->GetInt(id.ptr));
          break;
        case Kind::kUint:
          node->id = std::to_string(id.type->GetUint(id.ptr));
          break;
        case Kind::kString:
          node->id = id.type->GetString(id.ptr);
          break;
        default:
          return R{nullptr, ErrBadJSONAPIID};
      }
      node->type = tag[1];
    } else if (ann == internal::kClientID) {
      // A client id of another kind is skipped without an error, unlike a primary id.
      if (fv.kind() == Kind::kString) node->client_id = fv.type->GetString(fv.ptr);
    } else if (ann == internal::kAttr) {
      bool iso = internal::HasOption(tag, "iso8601");
      bool rfc = internal::HasOption(tag, "rfc3339");
      bool omit = internal::HasOption(tag, "omitempty");
      auto [val, err] = attributeValue(fv, tag[1], omit, iso, rfc);
      if (err) return R{nullptr, err};
      // An empty result adds no key, whereas a JSON null is a value and is stored.
      if (val) node->attributes[tag[1]] = std::move(*val);
    } else if (ann == internal::kRelation || ann == internal::kPolyRelation) {
      if (auto err = visitModelNodeRelation(*node, v, tag, fv, inc, sideload)) return R{nullptr, err};
    } else if (ann == internal::kLinks) {
      // Links of a resource come only from its hook.
    } else {
      return R{nullptr, ErrBadJSONAPIStructTag};
    }
  }
  if (auto err = applyLinksAndMeta(v, *node)) return R{nullptr, err};
  return R{node, {}};
}

std::vector<NodePtr> IncludedList(const IncludedSet& inc) {
  std::vector<NodePtr> out;
  out.reserve(inc.size());
  // The map yields nodes in string order of their keys, so output does not depend on visiting
  // order; "posts,10" comes before "posts,2".
  for (const auto& [k, n] : inc) out.push_back(n);
  return out;
}

}  // namespace

base::Result<std::shared_ptr<Payloader>> Marshal(base::ConstRef v) {
  using R = base::Result<std::shared_ptr<Payloader>>;
  if (v.kind() == Kind::kList) {
    auto p = std::make_shared<ManyPayload>();
    // One set serves the whole list, so an author shared by two posts is included once.
    IncludedSet inc;
    const auto& t = *v.type;
    for (size_t i = 0, n = t.Len(v.ptr); i < n; ++i) {
      ConstRef m{&t.Elem(), t.At(v.ptr, i)};
      if (m.kind() != Kind::kRecord && !(m.kind() == Kind::kOptional && m.type->Elem().kind() == Kind::kRecord)) {
        return R{nullptr, ErrUnexpectedType};
      }
      auto [node, err] = visitModelNode(m, &inc, true);
      if (err) return R{nullptr, err};
      // An unset optional element adds a null node here, where a relationship list would fail with
      // ErrUnexpectedNil.
      p->data.push_back(node);
    }
    p->included = IncludedList(inc);
    if (auto err = applyLinksAndMeta(v, *p)) return R{nullptr, err};
    return R{p, {}};
  }
  bool record = v.kind() == Kind::kRecord || (v.kind() == Kind::kOptional && v.type->Elem().kind() == Kind::kRecord);
  if (!record) return R{nullptr, ErrUnexpectedType};
  IncludedSet inc;
  // Hook links and meta end up on the node through this call; unlike the list case, none are set
  // on the payload.
  auto [node, err] = visitModelNode(v, &inc, true);
  if (err) return R{nullptr, err};
  auto p = std::make_shared<OnePayload>();
  p->data = node;
  p->included = IncludedList(inc);
  return R{p, {}};
}

base::Error MarshalPayloadWithoutIncluded(std::string* out, base::ConstRef v) {
  auto [p, err] = Marshal(v);
  if (err) return err;
  // Related records have already been visited by now, so an error in one still fails the call even
  // though they are not written.
  p->clearIncluded();
  // Appends to what the string already holds and ends with a newline; on an error the string is
  // untouched.
  out->append(base::json::Encode(p->ToJSON()));
  out->push_back('\n');
  return {};
}

}  // namespace jsonapi
