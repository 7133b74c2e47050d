// The decoder: JSON:API documents into records.
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "libs/base/core/format.h"
#include "libs/base/json/json.h"
#include "libs/base/core/strconv.h"
#include "libs/jsonapi/internal.h"
#include "libs/jsonapi/jsonapi.h"

namespace jsonapi {
namespace {

using base::Error;
using base::Kind;
using base::Ref;
using base::TypeInfo;
using base::json::Value;

constexpr std::string_view kISO8601FracLayout = "2006-01-02T15:04:05.999999999Z";

// How many included resources deep a relation is followed; below that,
// related resources are decoded from their identifiers only, so that a long
// chain of included resources cannot exhaust the stack.
constexpr size_t kMaxIncludedDepth = 32;

// Included resources by "type,id".
using Table = std::map<std::string, const Value*>;

struct State {
  const Table* table = nullptr;
  // Keys of the included resources being decoded on the current path: a
  // resource met again below itself is decoded from its identifier only,
  // so resources that refer to each other in a cycle end.
  std::set<std::string> visiting;
};

Error unmarshalNode(const Value& node, Ref target, State& st);

Error guardError(const TypeInfo& record) {
  return base::Errorf("data is not a jsonapi representation of '%v'", "*" + record.Name());
}

// The words one vocabulary of the error messages has for the kinds of value.
struct KindWords {
  std::string_view null, boolean, number, string, array, object;
};

std::string_view KindWord(const Value& v, const KindWords& w) {
  switch (v.type()) {
    case Value::Type::kString:
      return w.string;
    case Value::Type::kBool:
      return w.boolean;
    case Value::Type::kArray:
      return w.array;
    case Value::Type::kObject:
      return w.object;
    case Value::Type::kNumber:
      return w.number;
    default:
      return w.null;
  }
}

// The kind word messages print for a decoded value: "bool", "float64"
// (numbers), "string", "slice", "map"; null is "invalid".
std::string_view ValueKindWord(const Value& v) {
  static constexpr KindWords kValueKindWords{"invalid", "bool", "float64", "string", "slice", "map"};
  return KindWord(v, kValueKindWords);
}

// A decoded value in plain form: texts bare, lists [a b], objects map[k:v].
std::string PlainForm(const Value& v) {
  switch (v.type()) {
    case Value::Type::kNull:
      return "<nil>";
    case Value::Type::kBool:
      return v.AsBool() ? "true" : "false";
    case Value::Type::kNumber:
    case Value::Type::kString:
      return v.Text();
    case Value::Type::kArray: {
      std::string s = "[";
      for (size_t i = 0; i < v.Items().size(); ++i) {
        if (i) s += " ";
        s += PlainForm(v.Items()[i]);
      }
      return s + "]";
    }
    case Value::Type::kObject: {
      std::map<std::string, std::string> sorted;
      for (const auto& m : v.Members()) sorted[m.key] = PlainForm(m.value);
      std::string s = "map[";
      bool first = true;
      for (const auto& [k, pv] : sorted) {
        if (!first) s += " ";
        first = false;
        s += k + ":" + pv;
      }
      return s + "]";
    }
  }
  return "";
}


// A member of the document that has the wrong shape: what it holds, where
// it stands and what it should have been.
Error ReadError(const Value& v, std::string_view field, std::string_view of, std::string_view want) {
  return base::Errorf("cannot decode %s into field %s of %s (%s)", base::json::TypeWithArticle(v.type()), field, of,
                      want);
}

// Checks a resource object's members as a reader of the Node record would.
Error ValidateNode(const Value& n) {
  if (!n.IsObject()) return ReadError(n, "data", "the document", "a resource object");
  for (const char* k : {"type", "id", "client-id"}) {
    const Value* m = n.Find(k);
    if (m != nullptr && !m->IsNull() && !m->IsString()) {
      return ReadError(*m, k, "a resource object", "a string");
    }
  }
  for (const char* k : {"attributes", "relationships", "links", "meta"}) {
    const Value* m = n.Find(k);
    if (m != nullptr && !m->IsNull() && !m->IsObject()) {
      return ReadError(*m, k, "a resource object", "an object");
    }
  }
  return {};
}

std::string StringMember(const Value& n, std::string_view key) {
  const Value* m = n.Find(key);
  return m != nullptr && m->IsString() ? m->Text() : std::string();
}

// Stores a JSON number into an integer or float field, refusing what does
// not fit.
Error handleNumeric(double d, std::string_view text, Ref fv, const base::FieldInfo* f) {
  if (fv.kind() == Kind::kOptional) {
    const auto& e = fv.type->Elem();
    if (e.kind() != Kind::kInt && e.kind() != Kind::kUint && e.kind() != Kind::kFloat && e.kind() != Kind::kDuration) {
      return ErrUnknownFieldNumberType;
    }
    fv = Ref{&e, fv.type->Emplace(fv.ptr)};
  }
  auto range = [&]() {
    return base::Errorf("jsonapi: number %s is out of range of struct field `%s` (%s)", text,
                        f ? f->name() : std::string("id"), fv.type->Name());
  };
  const auto& t = *fv.type;
  // An integer written in full is read exactly: a double holds only 53 bits,
  // and the encoder writes every digit of a 64-bit number.
  bool integer_text = !text.empty() && text.find_first_not_of("-0123456789") == std::string_view::npos;
  if (integer_text && t.kind() == Kind::kInt) {
    auto [i, err] = base::ParseInt(text);
    if (err || !t.FitsInt(i)) return range();
    t.SetInt(fv.ptr, i);
    return {};
  }
  if (integer_text && t.kind() == Kind::kUint) {
    auto [u, err] = base::ParseUint(text);
    if (err || !t.FitsUint(u)) return range();
    t.SetUint(fv.ptr, u);
    return {};
  }
  switch (t.kind()) {
    case Kind::kInt:
    case Kind::kDuration: {
      double tr = std::trunc(d);
      if (!std::isfinite(tr) || tr < -9223372036854775808.0 || tr >= 9223372036854775808.0) return range();
      auto i = static_cast<int64_t>(tr);
      if (t.kind() == Kind::kDuration) {
        t.SetDuration(fv.ptr, base::Duration(i));
        return {};
      }
      if (!t.FitsInt(i)) return range();
      t.SetInt(fv.ptr, i);
      return {};
    }
    case Kind::kUint: {
      double tr = std::trunc(d);
      if (!std::isfinite(tr) || tr < 0 || tr >= 18446744073709551616.0) return range();
      auto u = static_cast<uint64_t>(tr);
      if (!t.FitsUint(u)) return range();
      t.SetUint(fv.ptr, u);
      return {};
    }
    case Kind::kFloat:
      if (!t.FitsFloat(d)) return range();
      t.SetFloat(fv.ptr, d);
      return {};
    default:
      return ErrUnknownFieldNumberType;
  }
}

Error handleTime(const Value& v, const std::vector<std::string>& tag, Ref fv) {
  bool iso = internal::HasOption(tag, "iso8601");
  bool rfc = internal::HasOption(tag, "rfc3339");
  base::Time t;
  if (iso) {
    if (!v.IsString()) return ErrInvalidISO8601;
    const std::string& s = v.Text();
    auto [pt, err] =
        base::ParseTime(s.find('.') != std::string::npos ? kISO8601FracLayout : internal::kISO8601Layout, s);
    if (err) return ErrInvalidISO8601;
    t = pt.UTC();
  } else if (rfc) {
    if (!v.IsString()) return ErrInvalidRFC3339;
    auto [pt, err] = base::ParseTime(base::kLayoutRFC3339Nano, v.Text());
    if (err) return ErrInvalidRFC3339;
    t = pt;
  } else {
    if (!v.IsNumber()) return ErrInvalidTime;
    auto [d, err] = v.AsFloat();
    double tr = std::trunc(d);
    if (err || !std::isfinite(tr) || std::fabs(tr) > 9.2e18) return ErrInvalidTime;
    t = base::Time::Unix(static_cast<int64_t>(tr)).Local();
  }
  if (fv.kind() == Kind::kOptional) fv = Ref{&fv.type->Elem(), fv.type->Emplace(fv.ptr)};
  fv.type->SetTime(fv.ptr, t);
  return {};
}

// A nested attribute record: decoded from an object of attributes only.
Error handleStruct(const Value& v, Ref rec) {
  if (!v.IsObject()) {
    return base::Errorf("cannot decode %s into a nested attribute (an object)",
                        base::json::TypeWithArticle(v.type()));
  }
  if (!internal::HasCodecTags(*rec.type)) {
    // A record of plain JSON keys is read by those keys, as it is written.
    return base::json::FromValue(v, rec);
  }
  Value node = Value::Object();
  node.Set("attributes", v);
  State st;
  return unmarshalNode(node, rec, st);
}

bool IsPlainString(const TypeInfo& t) { return t.cpp_type() == typeid(std::string); }

Error unmarshalAttribute(const Value& v, const std::vector<std::string>& tag, const base::FieldInfo& f, Ref fv,
                         const TypeInfo& owner) {
  const auto& t = *fv.type;
  if (IsNullable(t)) {
    if (auto err = unmarshalAttribute(v, tag, f, internal::NullableValue(fv), owner)) return err;
    internal::NullableSetValue(fv);
    return {};
  }
  if (t.kind() == Kind::kList && IsPlainString(t.Elem())) {
    if (!v.IsArray()) return guardError(owner);
    std::vector<std::string> out;
    for (const auto& e : v.Items()) {
      if (!e.IsString()) return guardError(owner);
      out.push_back(e.Text());
    }
    fv.As<std::vector<std::string>>() = std::move(out);
    return {};
  }
  if (t.kind() == Kind::kTime || (t.kind() == Kind::kOptional && t.Elem().kind() == Kind::kTime)) {
    return handleTime(v, tag, fv);
  }
  if (t.kind() == Kind::kJson) {
    fv.As<Value>() = v;
    return {};
  }
  if (t.kind() == Kind::kRecord) return handleStruct(v, fv);
  if (t.kind() == Kind::kList && (t.Elem().kind() == Kind::kRecord || t.Elem().kind() == Kind::kOptional)) {
    if (!v.IsArray()) return guardError(owner);
    t.Resize(fv.ptr, 0);
    const auto& e = t.Elem();
    for (const auto& item : v.Items()) {
      size_t n = t.Len(fv.ptr);
      Ref m{&e, t.Append(fv.ptr)};
      Error err;
      if (e.kind() == Kind::kOptional) {
        if (!item.IsObject() || e.Elem().kind() != Kind::kRecord) {
          err = ErrInvalidType;
        } else {
          err = handleStruct(item, Ref{&e.Elem(), e.Emplace(m.ptr)});
        }
      } else {
        err = handleStruct(item, m);
      }
      if (err) t.Resize(fv.ptr, n);  // entries that fail are left out
    }
    return {};
  }
  if (v.IsNumber()) {
    auto [d, err] = v.AsFloat();
    if (err) return err;
    return handleNumeric(d, v.Text(), fv, &f);
  }
  if (t.kind() == Kind::kOptional) {
    const auto& e = t.Elem();
    auto unsupported = [&]() {
      std::string target = e.Name();
      std::string kind = e.KindWord();
      if (target != kind) target = base::Sprintf("%s (%s)", target, kind);
      return Error(std::make_shared<ErrUnsupportedPtrType>(PlainForm(v), std::string(ValueKindWord(v)), f.name(), target));
    };
    if (v.IsString() && IsPlainString(e)) {
      e.SetString(t.Emplace(fv.ptr), v.Text());
      return {};
    }
    if (v.IsBool() && e.kind() == Kind::kBool && e.cpp_type() == typeid(bool)) {
      e.SetBool(t.Emplace(fv.ptr), v.AsBool());
      return {};
    }
    if (v.IsObject() && e.kind() == Kind::kRecord) {
      if (handleStruct(v, Ref{&e, t.Emplace(fv.ptr)})) return unsupported();
      return {};
    }
    // An optional list or map (present, possibly empty, as against absent)
    // is read as the list or map itself.
    if ((v.IsArray() && e.kind() == Kind::kList) || (v.IsObject() && e.kind() == Kind::kMap)) {
      return unmarshalAttribute(v, tag, f, Ref{&e, t.Emplace(fv.ptr)}, owner);
    }
    return unsupported();
  }
  if (v.IsString() && t.kind() == Kind::kString) {
    t.SetString(fv.ptr, v.Text());
    return {};
  }
  if (v.IsBool() && t.kind() == Kind::kBool) {
    t.SetBool(fv.ptr, v.AsBool());
    return {};
  }
  if (v.IsArray() && t.kind() == Kind::kList) {
    if (t.Elem().kind() != Kind::kJson) return guardError(owner);
    fv.As<std::vector<Value>>() = v.Items();
    return {};
  }
  if (v.IsObject() && t.kind() == Kind::kMap) {
    if (t.Elem().kind() != Kind::kJson) return guardError(owner);
    auto& m = fv.As<std::map<std::string, Value>>();
    m.clear();
    for (const auto& mem : v.Members()) m[mem.key] = mem.value;
    return {};
  }
  return ErrInvalidType;
}

// Choice record members by the JSON:API type of their record.
base::Result<std::map<std::string, const base::FieldInfo*>> choiceStructMapping(const TypeInfo& choice) {
  std::map<std::string, const base::FieldInfo*> out;
  if (choice.kind() != Kind::kRecord) return out;
  for (const auto& f : choice.Record().fields()) {
    const auto& ft = f.type();
    if (ft.kind() != Kind::kOptional || ft.Elem().kind() != Kind::kRecord) continue;
    auto [type, err] = PrimaryType(ft.Elem());
    if (err) return err;
    out[type] = &f;  // the last member of a type counts
  }
  return out;
}

// The included resource behind an identifier, unless it is being decoded
// further up the same path.
const Value* fullNode(const Value& ident, const State& st, std::string* key) {
  *key = StringMember(ident, "type") + "," + StringMember(ident, "id");
  if (st.table != nullptr && st.visiting.size() < kMaxIncludedDepth) {
    auto it = st.table->find(*key);
    if (it != st.table->end() && !st.visiting.count(*key)) return it->second;
  }
  key->clear();
  return &ident;
}

// Fills `member` (a record, or a choice record for a polyrelation) from the
// related resource `ident`.
Error unmarshalNodeMaybeChoice(const Value& ident, Ref member,
                               const std::map<std::string, const base::FieldInfo*>* choices, State& st) {
  std::string key;
  const Value* full = fullNode(ident, st, &key);
  if (auto err = ValidateNode(*full)) return err;
  if (!key.empty()) st.visiting.insert(key);
  Error err;
  if (choices == nullptr) {
    if (member.kind() != Kind::kRecord) {
      err = guardError(*member.type);
    } else {
      err = unmarshalNode(*full, member, st);
    }
  } else {
    auto it = choices->find(StringMember(*full, "type"));
    if (it != choices->end()) {
      Ref slot = member.Field(*it->second);
      err = unmarshalNode(*full, Ref{&slot.type->Elem(), slot.type->Emplace(slot.ptr)}, st);
    }
  }
  if (!key.empty()) st.visiting.erase(key);
  return err;
}

// The target behind a relation field's slot: a record, made when optional.
Ref MakeTarget(Ref slot) {
  if (slot.kind() == Kind::kOptional) return Ref{&slot.type->Elem(), slot.type->Emplace(slot.ptr)};
  return slot;
}

// The split codec tags of one record type's fields, with what the decoder
// derives from them alone. A record type's tags never change, so they are
// split once per type, not once per decoded record.
struct RecordTags {
  std::vector<std::vector<std::string>> tags;  // per field; empty: untagged
  size_t stop = 0;                             // the first malformed tag, or the field count
  std::map<std::string, const TypeInfo*> polys;
};

const RecordTags& recordTags(const TypeInfo& record) {
  // Type descriptors live as long as the program: their addresses are keys.
  static std::mutex mu;
  static auto* cache = new std::unordered_map<const TypeInfo*, std::unique_ptr<const RecordTags>>;
  std::lock_guard lock(mu);
  auto& slot = (*cache)[&record];
  if (!slot) {
    auto rt = std::make_unique<RecordTags>();
    const auto& fields = record.Record().fields();
    rt->stop = fields.size();
    rt->tags.reserve(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      rt->tags.push_back(internal::SplitTag(fields[i]));
      const auto& tag = rt->tags.back();
      if (tag.empty() || rt->stop < fields.size()) continue;
      if (!internal::ShapeOK(tag)) {
        rt->stop = i;
        continue;
      }
      if (tag[0] == internal::kPolyRelation) rt->polys[tag[1]] = &fields[i].type();
    }
    slot = std::move(rt);
  }
  return *slot;
}

using Tag = std::vector<std::string>;

// A primary tag: the node's type must be the tag's, and its id fills the field.
Error UnmarshalPrimary(const Value& node, const Tag& tag, Ref fv) {
  std::string type = StringMember(node, "type");
  if (type != tag[1]) {
    return base::Errorf("Trying to Unmarshal an object of type %#v, but %#v does not match", type, tag[1]);
  }
  std::string id = StringMember(node, "id");
  if (id.empty()) return {};
  Ref slot = fv;
  if (slot.kind() == Kind::kOptional && slot.type->Elem().kind() == Kind::kString) slot = MakeTarget(slot);
  if (slot.kind() == Kind::kString) {
    slot.type->SetString(slot.ptr, id);
    return {};
  }
  auto [d, perr] = base::ParseFloat(id);
  if (perr || handleNumeric(d, id, slot, nullptr)) return ErrBadJSONAPIID;
  return {};
}

Error UnmarshalClientID(const Value& node, Ref fv, const TypeInfo& record) {
  std::string cid = StringMember(node, "client-id");
  if (cid.empty()) return {};
  if (!IsPlainString(*fv.type)) return guardError(record);
  fv.type->SetString(fv.ptr, cid);
  return {};
}

Error UnmarshalAttr(const Value* attrs, const Tag& tag, const base::FieldInfo& f, Ref fv, const TypeInfo& record) {
  if (attrs == nullptr || !attrs->IsObject() || attrs->size() == 0) return {};
  const Value* v = attrs->Find(tag[1]);
  if (v == nullptr) return {};
  if (v->IsNull()) {
    // An explicit null is kept apart from an absent attribute, as the
    // encoder writes it.
    if (IsNullable(*fv.type)) internal::NullableSetNull(fv);
    return {};
  }
  return unmarshalAttribute(*v, tag, f, fv, record);
}

// A to-many relation: the list is filled from the relation's data, kept as
// far as its last good member; a bad member is remembered, not returned.
void UnmarshalToMany(const Value& rel, Ref fv, const std::map<std::string, const base::FieldInfo*>* choices, State& st,
                     Error& remembered) {
  const auto& t = *fv.type;
  t.Resize(fv.ptr, 0);
  const Value* data = rel.IsObject() ? rel.Find("data") : nullptr;
  if (data == nullptr || !data->IsArray()) return;
  for (const auto& entry : data->Items()) {
    size_t n = t.Len(fv.ptr);
    Ref member = MakeTarget(Ref{&t.Elem(), t.Append(fv.ptr)});
    Error err = entry.IsObject() ? unmarshalNodeMaybeChoice(entry, member, choices, st) : guardError(*member.type);
    if (err) {
      t.Resize(fv.ptr, n);
      remembered = err;
      return;
    }
  }
}

// A to-one relation. A field that another, polymorphic, relation of the
// same name fills is left to it; a malformed relation is remembered.
Error UnmarshalToOne(const Value& rel, const Tag& tag, Ref fv,
                     const std::map<std::string, const base::FieldInfo*>* choices, const RecordTags& rt,
                     const TypeInfo& record, State& st, Error& remembered) {
  if (choices == nullptr) {
    auto it = rt.polys.find(tag[1]);
    if (it != rt.polys.end() && it->second->cpp_type() != fv.type->cpp_type()) return {};
  }
  const Value* data = nullptr;
  if (!rel.IsObject()) {
    remembered = base::Errorf("Could not unmarshal json: %w",
                              ReadError(rel, "relationships", "a resource object", "a relationship object"));
  } else {
    data = rel.Find("data");
    if (data != nullptr && !data->IsNull() && !data->IsObject()) {
      remembered = base::Errorf("Could not unmarshal json: %w",
                                ReadError(*data, "data", "a relationship object", "a resource object"));
      data = nullptr;
    }
  }
  if (data == nullptr || data->IsNull()) return {};
  if (fv.kind() != Kind::kOptional && fv.kind() != Kind::kRecord) return guardError(record);
  return unmarshalNodeMaybeChoice(*data, MakeTarget(fv), choices, st);
}

Error UnmarshalRelation(const Value* rels, const Tag& tag, bool poly, Ref fv, const RecordTags& rt,
                        const TypeInfo& record, State& st, Error& remembered) {
  if (rels == nullptr || !rels->IsObject()) return {};
  const Value* rel = rels->Find(tag[1]);
  if (rel == nullptr || rel->IsNull()) return {};
  std::map<std::string, const base::FieldInfo*> choices;
  const TypeInfo* member_type = fv.kind() == Kind::kList ? &fv.type->Elem() : fv.type;
  if (poly) {
    const TypeInfo* ct = member_type->kind() == Kind::kOptional ? &member_type->Elem() : member_type;
    auto [c, err] = choiceStructMapping(*ct);
    if (err) return err;
    choices = std::move(c);
  }
  if (fv.kind() == Kind::kList) {
    UnmarshalToMany(*rel, fv, poly ? &choices : nullptr, st, remembered);
    return {};
  }
  return UnmarshalToOne(*rel, tag, fv, poly ? &choices : nullptr, rt, record, st, remembered);
}

Links ReadLinks(const Value& links) {
  Links out;
  for (const auto& m : links.Members()) {
    if (m.value.IsObject()) {
      Link l;
      if (const Value* h = m.value.Find("href"); h != nullptr && h->IsString()) l.href = h->Text();
      if (const Value* mm = m.value.Find("meta"); mm != nullptr && mm->IsObject()) {
        for (const auto& e : mm->Members()) l.meta[e.key] = e.value;
      }
      out[m.key] = std::move(l);
    } else if (m.value.IsString()) {
      out[m.key] = m.value.Text();
    } else {
      out[m.key] = m.value;
    }
  }
  return out;
}

Error UnmarshalLinks(const Value& node, Ref fv, const TypeInfo& record) {
  const Value* links = node.Find("links");
  if (links == nullptr || !links->IsObject()) return {};
  Ref slot = fv;
  if (slot.kind() == Kind::kOptional && slot.type->Elem().cpp_type() == typeid(Links)) slot = MakeTarget(slot);
  if (slot.type->cpp_type() != typeid(Links)) return guardError(record);
  slot.As<Links>() = ReadLinks(*links);
  return {};
}

Error unmarshalNode(const Value& node, Ref target, State& st) {
  if (target.kind() != Kind::kRecord || !node.IsObject()) return guardError(*target.type);
  const TypeInfo& record = *target.type;
  const auto& fields = record.Record().fields();
  const RecordTags& rt = recordTags(record);
  const Value* attrs = node.Find("attributes");
  const Value* rels = node.Find("relationships");
  Error remembered;
  for (size_t i = 0; i < rt.stop; ++i) {
    const Tag& tag = rt.tags[i];
    if (tag.empty()) continue;
    const std::string& ann = tag[0];
    Ref fv = target.Field(fields[i]);
    Error err;
    if (ann == internal::kPrimary) {
      err = UnmarshalPrimary(node, tag, fv);
    } else if (ann == internal::kClientID) {
      err = UnmarshalClientID(node, fv, record);
    } else if (ann == internal::kAttr) {
      err = UnmarshalAttr(attrs, tag, fields[i], fv, record);
    } else if (ann == internal::kRelation || ann == internal::kPolyRelation) {
      err = UnmarshalRelation(rels, tag, ann == internal::kPolyRelation, fv, rt, record, st, remembered);
    } else if (ann == internal::kLinks) {
      err = UnmarshalLinks(node, fv, record);
    } else {
      remembered = base::Errorf("Unsupported jsonapi tag annotation, %s", ann);
    }
    if (err) return err;
  }
  if (rt.stop < fields.size()) return ErrBadJSONAPIStructTag;
  return remembered;
}

struct Document {
  Value root;
  Table table;
};

Error ReadDocument(std::string_view data, Document& doc, bool many) {
  auto [root, err] = base::json::Parse(data, base::json::ParseOptions{.keep_number_text = false});
  if (err) return err;
  doc.root = std::move(root);
  if (!doc.root.IsObject()) {
    return base::Errorf("cannot decode %s into a JSON:API document (an object)",
                        base::json::TypeWithArticle(doc.root.type()));
  }
  if (const Value* d = doc.root.Find("data"); d != nullptr && !d->IsNull()) {
    if (many) {
      if (!d->IsArray()) return ReadError(*d, "data", "the document", "a list of resource objects");
      for (const auto& n : d->Items()) {
        if (auto e = ValidateNode(n)) return e;
      }
    } else if (auto e = ValidateNode(*d)) {
      return e;
    }
  }
  if (const Value* inc = doc.root.Find("included"); inc != nullptr && !inc->IsNull()) {
    if (!inc->IsArray()) return ReadError(*inc, "included", "the document", "a list of resource objects");
    for (const auto& n : inc->Items()) {
      if (auto e = ValidateNode(n)) return e;
      doc.table[StringMember(n, "type") + "," + StringMember(n, "id")] = &n;
    }
  }
  return {};
}

}  // namespace

Error UnmarshalPayload(std::string_view data, Ref target) {
  Document doc;
  if (auto err = ReadDocument(data, doc, false)) return err;
  State st;
  st.table = doc.table.empty() ? nullptr : &doc.table;
  const Value* d = doc.root.Find("data");
  Ref rec = target;
  if (rec.kind() == Kind::kOptional) {
    if (rec.type->Elem().kind() != Kind::kRecord) return guardError(*rec.type);
    if (d == nullptr || d->IsNull()) return guardError(rec.type->Elem());
    rec = MakeTarget(rec);
  }
  if (rec.kind() != Kind::kRecord) return guardError(*rec.type);
  if (d == nullptr || d->IsNull()) return guardError(*rec.type);
  return unmarshalNode(*d, rec, st);
}

Error UnmarshalManyPayload(std::string_view data, Ref list) {
  if (list.kind() != Kind::kList) base::FieldsMisuse("jsonapi.UnmarshalManyPayload: not a list: " + list.type->Name());
  const auto& t = *list.type;
  t.Resize(list.ptr, 0);
  Document doc;
  if (auto err = ReadDocument(data, doc, true)) return err;
  State st;
  st.table = &doc.table;
  const Value* d = doc.root.Find("data");
  if (d == nullptr || d->IsNull()) return {};
  for (const auto& n : d->Items()) {
    Ref m = MakeTarget(Ref{&t.Elem(), t.Append(list.ptr)});
    Error err = m.kind() == Kind::kRecord ? unmarshalNode(n, m, st) : guardError(*m.type);
    if (err) {
      t.Resize(list.ptr, 0);
      return err;
    }
  }
  return {};
}

}  // namespace jsonapi
