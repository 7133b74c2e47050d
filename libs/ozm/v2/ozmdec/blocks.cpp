// The specification kinds that read nested blocks, and the block label kind.
#include <map>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/dynval/convert.h"
#include "libs/ozm/v2/ozmdec/ozmdec.h"

namespace ozmdec {
namespace {

// Index 0 of the result is the block's label number `skip`. A label without a recorded range gets
// a default one, and a skip at or past the end gives an empty list.
BlockLabels LabelsForBlock(const ozm::Block& b, size_t skip = 0) {
  BlockLabels out;
  for (size_t i = skip; i < b.Labels.size(); ++i) {
    out.push_back({b.Labels[i], i < b.LabelRanges.size() ? b.LabelRanges[i] : ozm::Range{}});
  }
  return out;
}

// The label names that the BlockLabelSpec nodes reading `nested`'s body
// give, by index; gaps get a placeholder name.
std::vector<std::string> FindLabelSpecs(const SpecPtr& nested) {
  if (!nested) return {};
  // Specs may be met in any order, and of two with the same index the one visited later wins.
  // Names a at index 0 and c at index 2 give a, missing01, c. Without label specs max_index stays
  // -1 and the result is empty.
  std::map<int64_t, std::string> names;
  int64_t max_index = -1;
  VisitFunc visit = [&](const Spec& s) {
    if (const auto* l = dynamic_cast<const BlockLabelSpec*>(&s)) {
      names[l->Index] = l->Name;
      if (l->Index > max_index) max_index = l->Index;
    }
    // Only children reading the same body are followed, because a label index inside a deeper
    // block's spec refers to that block's labels, not to these.
    s.VisitSameBodyChildren(visit);
  };
  visit(*nested);
  std::vector<std::string> out;
  for (int64_t i = 0; i <= max_index; ++i) {
    auto it = names.find(i);
    out.push_back(it != names.end() && !it->second.empty() ? it->second : base::Sprintf("missing%02d", i));
  }
  return out;
}

dynval::Value PrepareBodyVal(const dynval::Value& v, const ozm::Body& body) {
  if (const auto* m = dynamic_cast<const MarkedBody*>(&body)) return v.WithMarks(m->BodyValueMarks());
  return v;
}

// Deriving from UnknownBody is not enough: the body must also answer true, so such a type can
// stand for known content too.
bool IsUnknownBody(const ozm::Body& body) {
  const auto* u = dynamic_cast<const UnknownBody*>(&body);
  return u && u->Unknown();
}

// `skip` must be the number of labels the calling spec keeps for itself, as in its Decode: 0 for
// single blocks and lists, the number of key labels for maps. Without a matching block or a nested
// spec the place for missing items is returned.
ozm::Range FirstBlockRange(const ozm::BodyContent& content, const std::string& type, const SpecPtr& nested,
                           size_t skip) {
  for (const auto& b : content.Blocks) {
    if (b->Type != type) continue;
    if (!nested) break;
    return ozmdec::SourceRange(*b->Body, LabelsForBlock(*b, skip), *nested);
  }
  return content.MissingItemRange;
}

ozm::Diagnostic Error(std::string summary, std::string detail, const ozm::Range& subject) {
  ozm::Diagnostic d;
  d.Summary = std::move(summary);
  d.Detail = std::move(detail);
  d.Subject = subject;
  return d;
}

}  // namespace

// ---- BlockSpec --------------------------------------------------------------

std::vector<ozm::BlockHeaderSchema> BlockSpec::BlockHeaderSchemata() const {
  return {{TypeName, FindLabelSpecs(Nested)}};
}

dynval::Type BlockSpec::ImpliedType() const { return Nested ? Nested->ImpliedType() : dynval::DynamicPseudoType; }

ozm::Range BlockSpec::SourceRange(const ozm::BodyContent& content, const BlockLabels&) const {
  return FirstBlockRange(content, TypeName, Nested, 0);
}

ozm::ValueDiags BlockSpec::Decode(const ozm::BodyContent& content, const BlockLabels&,
                                  const ozm::EvalContext* ctx) const {
  ozm::Diagnostics diags;
  const ozm::Block* chosen = nullptr;
  for (const auto& b : content.Blocks) {
    if (b->Type != TypeName) continue;
    if (!chosen) {
      chosen = b.get();
      continue;
    }
    // The loop ends at the first duplicate, so three blocks give one error and not two. The first
    // block is still decoded below, and its own diagnostics join this one.
    diags.Append(Error(base::Sprintf("Duplicate %s block", TypeName),
                       base::Sprintf("Only one block of type %q is allowed. Previous definition was at %s.", TypeName,
                                     chosen->DefRange.String()),
                       b->DefRange));
    break;
  }
  if (chosen) {
    if (!Nested) base::Stop("BlockSpec with no Nested Spec");
    auto [v, d] = ozmdec::Decode(*chosen->Body, LabelsForBlock(*chosen), ctx, *Nested);
    diags.Extend(d);
    return {v, diags};
  }
  // Reached only when no block matched. A null of the implied type is returned whether or not the
  // block was required, so the caller gets a typed value along with the error.
  if (Required) {
    diags.Append(Error(base::Sprintf("Missing %s block", TypeName),
                       base::Sprintf("A block of type %q is required here.", TypeName), content.MissingItemRange));
  }
  return {dynval::NullVal(ImpliedType().WithoutOptionalAttributesDeep()), diags};
}

// ---- BlockListSpec, BlockSetSpec -------------------------------------------

std::vector<ozm::BlockHeaderSchema> BlockListSpec::BlockHeaderSchemata() const {
  return {{TypeName, FindLabelSpecs(Nested)}};
}

dynval::Type BlockListSpec::ImpliedType() const {
  dynval::Type elem = Nested ? Nested->ImpliedType() : dynval::DynamicPseudoType;
  return Set() ? dynval::Set(elem) : dynval::List(elem);
}

ozm::Range BlockListSpec::SourceRange(const ozm::BodyContent& content, const BlockLabels&) const {
  return FirstBlockRange(content, TypeName, Nested, 0);
}

ozm::ValueDiags BlockListSpec::Decode(const ozm::BodyContent& content, const BlockLabels&,
                                      const ozm::EvalContext* ctx) const {
  if (!Nested) base::Stop(Set() ? "BlockSetSpec with no Nested Spec" : "BlockListSpec with no Nested Spec");
  ozm::Diagnostics diags;
  std::vector<dynval::Value> vals;
  // Kept parallel to vals, because the errors below use one index for both.
  std::vector<ozm::Range> ranges;
  for (const auto& b : content.Blocks) {
    if (b->Type != TypeName) continue;
    BlockLabels labels = LabelsForBlock(*b);
    auto [v, d] = ozmdec::Decode(*b->Body, labels, ctx, *Nested);
    diags.Extend(d);
    v = PrepareBodyVal(v, *b->Body);
    // A single unknown body makes the whole collection unknown and skips the item limits. The
    // diagnostics gathered so far, this body's included, are still returned.
    if (IsUnknownBody(*b->Body)) return {dynval::UnknownVal(ImpliedType().WithoutOptionalAttributesDeep()), diags};
    vals.push_back(v);
    ranges.push_back(ozmdec::SourceRange(*b->Body, labels, *Nested));
  }

  int64_t n = int64_t(vals.size());
  // Both limits are inclusive, and a MaxItems of zero or less means no upper limit. With MaxItems
  // 2 and three blocks the error points at ranges[2], the first block too many. Neither error ends
  // the decoding; the value is still built from the blocks found.
  if (n < MinItems) {
    diags.Append(Error(base::Sprintf("Insufficient %s blocks", TypeName),
                       base::Sprintf("At least %d %q blocks are required.", MinItems, TypeName),
                       content.MissingItemRange));
  } else if (MaxItems > 0 && n > MaxItems) {
    diags.Append(Error(base::Sprintf("Too many %s blocks", TypeName),
                       base::Sprintf("No more than %d %q blocks are allowed", MaxItems, TypeName),
                       ranges[size_t(MaxItems)]));
  }

  dynval::Type elem = Nested->ImpliedType();
  // Without values there is nothing to unify and no ranges[0] to report, so the element type is
  // taken from the spec.
  if (n == 0) return {Set() ? dynval::SetValEmpty(elem) : dynval::ListValEmpty(elem), diags};

  std::vector<dynval::Type> types;
  for (const auto& v : vals) types.push_back(v.Type());
  dynval::Unification u = dynval::UnifyUnsafe(types);
  const std::string summary = base::Sprintf("Unconsistent argument types in %s blocks", TypeName);
  if (u.type.IsNil()) {
    diags.Append(Error(summary, "Corresponding attributes in all blocks of this type must be the same.", ranges[0]));
    return {dynval::DynamicVal, diags};
  }
  for (size_t i = 0; i < vals.size(); ++i) {
    // No conversion for an index means that the value stays as it is.
    if (i >= u.conversions.size() || !u.conversions[i]) continue;
    auto [conv, err] = u.conversions[i](vals[i]);
    if (err) {
      diags.Append(Error(summary,
                         base::Sprintf("Block with index %d has inconsistent argument types: %s.", i, err.Message()),
                         ranges[i]));
      return {dynval::DynamicVal, diags};
    }
    vals[i] = conv;
  }
  return {Set() ? dynval::SetVal(std::move(vals)) : dynval::ListVal(std::move(vals)), diags};
}

// ---- BlockMapSpec -----------------------------------------------------------

std::vector<ozm::BlockHeaderSchema> BlockMapSpec::BlockHeaderSchemata() const {
  // Key labels come first and the nested spec's labels follow, an order Decode relies on. With the
  // key label type and a nested label name, a block labelled t and n is stored under t, and the
  // nested spec reads n as its index 0.
  ozm::BlockHeaderSchema s{TypeName, LabelNames};
  for (auto& n : FindLabelSpecs(Nested)) s.LabelNames.push_back(std::move(n));
  return {s};
}

dynval::Type BlockMapSpec::ImpliedType() const {
  dynval::Type t = Nested ? Nested->ImpliedType() : dynval::DynamicPseudoType;
  for (size_t i = 0; i < LabelNames.size(); ++i) t = dynval::Map(t);
  return t;
}

ozm::Range BlockMapSpec::SourceRange(const ozm::BodyContent& content, const BlockLabels&) const {
  return FirstBlockRange(content, TypeName, Nested, LabelNames.size());
}

namespace {

// The maps of a block map before they become values: inner levels by key,
// and the values at the innermost level.
struct MapTree {
  // A node fills only one of the two fields, because each stored block passes through the same
  // number of key labels. ToValue depends on this: it ignores children as soon as there are
  // values.
  std::map<std::string, MapTree> children;
  std::map<std::string, dynval::Value> values;

  dynval::Value ToValue() const {
    std::vector<std::pair<std::string, dynval::Value>> elems;
    if (!values.empty()) {
      for (const auto& kv : values) elems.push_back(kv);
    } else {
      for (const auto& [k, child] : children) elems.emplace_back(k, child.ToValue());
    }
    return dynval::MapVal(std::move(elems));
  }
};

}  // namespace

ozm::ValueDiags BlockMapSpec::Decode(const ozm::BodyContent& content, const BlockLabels&,
                                     const ozm::EvalContext* ctx) const {
  if (!Nested) base::Stop("BlockMapSpec with no Nested Spec");
  // The values of a map share one element type, which dynamic attributes could break from block to
  // block. The spec is checked before the blocks, so even empty content stops here.
  if (ImpliedType().HasDynamicTypes()) {
    base::Stop(
        "cannot use BlockMapSpec: attributes of the dynamic pseudo-type may not be used inside a block map "
        "specification");
  }
  const size_t k = LabelNames.size();
  ozm::Diagnostics diags;
  MapTree tree;
  bool stored = false;
  for (const auto& b : content.Blocks) {
    if (b->Type != TypeName) continue;
    // Tested before decoding, unlike in the list version, so an unknown body adds no diagnostics
    // of its own.
    if (IsUnknownBody(*b->Body)) return {dynval::UnknownVal(ImpliedType().WithoutOptionalAttributesDeep()), diags};
    auto [v, d] = ozmdec::Decode(*b->Body, LabelsForBlock(*b, k), ctx, *Nested);
    v = PrepareBodyVal(v, *b->Body);
    diags.Extend(d);
    // Placed after the decoding so that nested diagnostics are kept. It also guards Labels[k - 1]
    // below, where a k of zero would wrap around.
    if (k == 0 || b->Labels.size() < k) continue;  // content matching keeps these out
    MapTree* node = &tree;
    // Walks the key labels except the last, creating levels as needed. With k of 2, labels a and b
    // store the value under b in the child a; with k of 1 the loop does not run and the root is
    // used.
    for (size_t i = 0; i + 1 < k; ++i) node = &node->children[b->Labels[i]];
    const std::string& key = b->Labels[k - 1];
    // Only the first k labels decide, so blocks differing just in a label meant for the nested
    // spec clash too. The earlier block is kept.
    if (node->values.count(key)) {
      std::string labels;
      for (const auto& l : b->Labels) labels += " " + base::Sprintf("%q", l);
      diags.Append(Error(base::Sprintf("Duplicate %s block", TypeName),
                         base::Sprintf("A block for %s%s was already defined. The %s labels must be unique.", TypeName,
                                       labels, TypeName),
                         b->DefRange));
      continue;
    }
    node->values[key] = v;
    stored = true;
  }
  if (!stored) return {dynval::MapValEmpty(Nested->ImpliedType()), diags};
  return {tree.ToValue(), diags};
}

// ---- BlockLabelSpec ---------------------------------------------------------

ozm::ValueDiags BlockLabelSpec::Decode(const ozm::BodyContent&, const BlockLabels& labels,
                                       const ozm::EvalContext*) const {
  // Index counts within the labels handed in, which a block map has already shortened by its own
  // keys. An index outside them stops here instead of reading past the end.
  if (Index < 0 || size_t(Index) >= labels.size()) base::Stop("BlockListSpec used in non-block context");
  return {dynval::StringVal(labels[size_t(Index)].Value), {}};
}

ozm::Range BlockLabelSpec::SourceRange(const ozm::BodyContent&, const BlockLabels& labels) const {
  if (Index < 0 || size_t(Index) >= labels.size()) base::Stop("BlockListSpec used in non-block context");
  return labels[size_t(Index)].Range;
}

}  // namespace ozmdec
