// The editable tree of one configuration file: bodies, blocks, attributes
// and expressions whose leaves are the file's own tokens, so that a file can
// be changed in a few places and written back with its comments and layout.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/core/io.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/ozmwrite/node.h"
#include "libs/ozm/v2/traversal.h"

namespace ozmwrite {

class Body;
class Block;
class Attribute;
class Expression;

using BodyPtr = std::shared_ptr<Body>;
using BlockPtr = std::shared_ptr<Block>;
using AttributePtr = std::shared_ptr<Attribute>;
using ExpressionPtr = std::shared_ptr<Expression>;

// Names are written as bare identifier tokens, so each one that a caller
// gives is checked first: a name that is not one identifier could carry
// other configuration into the file.
base::Error CheckName(std::string_view what, std::string_view name);

class File final : public inTree {
 public:
  std::string srcBytes;  // the parsed source; never read when writing
  NodePtr body;

  BodyPtr Body() const;
  // Formats the file's tokens, then writes them.
  base::Result<int64_t> WriteTo(base::Writer& w) const;
  // The formatted text of the whole file.
  std::string Bytes() const;
};

using FilePtr = std::shared_ptr<File>;

// A file with an empty root body.
FilePtr NewEmptyFile();

class Body final : public inTree {
 public:
  nodeSet items;  // the attribute and block nodes

  // By name; when two share a name, the later one.
  std::map<std::string, AttributePtr> Attributes() const;
  std::vector<BlockPtr> Blocks() const;
  AttributePtr GetAttribute(std::string_view name) const;
  BlockPtr FirstMatchingBlock(std::string_view typeName, const std::vector<std::string>& labels) const;

  // Set the attribute's expression in place, or append a new attribute.
  // An invalid name is refused.
  base::Result<AttributePtr> SetAttributeValue(std::string_view name, const dynval::Value& val);
  base::Result<AttributePtr> SetAttributeRaw(std::string_view name, const Tokens& toks);
  base::Result<AttributePtr> SetAttributeTraversal(std::string_view name, const ozm::Traversal& traversal);
  // Removes the attribute with its comments and line end.
  AttributePtr RemoveAttribute(std::string_view name);
  // False when the old name is absent or the new one taken; an invalid new
  // name is refused.
  base::Result<bool> RenameAttribute(std::string_view from, std::string_view to);
  BlockPtr AppendBlock(BlockPtr block);
  base::Result<BlockPtr> AppendNewBlock(std::string_view typeName, const std::vector<std::string>& labels);
  void AppendNewline();
  void AppendUnstructuredTokens(Tokens toks);
  void Clear();
  bool RemoveBlock(const BlockPtr& block);

  NodePtr appendItem(std::shared_ptr<nodeContent> item);
  // For the parser: links a detached node at the end and marks it an item.
  const NodePtr& appendItemNode(const NodePtr& n);

  // Set by the parser when the body's tokens start on the line of its
  // opening brace, so that an appended item needs a line end first.
  bool opensMidLine = false;

 private:
  // A line end in front of an item appended after a last line that has none,
  // so the item does not continue that line.
  void EndLastLine();
};

class blockLabels final : public inTree {
 public:
  nodeSet items;
  void Replace(const std::vector<std::string>& labels);
  std::vector<std::string> Current() const;
};

std::shared_ptr<blockLabels> newBlockLabels(const std::vector<std::string>& labels);

class Block final : public inTree {
 public:
  NodePtr leadComments, typeName, labels, open, body, close;

  BodyPtr Body() const;
  std::string Type() const;
  base::Error SetType(std::string_view typeName);
  std::vector<std::string> Labels() const;
  void SetLabels(const std::vector<std::string>& labels);

  void init(std::string_view typeName, const std::vector<std::string>& labels);
};

// A block in no body yet; an invalid type name is refused.
base::Result<BlockPtr> NewBlock(std::string_view typeName, const std::vector<std::string>& labels);

class Attribute final : public inTree {
 public:
  NodePtr leadComments, name, expr, lineComments;

  ExpressionPtr Expr() const;
  void init(std::string_view name, ExpressionPtr expr);
  void setName(std::string_view name);
};

class Traversal;

class Expression final : public inTree {
 public:
  nodeSet absTraversals;

  std::vector<std::shared_ptr<Traversal>> Variables() const;
  // Renames the leading step names of each reference that begins with
  // `search`; replacement names are checked.
  base::Error RenameVariablePrefix(const std::vector<std::string>& search, const std::vector<std::string>& replacement);
};

ExpressionPtr NewExpressionRaw(const Tokens& toks);
ExpressionPtr NewExpressionLiteral(const dynval::Value& val);
// Refuses a relative traversal, a splat step and an invalid step name.
base::Result<ExpressionPtr> NewExpressionAbsTraversal(const ozm::Traversal& traversal);

class Traversal final : public inTree {
 public:
  nodeSet steps;
};

class TraverseName final : public inTree {
 public:
  NodePtr name;
};

class TraverseIndex final : public inTree {
 public:
  NodePtr key;
};

}  // namespace ozmwrite
