// The native body structure: attributes and blocks as the parser builds
// them, answering the syntax-independent ozm::Body queries.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmsyntax/node.h"
#include "libs/ozm/v2/structure.h"

namespace ozmsyntax {

class Attribute final : public Node {
 public:
  ~Attribute() override;
  std::string Name;
  ExprPtr Expr;
  ozm::Range SrcRange;  // from the name to the end of the expression
  ozm::Range NameRange;
  ozm::Range EqualsRange;

  ozm::Range Range() const override { return SrcRange; }
  void WalkChildNodes(const WalkFunc& fn) const override;
  std::shared_ptr<const ozm::Attribute> AsOZMAttribute() const;
};

// One attribute per name, ordered by name: "no fixed order" is resolved to
// name order everywhere it shows.
class Attributes final : public std::map<std::string, std::shared_ptr<Attribute>, std::less<>>, public Node {
 public:
  ~Attributes() override;
  // The range of the first attribute by name; "<unknown>" when empty.
  ozm::Range Range() const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
};

class Body;

class Block final : public Node {
 public:
  ~Block() override;
  std::string Type;
  std::vector<std::string> Labels;  // decoded
  std::shared_ptr<ozmsyntax::Body> Body;
  ozm::Range TypeRange;
  std::vector<ozm::Range> LabelRanges;
  ozm::Range OpenBraceRange;
  ozm::Range CloseBraceRange;

  // From the type name to the closing brace.
  ozm::Range Range() const override;
  // From the type name to the end of the last label.
  ozm::Range DefRange() const;
  void WalkChildNodes(const WalkFunc& fn) const override;
  std::shared_ptr<const ozm::Block> AsOZMBlock() const;
};

class Blocks final : public std::vector<std::shared_ptr<Block>>, public Node {
 public:
  using std::vector<std::shared_ptr<Block>>::vector;
  ~Blocks() override;
  // The first block's range; "<unknown>" when empty.
  ozm::Range Range() const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
};

class Body final : public ozm::Body, public Node {
 public:
  ~Body() override;
  ozmsyntax::Attributes Attributes;
  ozmsyntax::Blocks Blocks;
  // Names taken by an earlier PartialContent; replaced, never changed.
  std::shared_ptr<const std::set<std::string, std::less<>>> hiddenAttrs;
  std::shared_ptr<const std::set<std::string, std::less<>>> hiddenBlocks;
  ozm::Range SrcRange;
  ozm::Range EndRange;

  std::pair<ozm::BodyContent, ozm::Diagnostics> Content(const ozm::BodySchema& schema) const override;
  std::pair<ozm::Attributes, ozm::Diagnostics> JustAttributes() const override;
  ozm::Range MissingItemRange() const override;
  std::tuple<ozm::BodyContent, ozm::BodyPtr, ozm::Diagnostics> PartialContent(
      const ozm::BodySchema& schema) const override;

  ozm::Range Range() const override { return SrcRange; }
  void WalkChildNodes(const WalkFunc& fn) const override;

  // Position queries (byte offsets, start inclusive, end exclusive).
  ozm::Blocks BlocksAtPos(const ozm::Pos& pos) const;
  std::shared_ptr<const ozm::Block> InnermostBlockAtPos(const ozm::Pos& pos) const;
  std::shared_ptr<const ozm::Block> OutermostBlockAtPos(const ozm::Pos& pos) const;
  std::shared_ptr<const ozm::Attribute> AttributeAtPos(const ozm::Pos& pos) const;
  ozm::ExprPtr OutermostExprAtPos(const ozm::Pos& pos) const;

 private:
  bool AttrHidden(std::string_view name) const { return hiddenAttrs && hiddenAttrs->count(name); }
  bool BlockHidden(std::string_view type) const { return hiddenBlocks && hiddenBlocks->count(type); }
  const Attribute* AttributeAtPosNative(const ozm::Pos& pos) const;
};

// Nothing when given nothing.
std::shared_ptr<const ozm::Attribute> AsOZMAttribute(const Attribute* a);
std::shared_ptr<const ozm::Block> AsOZMBlock(const Block* b);

// The navigation object of a native file: names and locates the top-level
// block at a byte offset.
class Navigation {
 public:
  explicit Navigation(std::shared_ptr<const Body> root) : root_(std::move(root)) {}
  // "resource \"a\" \"b\""; empty between blocks.
  std::string ContextString(int offset) const;
  // The header range of the block; the zero range between blocks.
  ozm::Range ContextDefRange(int offset) const;

 private:
  const Block* BlockAt(int offset) const;
  std::shared_ptr<const Body> root_;
};

}  // namespace ozmsyntax
