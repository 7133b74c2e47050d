// The syntax-independent view of a configuration file: bodies asked for
// attributes and blocks against a schema.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/expression.h"
#include "libs/ozm/v2/pos.h"

namespace ozm {

struct AttributeSchema {
  std::string Name;
  bool Required = false;
};

struct BlockHeaderSchema {
  std::string Type;
  std::vector<std::string> LabelNames;
};

struct BodySchema {
  std::vector<AttributeSchema> Attributes;
  std::vector<BlockHeaderSchema> Blocks;
};

class Body;
using BodyPtr = std::shared_ptr<const Body>;

struct Attribute {
  std::string Name;
  ExprPtr Expr;
  ozm::Range Range;
  ozm::Range NameRange;
};

// Ordered by name so that iteration is the same in every run.
using Attributes = std::map<std::string, std::shared_ptr<const Attribute>, std::less<>>;

struct Block {
  std::string Type;
  std::vector<std::string> Labels;
  BodyPtr Body;
  ozm::Range DefRange;
  ozm::Range TypeRange;
  std::vector<ozm::Range> LabelRanges;
};

class Blocks : public std::vector<std::shared_ptr<const Block>> {
 public:
  using std::vector<std::shared_ptr<const Block>>::vector;
  // The blocks of type `type`, in their order.
  Blocks OfType(std::string_view type) const;
  // Type name to the blocks of that type, each list in source order.
  std::map<std::string, Blocks, std::less<>> ByType() const;
};

struct BodyContent {
  ozm::Attributes Attributes;
  ozm::Blocks Blocks;
  ozm::Range MissingItemRange;
};

class Body {
 public:
  virtual ~Body() = default;
  // Anything the schema does not name is an error.
  virtual std::pair<BodyContent, Diagnostics> Content(const BodySchema& schema) const = 0;
  // Every attribute; blocks are errors.
  virtual std::pair<ozm::Attributes, Diagnostics> JustAttributes() const = 0;
  virtual ozm::Range MissingItemRange() const = 0;
  // Like Content, but unnamed items stay in the remaining body, where the
  // matched ones are hidden.
  virtual std::tuple<BodyContent, BodyPtr, Diagnostics> PartialContent(const BodySchema& schema) const = 0;
};

struct File {
  BodyPtr Body;
  std::string Bytes;
  // The syntax's navigation object (for native files a
  // std::shared_ptr<const ozmsyntax::Navigation>); empty when none.
  std::any Nav;
};

}  // namespace ozm
