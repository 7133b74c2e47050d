/*
 * Matches a body against the schema that a specification tree implies, then has the tree's nodes
 * read their parts of the matched content and combine them into one dynamic value. The schema is
 * built first, because nodes look their items up in the content that matching produced. Object and
 * tuple nodes hand the same content, labels and context down to their children, while attribute
 * and default nodes settle absent, null and unsuitable values. Diagnostics travel beside the
 * value, so a problem in one member does not stop its siblings from being decoded. A separate
 * fixed table identifies built-in node kinds by their dynamic type.
 */
#include "libs/ozm/v2/ozmdec/ozmdec.h"

#include "libs/base/core/format.h"
#include "libs/dynval/convert.h"
#include "libs/ozm/v2/ext/customdecode/customdecode.h"

namespace ozmdec {

ozm::ValueDiags Decode(const ozm::Body& body, const Spec& spec, const ozm::EvalContext* ctx) {
  return Decode(body, BlockLabels{}, ctx, spec);
}

ozm::ValueDiags Decode(const ozm::Body& body, const BlockLabels& labels, const ozm::EvalContext* ctx,
                       const Spec& spec) {
  auto [content, diags] = body.Content(ImpliedSchema(spec));
  // Runs even when matching reported errors, so a body with an unsupported argument still yields a
  // value. Matching diagnostics come before those of the nodes.
  auto [val, vdiags] = spec.Decode(content, labels, ctx);
  diags.Extend(vdiags);
  return {val, diags};
}

ozm::Range SourceRange(const ozm::Body& body, const BlockLabels& labels, const Spec& spec) {
  // Partial matching tolerates items that this tree does not read, where the strict matching in
  // Decode reports them.
  auto [content, rest, diags] = body.PartialContent(ImpliedSchema(spec));
  (void)rest;
  (void)diags;  // only the location is asked for; decoding reports the problems
  return spec.SourceRange(content, labels);
}

ozm::BodySchema ImpliedSchema(const Spec& spec) {
  ozm::BodySchema schema;
  // A named std::function captured by reference, so that it can hand itself to
  // VisitSameBodyChildren and recurse. Block nodes visit no children there, which keeps the
  // attributes of nested bodies out of this body's schema.
  VisitFunc visit = [&](const Spec& s) {
    // The two views are tested independently, not as alternatives, because a DefaultSpec answers
    // both.
    if (const auto* a = dynamic_cast<const AttrSpecView*>(&s)) {
      for (auto& as : a->AttrSchemata()) schema.Attributes.push_back(std::move(as));
    }
    if (const auto* b = dynamic_cast<const BlockSpecView*>(&s)) {
      for (auto& bs : b->BlockHeaderSchemata()) schema.Blocks.push_back(std::move(bs));
    }
    s.VisitSameBodyChildren(visit);
  };
  visit(spec);
  return schema;
}

dynval::Type ImpliedType(const Spec& spec) { return spec.ImpliedType(); }

// ---- ObjectSpec -------------------------------------------------------------

ozm::ValueDiags ObjectSpec::Decode(const ozm::BodyContent& content, const BlockLabels& labels,
                                   const ozm::EvalContext* ctx) const {
  std::vector<std::pair<std::string, dynval::Value>> attrs;
  ozm::Diagnostics diags;
  // Iteration follows the map's key order, so diagnostics come out sorted by member name, whatever
  // order the members were given in.
  for (const auto& [name, spec] : *this) {
    auto [v, d] = spec->Decode(content, labels, ctx);
    diags.Extend(d);
    attrs.emplace_back(name, v);
  }
  return {dynval::ObjectVal(std::move(attrs)), diags};
}

dynval::Type ObjectSpec::ImpliedType() const {
  std::vector<std::pair<std::string, dynval::Type>> attrs;
  for (const auto& [name, spec] : *this) attrs.emplace_back(name, spec->ImpliedType());
  return dynval::Object(std::move(attrs));
}

ozm::Range ObjectSpec::SourceRange(const ozm::BodyContent& content, const BlockLabels&) const {
  return content.MissingItemRange;
}

void ObjectSpec::VisitSameBodyChildren(const VisitFunc& visit) const {
  for (const auto& kv : *this) visit(*kv.second);
}

// ---- TupleSpec --------------------------------------------------------------

ozm::ValueDiags TupleSpec::Decode(const ozm::BodyContent& content, const BlockLabels& labels,
                                  const ozm::EvalContext* ctx) const {
  std::vector<dynval::Value> elems;
  ozm::Diagnostics diags;
  for (const auto& spec : *this) {
    auto [v, d] = spec->Decode(content, labels, ctx);
    diags.Extend(d);
    elems.push_back(v);
  }
  return {dynval::TupleVal(std::move(elems)), diags};
}

dynval::Type TupleSpec::ImpliedType() const {
  std::vector<dynval::Type> types;
  for (const auto& spec : *this) types.push_back(spec->ImpliedType());
  return dynval::Tuple(std::move(types));
}

ozm::Range TupleSpec::SourceRange(const ozm::BodyContent& content, const BlockLabels&) const {
  return content.MissingItemRange;
}

void TupleSpec::VisitSameBodyChildren(const VisitFunc& visit) const {
  for (const auto& spec : *this) visit(*spec);
}

// ---- AttrSpec ---------------------------------------------------------------

ozm::ValueDiags AttrSpec::Decode(const ozm::BodyContent& content, const BlockLabels&,
                                 const ozm::EvalContext* ctx) const {
  // Optional-attribute markings guide conversion but do not belong in the type of a value, so null
  // and unknown results use the bare type. Convert below gets the full Type, which lets it fill
  // omitted optional attributes with null.
  dynval::Type bare = Type.WithoutOptionalAttributesDeep();
  auto it = content.Attributes.find(Name);
  // An absent required attribute was reported by the content matching.
  if (it == content.Attributes.end()) return {dynval::NullVal(bare), {}};
  const ozm::Attribute& attr = *it->second;

  // A custom decoder receives the expression itself, not its value, and its result skips the
  // conversion below. A nil result is replaced by an unknown one, so that callers get a value with
  // a type.
  if (auto decoder = customdecode::CustomExpressionDecoderForType(Type)) {
    auto [v, diags] = decoder(attr.Expr, ctx);
    if (v.IsNil()) v = dynval::UnknownVal(bare);
    return {v, diags};
  }

  auto [val, diags] = attr.Expr->Value(ctx);
  auto [conv, err] = dynval::Convert(val, Type);
  if (!err) return {conv, diags};
  ozm::Diagnostic d;
  d.Summary = "Incorrect attribute value type";
  d.Detail = base::Sprintf("Inappropriate value for attribute %q: %s.", Name, err.Message());
  d.Subject = attr.Expr->Range();
  d.Context = ozm::RangeBetween(attr.NameRange, attr.Expr->Range());
  d.Expression = attr.Expr;
  d.EvalContext = ctx;
  diags.Append(std::move(d));
  // Unknown, not null: a DefaultSpec around this node would take null as absent and put its
  // default in place of the unsuitable value.
  return {dynval::UnknownVal(bare), diags};
}

ozm::Range AttrSpec::SourceRange(const ozm::BodyContent& content, const BlockLabels&) const {
  auto it = content.Attributes.find(Name);
  if (it == content.Attributes.end()) return content.MissingItemRange;
  return it->second->Expr->Range();
}

// ---- LiteralSpec ------------------------------------------------------------

ozm::Range LiteralSpec::SourceRange(const ozm::BodyContent&, const BlockLabels&) const {
  // A fixed value comes from no source.
  ozm::Range r;
  r.Filename = "<unknown>";
  return r;
}

// ---- DefaultSpec ------------------------------------------------------------

ozm::ValueDiags DefaultSpec::Decode(const ozm::BodyContent& content, const BlockLabels& labels,
                                    const ozm::EvalContext* ctx) const {
  auto [v, diags] = Primary->Decode(content, labels, ctx);
  // Only null gives way; an unknown value is kept. Default is then not decoded at all, so its
  // diagnostics cannot appear.
  if (!v.IsNull()) return {v, diags};
  auto [dv, ddiags] = Default->Decode(content, labels, ctx);
  diags.Extend(ddiags);
  return {dv, diags};
}

// Collects the attributes of both direct children. ImpliedSchema also visits those children
// itself, so a Primary reading "a" with a literal Default puts "a" into the schema twice.
std::vector<ozm::AttributeSchema> DefaultSpec::AttrSchemata() const {
  std::vector<ozm::AttributeSchema> out;
  for (const SpecPtr& s : {Primary, Default}) {
    if (const auto* a = dynamic_cast<const AttrSpecView*>(s.get())) {
      for (auto& as : a->AttrSchemata()) out.push_back(std::move(as));
    }
  }
  return out;
}

// Covers Primary alone; block headers of Default enter the implied schema when ImpliedSchema
// visits it as a child.
std::vector<ozm::BlockHeaderSchema> DefaultSpec::BlockHeaderSchemata() const {
  if (const auto* b = dynamic_cast<const BlockSpecView*>(Primary.get())) return b->BlockHeaderSchemata();
  return {};
}

const std::vector<SpecKind>& RegisteredSpecKinds() {
  static const std::vector<SpecKind> kinds = {
      {"ObjectSpec", &typeid(ObjectSpec)},         {"TupleSpec", &typeid(TupleSpec)},
      {"AttrSpec", &typeid(AttrSpec)},             {"LiteralSpec", &typeid(LiteralSpec)},
      {"ExprSpec", &typeid(ExprSpec)},             {"BlockSpec", &typeid(BlockSpec)},
      {"BlockListSpec", &typeid(BlockListSpec)},   {"BlockSetSpec", &typeid(BlockSetSpec)},
      {"BlockMapSpec", &typeid(BlockMapSpec)},     {"BlockLabelSpec", &typeid(BlockLabelSpec)},
      {"DefaultSpec", &typeid(DefaultSpec)},
  };
  return kinds;
}

const SpecKind* RegisteredSpecKind(const Spec& spec) {
  for (const SpecKind& k : RegisteredSpecKinds()) {
    // typeid of a reference to a polymorphic object gives its dynamic type, and the match is
    // exact: a BlockSetSpec is not found as its base BlockListSpec.
    if (*k.Type == typeid(spec)) return &k;
  }
  return nullptr;
}

}  // namespace ozmdec
