// The JSON body and expression: plain JSON read as the language's bodies,
// blocks and expressions. A block is a property named by its type whose
// value holds one object level per label; a string is a native template
// when evaluated with a context.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/expression.h"
#include "libs/ozm/v2/json/node.h"
#include "libs/ozm/v2/structure.h"

namespace ozmjson {

using NameSet = std::set<std::string, std::less<>>;

class Body final : public ozm::Body {
 public:
  explicit Body(NodePtr val, std::shared_ptr<const NameSet> hidden = nullptr)
      : val(std::move(val)), hiddenAttrs(std::move(hidden)) {}

  std::pair<ozm::BodyContent, ozm::Diagnostics> Content(const ozm::BodySchema& schema) const override;
  // Every property but "//"; the root must be an object.
  std::pair<ozm::Attributes, ozm::Diagnostics> JustAttributes() const override;
  // An object's closing brace, an array's opening bracket.
  ozm::Range MissingItemRange() const override;
  std::tuple<ozm::BodyContent, ozm::BodyPtr, ozm::Diagnostics> PartialContent(
      const ozm::BodySchema& schema) const override;

  // An object, or an array of objects whose properties are merged.
  NodePtr val;
  // Names an earlier PartialContent consumed; null for none.
  std::shared_ptr<const NameSet> hiddenAttrs;

 private:
  bool hidden(std::string_view name) const { return hiddenAttrs && hiddenAttrs->count(name) > 0; }
};

class Expression final : public ozm::Expression,
                         public ozm::AsTraversalView,
                         public ozm::ExprCallView,
                         public ozm::ExprListView,
                         public ozm::ExprMapView {
 public:
  explicit Expression(NodePtr src) : src(std::move(src)) {}

  ozm::Range Range() const override { return src->Range(); }
  ozm::Range StartRange() const override { return src->StartRange(); }
  // Without a context strings are literal text; with one, templates.
  ozm::ValueDiags Value(const ozm::EvalContext* ctx) const override;
  std::vector<ozm::Traversal> Variables() const override;

  std::optional<ozm::Traversal> AsTraversal() const override;
  std::optional<ozm::StaticCall> ExprCall() const override;
  std::optional<std::vector<ozm::ExprPtr>> ExprList() const override;
  std::optional<std::vector<ozm::KeyValuePair>> ExprMap() const override;

  NodePtr src;
};

// The properties of `n` (an object, or an array of objects), as labels of
// `label_name` when given, else as arguments and child blocks.
std::pair<std::vector<const ObjectAttr*>, ozm::Diagnostics> collectDeepAttrs(const NodePtr& n,
                                                                             const std::string* label_name);

// Appends to `blocks` the blocks of type `type` that `n` holds, taking one
// object level per name of `label_names`.
ozm::Diagnostics unpackBlock(const NodePtr& n, const std::string& type, const ozm::Range& type_range,
                             const std::vector<std::string>& label_names, size_t next_label,
                             std::vector<std::string>& labels, std::vector<ozm::Range>& label_ranges,
                             ozm::Blocks& blocks);

}  // namespace ozmjson
