/*
 * Turns an options record into the text of a URL query in two steps. QueryValuesOf walks the
 * record's fields by reflection and collects their texts under each key; encodeQueryParams then
 * writes the collected values as escaped pairs. Nested records recurse with the name built so far
 * as their scope, and TextOf renders the single values. The map between the steps is ordered, so
 * the output follows key order, not field order.
 */
#include "libs/zne/query.h"

#include "libs/base/core/format.h"
#include "libs/base/json/json.h"
#include "libs/base/core/strconv.h"
#include "libs/cleanhttp/url.h"
#include "libs/zne/internal.h"

namespace zne {
namespace {

using base::ConstRef;
using base::Kind;

// Decides what `omitempty` drops. Times are asked directly; other kinds go by their type's own
// emptiness, under which an optional holding false is not empty and is still sent.
bool IsZero(ConstRef v) {
  if (v.kind() == Kind::kTime) return v.type->GetTime(v.ptr).IsZero();
  return v.type->IsEmpty(v.ptr);
}

// A value in its plain text form; records as "{a b}".
std::string TextOf(ConstRef v) {
  const auto& t = *v.type;
  switch (t.kind()) {
    case Kind::kBool:
      return t.GetBool(v.ptr) ? "true" : "false";
    case Kind::kInt:
      return std::to_string(t.GetInt(v.ptr));
    case Kind::kUint:
      return std::to_string(t.GetUint(v.ptr));
    case Kind::kFloat:
      return base::FormatFloat(t.GetFloat(v.ptr), 'f', -1);
    case Kind::kString:
      return t.GetString(v.ptr);
    case Kind::kTime:
      return t.GetTime(v.ptr).Format(base::kLayoutRFC3339);
    case Kind::kDuration:
      // A duration becomes a bare count of nanoseconds, so one second is written as 1000000000.
      return std::to_string(t.GetDuration(v.ptr).Nanoseconds());
    case Kind::kOptional:
      // An unset optional gives an empty text, so without `omitempty` its key is still sent, with
      // nothing after the equals sign.
      return t.Has(v.ptr) ? TextOf(ConstRef{&t.Elem(), t.Get(v.ptr)}) : "";
    case Kind::kRecord: {
      std::string s = "{";
      bool first = true;
      for (const auto& f : t.Record().fields()) {
        if (!first) s += " ";
        first = false;
        s += TextOf(v.Field(f));
      }
      return s + "}";
    }
    case Kind::kList: {
      std::string s = "[";
      for (size_t i = 0; i < t.Len(v.ptr); ++i) {
        if (i) s += " ";
        s += TextOf(ConstRef{&t.Elem(), t.At(v.ptr, i)});
      }
      return s + "]";
    }
    case Kind::kJson:
      return v.As<base::json::Value>().String();
    default:
      return "";
  }
}

base::Error ReflectValue(QueryValues& out, ConstRef rec, const std::string& scope) {
  for (const auto& f : rec.type->Record().fields()) {
    std::string_view tag = f.Tag("url");
    if (tag == "-") continue;
    ConstRef fv = rec.Field(f);
    // An embedded record without a tag adds no level to the name: its fields join the enclosing
    // scope, as the page options do.
    if (f.embedded() && tag.empty()) {
      ConstRef inner = fv;
      if (inner.kind() == Kind::kOptional) {
        if (!inner.type->Has(inner.ptr)) continue;
        inner = ConstRef{&inner.type->Elem(), inner.type->Get(inner.ptr)};
      }
      if (inner.kind() == Kind::kRecord) {
        if (auto err = ReflectValue(out, inner, scope)) return err;
        continue;
      }
    }
    std::string name(f.TagName("url"));
    if (name.empty()) name = f.name();
    // Scope "filter" and field "name" give the key "filter[name]".
    if (!scope.empty()) name = scope + "[" + name + "]";
    // Tested on the field before its optional is opened; testing the inner value instead would
    // lose an explicit false.
    if (f.HasOption("url", "omitempty") && IsZero(fv)) continue;
    ConstRef target = fv;
    if (target.kind() == Kind::kOptional && target.type->Has(target.ptr)) {
      target = ConstRef{&target.type->Elem(), target.type->Get(target.ptr)};
    }
    // A list, also one that is present in an optional, gives one value per
    // element.
    if (target.kind() == Kind::kList) {
      // An empty list still creates its key here, but encodeQueryParams writes nothing for a key
      // without values.
      auto& vals = out[name];
      for (size_t i = 0; i < target.type->Len(target.ptr); ++i) {
        vals.push_back(TextOf(ConstRef{&target.type->Elem(), target.type->At(target.ptr, i)}));
      }
      continue;
    }
    if (target.kind() == Kind::kRecord) {
      if (auto err = ReflectValue(out, target, name)) return err;
      continue;
    }
    out[name].push_back(TextOf(fv));
  }
  return {};
}

}  // namespace

base::Result<QueryValues> QueryValuesOf(base::ConstRef opts) {
  QueryValues out;
  // A reference without a type stands for no options and gives an empty query, as does an unset
  // optional below.
  if (opts.type == nullptr) return out;
  if (opts.kind() == Kind::kOptional) {
    if (!opts.type->Has(opts.ptr)) return out;
    opts = ConstRef{&opts.type->Elem(), opts.type->Get(opts.ptr)};
  }
  if (opts.kind() != Kind::kRecord) {
    return base::Errorf("query: Values() expects struct input. Got %v", opts.type->KindWord());
  }
  if (auto err = ReflectValue(out, opts, "")) return err;
  return out;
}

std::string encodeQueryParams(const QueryValues& values) {
  std::string out;
  for (const auto& [key, vals] : values) {
    std::vector<std::string> list = vals;
    // Several values of these keys become one comma-separated value, and the comma is escaped
    // afterwards: include with a and b gives "include=a%2Cb". Other keys repeat, once per value.
    if (list.size() > 1 && (key == "include" || key.find("filter[") != std::string::npos)) {
      std::string joined;
      for (size_t i = 0; i < list.size(); ++i) joined += (i ? "," : "") + list[i];
      list = {joined};
    }
    for (const auto& v : list) {
      if (!out.empty()) out += "&";
      out += cleanhttp::QueryEscape(key) + "=" + cleanhttp::QueryEscape(v);
    }
  }
  return out;
}

}  // namespace zne
