// Decoding a configuration body into one dynamic value, directed by a tree of
// specifications. Each node says where its part of the value comes from (an
// attribute, a fixed value, an expression, nested blocks, a label of the
// enclosing block) and what type it has; the same tree gives the schema the
// body is matched against and the type decoding yields.
//
// Trees are built by their users and only read while decoding, so one tree
// may serve several decodings, and a node may stand in several trees.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "libs/dynval/mark.h"
#include "libs/dynval/type.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/eval_context.h"
#include "libs/ozm/v2/expression.h"
#include "libs/ozm/v2/structure.h"

namespace ozmdec {

// One label of the block whose body is being decoded.
struct BlockLabel {
  std::string Value;
  ozm::Range Range;
};
using BlockLabels = std::vector<BlockLabel>;

class Spec;
using SpecPtr = std::shared_ptr<const Spec>;
using VisitFunc = std::function<void(const Spec&)>;

class Spec {
 public:
  virtual ~Spec() = default;
  // This node's part of the value, from the content that matching the body
  // against the implied schema produced.
  virtual ozm::ValueDiags Decode(const ozm::BodyContent& content, const BlockLabels& labels,
                                 const ozm::EvalContext* ctx) const = 0;
  // The type of the value Decode yields.
  virtual dynval::Type ImpliedType() const = 0;
  // Where this node's part of the value came from.
  virtual ozm::Range SourceRange(const ozm::BodyContent& content, const BlockLabels& labels) const = 0;
  // Calls `visit` for each child that reads the same body as this node.
  virtual void VisitSameBodyChildren(const VisitFunc& visit) const = 0;
};

// Answered by nodes that read attributes of the body.
class AttrSpecView {
 public:
  virtual ~AttrSpecView() = default;
  virtual std::vector<ozm::AttributeSchema> AttrSchemata() const = 0;
};

// Answered by nodes that read nested blocks of the body.
class BlockSpecView {
 public:
  virtual ~BlockSpecView() = default;
  virtual std::vector<ozm::BlockHeaderSchema> BlockHeaderSchemata() const = 0;
  // The specification of the blocks' bodies (nothing calls it while decoding).
  virtual SpecPtr NestedSpec() const = 0;
};

// Optional capabilities of a nested block's body.
class UnknownBody {
 public:
  virtual ~UnknownBody() = default;
  // True when the body stands for content that is not known yet.
  virtual bool Unknown() const = 0;
};
class MarkedBody {
 public:
  virtual ~MarkedBody() = default;
  // Marks to put on every value decoded from the body.
  virtual dynval::MarkSet BodyValueMarks() const = 0;
};

// Decodes `body` (a top-level body: no labels) with `spec`; `ctx` may be null.
ozm::ValueDiags Decode(const ozm::Body& body, const Spec& spec, const ozm::EvalContext* ctx);
// Decodes one body with the labels of its block.
ozm::ValueDiags Decode(const ozm::Body& body, const BlockLabels& labels, const ozm::EvalContext* ctx, const Spec& spec);
// The source range of the part `spec` reads from `body`.
ozm::Range SourceRange(const ozm::Body& body, const BlockLabels& labels, const Spec& spec);
// The attributes and blocks the tree reads from one body, in the order visited
// (repeats kept).
ozm::BodySchema ImpliedSchema(const Spec& spec);
dynval::Type ImpliedType(const Spec& spec);

// An object value whose attributes are the members' values, by member name.
class ObjectSpec final : public Spec, public std::map<std::string, SpecPtr> {
 public:
  using std::map<std::string, SpecPtr>::map;
  ozm::ValueDiags Decode(const ozm::BodyContent& content, const BlockLabels& labels,
                         const ozm::EvalContext* ctx) const override;
  dynval::Type ImpliedType() const override;
  ozm::Range SourceRange(const ozm::BodyContent& content, const BlockLabels& labels) const override;
  void VisitSameBodyChildren(const VisitFunc& visit) const override;
};

// A tuple value of the elements' values, in order.
class TupleSpec final : public Spec, public std::vector<SpecPtr> {
 public:
  using std::vector<SpecPtr>::vector;
  ozm::ValueDiags Decode(const ozm::BodyContent& content, const BlockLabels& labels,
                         const ozm::EvalContext* ctx) const override;
  dynval::Type ImpliedType() const override;
  ozm::Range SourceRange(const ozm::BodyContent& content, const BlockLabels& labels) const override;
  void VisitSameBodyChildren(const VisitFunc& visit) const override;
};

// The attribute `Name`, converted to `Type`; null when absent.
class AttrSpec final : public Spec, public AttrSpecView {
 public:
  AttrSpec(std::string name, dynval::Type type, bool required = false)
      : Name(std::move(name)), Type(std::move(type)), Required(required) {}
  std::string Name;
  dynval::Type Type;
  bool Required = false;

  ozm::ValueDiags Decode(const ozm::BodyContent& content, const BlockLabels& labels,
                         const ozm::EvalContext* ctx) const override;
  dynval::Type ImpliedType() const override { return Type; }
  ozm::Range SourceRange(const ozm::BodyContent& content, const BlockLabels& labels) const override;
  void VisitSameBodyChildren(const VisitFunc&) const override {}
  std::vector<ozm::AttributeSchema> AttrSchemata() const override { return {{Name, Required}}; }
};

// A fixed value.
class LiteralSpec final : public Spec {
 public:
  explicit LiteralSpec(dynval::Value value) : Value(std::move(value)) {}
  dynval::Value Value;

  ozm::ValueDiags Decode(const ozm::BodyContent&, const BlockLabels&, const ozm::EvalContext*) const override {
    return {Value, {}};
  }
  dynval::Type ImpliedType() const override { return Value.Type(); }
  ozm::Range SourceRange(const ozm::BodyContent& content, const BlockLabels& labels) const override;
  void VisitSameBodyChildren(const VisitFunc&) const override {}
};

// The value of an expression of the caller's, unconverted.
class ExprSpec final : public Spec {
 public:
  explicit ExprSpec(ozm::ExprPtr expr) : Expr(std::move(expr)) {}
  ozm::ExprPtr Expr;

  ozm::ValueDiags Decode(const ozm::BodyContent&, const BlockLabels&, const ozm::EvalContext* ctx) const override {
    return Expr->Value(ctx);
  }
  dynval::Type ImpliedType() const override { return dynval::DynamicPseudoType; }
  ozm::Range SourceRange(const ozm::BodyContent&, const BlockLabels&) const override { return Expr->Range(); }
  void VisitSameBodyChildren(const VisitFunc&) const override {}
};

// Primary's value, or Default's when that is null.
class DefaultSpec final : public Spec, public AttrSpecView, public BlockSpecView {
 public:
  DefaultSpec(SpecPtr primary, SpecPtr dflt) : Primary(std::move(primary)), Default(std::move(dflt)) {}
  SpecPtr Primary;
  SpecPtr Default;

  ozm::ValueDiags Decode(const ozm::BodyContent& content, const BlockLabels& labels,
                         const ozm::EvalContext* ctx) const override;
  dynval::Type ImpliedType() const override { return Primary->ImpliedType(); }
  ozm::Range SourceRange(const ozm::BodyContent& content, const BlockLabels& labels) const override {
    return Primary->SourceRange(content, labels);
  }
  void VisitSameBodyChildren(const VisitFunc& visit) const override {
    visit(*Primary);
    visit(*Default);
  }
  std::vector<ozm::AttributeSchema> AttrSchemata() const override;
  std::vector<ozm::BlockHeaderSchema> BlockHeaderSchemata() const override;
  SpecPtr NestedSpec() const override { return Primary; }
};

// The body of the one block of type `TypeName`, decoded with `Nested`.
class BlockSpec final : public Spec, public BlockSpecView {
 public:
  BlockSpec(std::string type_name, SpecPtr nested, bool required = false)
      : TypeName(std::move(type_name)), Nested(std::move(nested)), Required(required) {}
  std::string TypeName;
  SpecPtr Nested;
  bool Required = false;

  ozm::ValueDiags Decode(const ozm::BodyContent& content, const BlockLabels& labels,
                         const ozm::EvalContext* ctx) const override;
  dynval::Type ImpliedType() const override;
  ozm::Range SourceRange(const ozm::BodyContent& content, const BlockLabels& labels) const override;
  void VisitSameBodyChildren(const VisitFunc&) const override {}
  std::vector<ozm::BlockHeaderSchema> BlockHeaderSchemata() const override;
  SpecPtr NestedSpec() const override { return Nested; }
};

// A list (or, with `Set`, a set) of the bodies of the blocks of type
// `TypeName`. MaxItems 0 or less means no limit.
class BlockListSpec : public Spec, public BlockSpecView {
 public:
  BlockListSpec(std::string type_name, SpecPtr nested, int64_t min_items = 0, int64_t max_items = 0)
      : TypeName(std::move(type_name)), Nested(std::move(nested)), MinItems(min_items), MaxItems(max_items) {}
  std::string TypeName;
  SpecPtr Nested;
  int64_t MinItems = 0;
  int64_t MaxItems = 0;

  ozm::ValueDiags Decode(const ozm::BodyContent& content, const BlockLabels& labels,
                         const ozm::EvalContext* ctx) const override;
  dynval::Type ImpliedType() const override;
  ozm::Range SourceRange(const ozm::BodyContent& content, const BlockLabels& labels) const override;
  void VisitSameBodyChildren(const VisitFunc&) const override {}
  std::vector<ozm::BlockHeaderSchema> BlockHeaderSchemata() const override;
  SpecPtr NestedSpec() const override { return Nested; }

 protected:
  virtual bool Set() const { return false; }
};

class BlockSetSpec final : public BlockListSpec {
 public:
  using BlockListSpec::BlockListSpec;

 protected:
  bool Set() const override { return true; }
};

// A map, `LabelNames.size()` levels deep, keyed by the first labels of the
// blocks of type `TypeName`, of their bodies decoded with `Nested`.
class BlockMapSpec final : public Spec, public BlockSpecView {
 public:
  BlockMapSpec(std::string type_name, std::vector<std::string> label_names, SpecPtr nested)
      : TypeName(std::move(type_name)), LabelNames(std::move(label_names)), Nested(std::move(nested)) {}
  std::string TypeName;
  std::vector<std::string> LabelNames;
  SpecPtr Nested;

  ozm::ValueDiags Decode(const ozm::BodyContent& content, const BlockLabels& labels,
                         const ozm::EvalContext* ctx) const override;
  dynval::Type ImpliedType() const override;
  ozm::Range SourceRange(const ozm::BodyContent& content, const BlockLabels& labels) const override;
  void VisitSameBodyChildren(const VisitFunc&) const override {}
  std::vector<ozm::BlockHeaderSchema> BlockHeaderSchemata() const override;
  SpecPtr NestedSpec() const override { return Nested; }
};

// The label at `Index` of the enclosing block, as text; `Name` names it in
// the block's header schema.
class BlockLabelSpec final : public Spec {
 public:
  BlockLabelSpec(int64_t index, std::string name) : Index(index), Name(std::move(name)) {}
  int64_t Index = 0;
  std::string Name;

  ozm::ValueDiags Decode(const ozm::BodyContent& content, const BlockLabels& labels,
                         const ozm::EvalContext* ctx) const override;
  dynval::Type ImpliedType() const override { return dynval::String; }
  ozm::Range SourceRange(const ozm::BodyContent& content, const BlockLabels& labels) const override;
  void VisitSameBodyChildren(const VisitFunc&) const override {}
};

// The kinds that may stand behind a SpecPtr, each under its name, in the
// one fixed order in which they are registered (object, tuple, attribute,
// literal, expression, the four block kinds, block label, default): what an
// encoder of specification trees would need to tell the kinds apart. The
// list is filled once, on first use, and only read afterwards. Nothing in
// the program encodes a tree yet.
struct SpecKind {
  std::string Name;
  const std::type_info* Type = nullptr;
};
const std::vector<SpecKind>& RegisteredSpecKinds();
// The registered kind of `spec`, or nullptr for a kind of the caller's own.
const SpecKind* RegisteredSpecKind(const Spec& spec);

}  // namespace ozmdec
