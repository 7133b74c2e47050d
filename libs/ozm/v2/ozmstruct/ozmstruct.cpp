/*
 * Fills records and maps from configuration bodies, guided by the "ozm" tags of the record's
 * fields. ImpliedBodySchema turns the tags into a schema, the body is split by that schema, and
 * DecodeBodyToStruct then hands attributes to DecodeExpression and blocks to DecodeBlocks. Blocks
 * lead back to DecodeBodyToValue, so nested records are handled by recursion. Problems in the
 * configuration are collected as diagnostics while decoding continues; mistakes in the record's
 * description go to base::Stop.
 */
#include "libs/ozm/v2/ozmstruct/ozmstruct.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/dynval/convert.h"
#include "libs/dynval/native.h"

namespace ozmstruct {
namespace {

using AttrRef = std::shared_ptr<const ozm::Attribute>;

// The field kinds that are filled as they stand instead of through values.
bool IsBody(const base::TypeInfo& t) { return t.cpp_type() == typeid(ozm::BodyPtr); }
bool IsAttrRef(const base::TypeInfo& t) { return t.cpp_type() == typeid(AttrRef); }
bool IsExpression(const base::TypeInfo& t) { return t.cpp_type() == typeid(ozm::ExprPtr); }
bool IsAttributes(const base::TypeInfo& t) { return t.cpp_type() == typeid(ozm::Attributes); }

// FieldIndex counts within the record's fields(); Name goes into the block schema and is the key
// that links a label to its label_range field.
struct LabelField {
  size_t FieldIndex;
  std::string Name;
};

// What each field of a record receives, by field index. Maps are ordered by
// name, which fixes the order in which fields are visited.
struct FieldTags {
  std::map<std::string, size_t> Attributes;
  std::map<std::string, size_t> Blocks;
  // A list and not a map, because labels are matched by position: the first label field declared
  // receives the block's first label.
  std::vector<LabelField> Labels;
  std::optional<size_t> Remain;
  std::optional<size_t> Body;
  // Holds a subset of the names in Attributes, those whose absence is allowed by tag.
  std::map<std::string, bool> Optional;
  // The range maps are keyed by the name of the attribute or label they describe, so a range field
  // finds its partner by using the same name in its tag.
  std::map<std::string, size_t> AttributeRange;
  std::map<std::string, size_t> AttributeNameRange;
  std::map<std::string, size_t> AttributeValueRange;
  std::optional<size_t> DefRange;
  std::optional<size_t> TypeRange;
  std::map<std::string, size_t> LabelRange;
};

void SetOnce(std::optional<size_t>& slot, size_t i, const char* kind) {
  if (slot) base::Stop(base::Sprintf("only one '%s' tag is permitted", kind));
  slot = i;
}

// Splits each tag at its first comma: "source" gives an attribute of that name, "outputs,optional"
// an attribute that may be missing, and ",remain" an empty name with the kind "remain". Fields
// without an "ozm" tag are passed over and stay untouched by decoding.
FieldTags GetFieldTags(const base::RecordInfo& rec) {
  FieldTags ret;
  const auto& fields = rec.fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string_view tag = fields[i].Tag("ozm");
    if (tag.empty()) continue;
    std::string name(tag), kind = "attr";
    if (size_t comma = tag.find(','); comma != std::string_view::npos) {
      name = std::string(tag.substr(0, comma));
      kind = std::string(tag.substr(comma + 1));
    }
    if (kind == "attr") {
      ret.Attributes[name] = i;
    } else if (kind == "block") {
      ret.Blocks[name] = i;
    } else if (kind == "label") {
      ret.Labels.push_back({i, name});
    } else if (kind == "remain") {
      SetOnce(ret.Remain, i, "remain");
    } else if (kind == "body") {
      SetOnce(ret.Body, i, "body");
    } else if (kind == "def_range") {
      SetOnce(ret.DefRange, i, "def_range");
    } else if (kind == "type_range") {
      SetOnce(ret.TypeRange, i, "type_range");
    } else if (kind == "optional") {
      ret.Attributes[name] = i;
      ret.Optional[name] = true;
    } else if (kind == "label_range") {
      ret.LabelRange[name] = i;
    } else if (kind == "attr_range") {
      ret.AttributeRange[name] = i;
    } else if (kind == "attr_name_range") {
      ret.AttributeNameRange[name] = i;
    } else if (kind == "attr_value_range") {
      ret.AttributeValueRange[name] = i;
    } else {
      base::Stop(
          base::Sprintf("invalid ozm field tag kind %q on %s %q", kind, fields[i].type().Name(), fields[i].name()));
    }
  }
  return ret;
}

// The record type a block field holds: the field's type without one list
// level and then one optional level. `ptr` tells whether the optional level was there.
const base::TypeInfo& BlockRecordType(const base::FieldInfo& f, bool* list, bool* ptr) {
  // The list level is taken off before the optional one, so a list of optional records passes with
  // both flags set, while an optional list of records ends in base::Stop.
  const base::TypeInfo* t = &f.type();
  *list = t->kind() == base::Kind::kList;
  if (*list) t = &t->Elem();
  *ptr = t->kind() == base::Kind::kOptional;
  if (*ptr) t = &t->Elem();
  if (t->kind() != base::Kind::kRecord) {
    base::Stop(base::Sprintf("ozm 'block' tag kind cannot be applied to %s field %s: struct required", f.type().Name(),
                             f.name()));
  }
  return *t;
}

// Accepts a record or an optional record, and names the type as given, not the unwrapped one, when
// it is neither.
const base::RecordInfo& RecordOf(const base::TypeInfo& target) {
  const base::TypeInfo* t = &target;
  if (t->kind() == base::Kind::kOptional) t = &t->Elem();
  if (t->kind() != base::Kind::kRecord) {
    base::Stop(base::Sprintf("given value must be struct, not %s", target.Name()));
  }
  return t->Record();
}

ozm::Range& RangeField(base::Ref rec, const base::FieldInfo& f) { return rec.Field(f).As<ozm::Range>(); }

// Declared ahead because bodies and blocks decode each other.
ozm::Diagnostics DecodeBodyToValue(const ozm::BodyPtr& body, const ozm::EvalContext* ctx, base::Ref v);

ozm::Diagnostics DecodeBlockToValue(const ozm::Block& block, const ozm::EvalContext* ctx, base::Ref v) {
  // Block fields reach this point only with a type that passed BlockRecordType, so v is a record
  // and the Record() calls below hold.
  ozm::Diagnostics diags = DecodeBodyToValue(block.Body, ctx, v);
  const auto& fields = v.type->Record().fields();
  FieldTags tags = GetFieldTags(v.type->Record());
  // Stops at the shorter of the two lists: with two label fields and one label, the second field
  // keeps its old value.
  for (size_t li = 0; li < tags.Labels.size() && li < block.Labels.size(); ++li) {
    const auto& lf = tags.Labels[li];
    base::Ref field = v.Field(fields[lf.FieldIndex]);
    if (field.kind() != base::Kind::kString) {
      base::Stop(base::Sprintf("ozm 'label' field %s must be a string, not %s", fields[lf.FieldIndex].name(),
                               field.type->Name()));
    }
    field.type->SetString(field.ptr, block.Labels[li]);
    if (auto it = tags.LabelRange.find(lf.Name); it != tags.LabelRange.end() && li < block.LabelRanges.size()) {
      RangeField(v, fields[it->second]) = block.LabelRanges[li];
    }
  }
  if (tags.TypeRange) RangeField(v, fields[*tags.TypeRange]) = block.TypeRange;
  if (tags.DefRange) RangeField(v, fields[*tags.DefRange]) = block.DefRange;
  return diags;
}

// The blocks of one type for one block field.
void DecodeBlocks(const std::string& type, const ozm::Blocks& blocks, const ozm::BodyPtr& body,
                  const ozm::EvalContext* ctx, base::Ref rec, const base::FieldInfo& f, ozm::Diagnostics& diags) {
  bool list = false, ptr = false;
  const base::TypeInfo& et = BlockRecordType(f, &list, &ptr);
  base::Ref field = rec.Field(f);
  // An absent block type leaves the list as it was. Otherwise elements already there are decoded
  // into in place, so whatever a block does not set can keep its earlier value.
  if (list) {
    if (blocks.empty()) return;
    const base::TypeInfo& lt = *field.type;
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (i >= lt.Len(field.ptr)) lt.Append(field.ptr);
      // The element's address is taken only after Append, which may move the list's storage.
      void* elem = lt.At(field.ptr, i);
      if (ptr) elem = lt.Elem().Emplace(elem);
      diags.Extend(DecodeBlockToValue(*blocks[i], ctx, base::Ref{&et, elem}));
    }
    // Drops leftovers of an earlier, longer list: three old elements and two blocks leave two.
    if (lt.Len(field.ptr) > blocks.size()) lt.Resize(field.ptr, blocks.size());
    return;
  }
  // With a duplicate no block is decoded at all. The diagnostic points at the second block and
  // mentions the place of the first.
  if (blocks.size() >= 2) {
    ozm::Diagnostic d;
    d.Summary = base::Sprintf("Duplicate %s block", type);
    d.Detail =
        base::Sprintf("Only one %s block is allowed. Another was defined at %s.", type, blocks[0]->DefRange.String());
    d.Subject = blocks[1]->DefRange;
    diags.Append(std::move(d));
    return;
  }
  if (blocks.empty()) {
    // An optional record makes the block optional; a plain one makes it mandatory.
    if (ptr) return;
    ozm::Diagnostic d;
    d.Summary = base::Sprintf("Missing %s block", type);
    d.Detail = base::Sprintf("A %s block is required.", type);
    d.Subject = body->MissingItemRange();
    diags.Append(std::move(d));
    return;
  }
  void* target = ptr ? field.type->Emplace(field.ptr) : field.ptr;
  diags.Extend(DecodeBlockToValue(*blocks[0], ctx, base::Ref{&et, target}));
}

ozm::Diagnostics DecodeBodyToStruct(const ozm::BodyPtr& body, const ozm::EvalContext* ctx, base::Ref v) {
  // partial is true exactly when the record has a remain field. Only then is leftovers set, which
  // is what the remain branch below relies on.
  auto [schema, partial] = ImpliedBodySchema(*v.type);
  ozm::Diagnostics diags;
  ozm::BodyContent content;
  ozm::BodyPtr leftovers;
  if (partial) {
    auto [c, rest, d] = body->PartialContent(schema);
    content = std::move(c);
    leftovers = std::move(rest);
    diags.Extend(d);
  } else {
    auto [c, d] = body->Content(schema);
    content = std::move(c);
    diags.Extend(d);
  }

  const base::RecordInfo& rec = v.type->Record();
  const auto& fields = rec.fields();
  FieldTags tags = GetFieldTags(rec);

  // Receives the whole body, including the parts that other fields take as well.
  if (tags.Body) {
    base::Ref f = v.Field(fields[*tags.Body]);
    if (IsBody(*f.type)) {
      f.As<ozm::BodyPtr>() = body;
    } else {
      diags.Extend(DecodeBodyToValue(body, ctx, f));
    }
  }

  // Receives what the schema did not claim: as a body to decode later, as plain attributes, or
  // decoded at once into a nested record or map.
  if (tags.Remain) {
    base::Ref f = v.Field(fields[*tags.Remain]);
    if (IsBody(*f.type)) {
      f.As<ozm::BodyPtr>() = leftovers;
    } else if (IsAttributes(*f.type)) {
      auto [attrs, d] = leftovers->JustAttributes();
      diags.Extend(d);
      f.As<ozm::Attributes>() = std::move(attrs);
    } else {
      diags.Extend(DecodeBodyToValue(leftovers, ctx, f));
    }
  }

  for (const auto& [name, fi] : tags.Attributes) {
    base::Ref f = v.Field(fields[fi]);
    auto it = content.Attributes.find(name);
    // Raises no diagnostic for the absence, which is a matter for the schema's required flag. The
    // field keeps its value, except that an expression field gets a null expression, so that it
    // can be evaluated like a given one.
    if (it == content.Attributes.end()) {
      if (IsExpression(*f.type)) {
        f.As<ozm::ExprPtr>() = ozm::StaticExpr(dynval::NullVal(dynval::DynamicPseudoType), body->MissingItemRange());
      }
      continue;
    }
    const AttrRef& attr = it->second;
    // The ranges are stored before the value is decoded, so they are filled in even when the value
    // turns out to be unsuitable.
    if (auto r = tags.AttributeRange.find(name); r != tags.AttributeRange.end()) {
      RangeField(v, fields[r->second]) = attr->Range;
    }
    if (auto r = tags.AttributeNameRange.find(name); r != tags.AttributeNameRange.end()) {
      RangeField(v, fields[r->second]) = attr->NameRange;
    }
    if (auto r = tags.AttributeValueRange.find(name); r != tags.AttributeValueRange.end()) {
      RangeField(v, fields[r->second]) = attr->Expr->Range();
    }
    if (IsAttrRef(*f.type)) {
      f.As<AttrRef>() = attr;
    } else if (IsExpression(*f.type)) {
      f.As<ozm::ExprPtr>() = attr->Expr;
    } else {
      diags.Extend(DecodeExpression(attr->Expr, ctx, f));
    }
  }

  auto byType = content.Blocks.ByType();
  // Goes through the tagged fields and not the blocks found, so that a type without any block
  // still reaches DecodeBlocks, where a missing mandatory block is reported.
  for (const auto& [type, fi] : tags.Blocks) {
    auto it = byType.find(type);
    DecodeBlocks(type, it == byType.end() ? ozm::Blocks{} : it->second, body, ctx, v, fields[fi], diags);
  }
  return diags;
}

ozm::Diagnostics DecodeBodyToMap(const ozm::BodyPtr& body, const ozm::EvalContext* ctx, base::Ref v) {
  auto [attrs, diags] = body->JustAttributes();
  const base::TypeInfo& mt = *v.type;
  const base::TypeInfo& et = mt.Elem();
  // The new map replaces the old one whole: entries the body lacks are gone.
  mt.Reset(v.ptr);
  for (const auto& [name, attr] : attrs) {
    // The key is inserted before its value is decoded, so it stays in the map even when decoding
    // the value fails.
    base::Ref elem{&et, mt.Insert(v.ptr, name)};
    if (IsAttrRef(et)) {
      elem.As<AttrRef>() = attr;
    } else if (IsExpression(et)) {
      elem.As<ozm::ExprPtr>() = attr->Expr;
    } else {
      diags.Extend(DecodeExpression(attr->Expr, ctx, elem));
    }
  }
  return diags;
}

ozm::Diagnostics DecodeBodyToValue(const ozm::BodyPtr& body, const ozm::EvalContext* ctx, base::Ref v) {
  switch (v.kind()) {
    case base::Kind::kMap:
      return DecodeBodyToMap(body, ctx, v);
    case base::Kind::kRecord:
      return DecodeBodyToStruct(body, ctx, v);
    default:
      break;
  }
  // A target of any other kind is a mistake in the program, not in the configuration, so no
  // diagnostic is made of it.
  base::Stop(base::Sprintf("target value must be pointer to struct or map, not %s", v.type->Name()));
}

// Subject marks just the start of the expression, Context the whole of it.
ozm::Diagnostic Unsuitable(const ozm::ExprPtr& expr, const base::Error& err) {
  ozm::Diagnostic d;
  d.Summary = "Unsuitable value type";
  d.Detail = base::Sprintf("Unsuitable value: %s", err.Message());
  d.Subject = expr->StartRange();
  d.Context = expr->Range();
  return d;
}

}  // namespace

ozm::Diagnostics DecodeBody(const ozm::BodyPtr& body, const ozm::EvalContext* ctx, base::Ref target) {
  if (target.type == nullptr || target.ptr == nullptr) base::Stop("target value must be a pointer, not nil");
  return DecodeBodyToValue(body, ctx, target);
}

ozm::Diagnostics DecodeExpression(const ozm::ExprPtr& expr, const ozm::EvalContext* ctx, base::Ref target) {
  // Errors from evaluation do not end the work here: the value is still converted and stored, and
  // a failure there adds its own diagnostic.
  auto [val, diags] = expr->Value(ctx);
  auto [ty, terr] = dynval::ImpliedType(*target.type);
  // Depends on the target's type alone, whatever the configuration says, and therefore stops the
  // program.
  if (terr) base::Stop(base::Sprintf("unsuitable DecodeExpression target: %s", terr.Message()));
  // Converting first lets a value of another but compatible type be accepted; a bool for an int
  // field fails here and leaves the target unchanged.
  auto [conv, cerr] = dynval::Convert(val, ty);
  if (cerr) {
    diags.Append(Unsuitable(expr, cerr));
    return diags;
  }
  if (auto err = dynval::Store(conv, target)) diags.Append(Unsuitable(expr, err));
  return diags;
}

std::pair<ozm::BodySchema, bool> ImpliedBodySchema(const base::TypeInfo& target) {
  const base::RecordInfo& rec = RecordOf(target);
  const auto& fields = rec.fields();
  FieldTags tags = GetFieldTags(rec);
  ozm::BodySchema schema;
  // The tag maps are ordered by name, so the schema comes out sorted.
  for (const auto& [name, fi] : tags.Attributes) {
    const base::TypeInfo& ft = fields[fi].type();
    // A plain std::string field is required; std::optional or the "optional" tag lifts that.
    // Expression fields are never required, as DecodeBodyToStruct gives them a null expression
    // when the attribute is missing.
    bool required = !IsExpression(ft) && ft.kind() != base::Kind::kOptional && !tags.Optional.count(name);
    schema.Attributes.push_back({name, required});
  }
  for (const auto& [type, fi] : tags.Blocks) {
    bool list = false, ptr = false;
    const base::TypeInfo& et = BlockRecordType(fields[fi], &list, &ptr);
    ozm::BlockHeaderSchema bs{type, {}};
    // Only the labels of the nested record are needed here; its attributes and blocks get their
    // own schema when the block's body is decoded.
    for (const auto& lf : GetFieldTags(et.Record()).Labels) bs.LabelNames.push_back(lf.Name);
    schema.Blocks.push_back(std::move(bs));
  }
  return {std::move(schema), tags.Remain.has_value()};
}

}  // namespace ozmstruct
