// The syntax tree of the legacy configuration syntax, built by its native
// parser and its JSON front end and read by its decoder. Nodes are shared;
// a tree is built once and afterwards only read (apart from Walk's
// replacements).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/ozm/v1/token/token.h"

namespace ozm1::ast {

enum class Kind {
  kFile,
  kObjectList,
  kObjectItem,
  kObjectKey,
  kLiteralType,
  kListType,
  kObjectType,
  kComment,
  kCommentGroup,
};

// The kind's type name, as error messages print it ("LiteralType").
std::string KindName(Kind k);

class Node {
 public:
  virtual ~Node() = default;
  virtual Kind NodeKind() const = 0;
  virtual token::Pos Pos() const = 0;
};
using NodePtr = std::shared_ptr<Node>;

// The kind name of `n`; "<nil>" for no node.
std::string KindName(const NodePtr& n);

struct Comment : Node {
  token::Pos Start;
  std::string Text;  // with its markers
  Kind NodeKind() const override { return Kind::kComment; }
  token::Pos Pos() const override { return Start; }
};

struct CommentGroup : Node {
  std::vector<std::shared_ptr<Comment>> List;  // never empty
  Kind NodeKind() const override { return Kind::kCommentGroup; }
  token::Pos Pos() const override;
};
using CommentGroupPtr = std::shared_ptr<CommentGroup>;

struct ObjectKey : Node {
  token::Token Token;  // IDENT or STRING
  ObjectKey() = default;
  explicit ObjectKey(token::Token t) : Token(std::move(t)) {}
  Kind NodeKind() const override { return Kind::kObjectKey; }
  token::Pos Pos() const override { return Token.Pos; }
};
using ObjectKeyPtr = std::shared_ptr<ObjectKey>;

struct LiteralType : Node {
  token::Token Token;
  CommentGroupPtr LeadComment, LineComment;
  LiteralType() = default;
  explicit LiteralType(token::Token t) : Token(std::move(t)) {}
  Kind NodeKind() const override { return Kind::kLiteralType; }
  token::Pos Pos() const override { return Token.Pos; }
};

struct ListType : Node {
  token::Pos Lbrack, Rbrack;
  std::vector<NodePtr> List;  // LiteralType, ListType or ObjectType
  void Add(NodePtr n) { List.push_back(std::move(n)); }
  Kind NodeKind() const override { return Kind::kListType; }
  token::Pos Pos() const override { return Lbrack; }
};

struct ObjectItem : Node {
  std::vector<ObjectKeyPtr> Keys;
  token::Pos Assign;  // zero when the value is an object without "="
  NodePtr Val;
  CommentGroupPtr LeadComment, LineComment;
  Kind NodeKind() const override { return Kind::kObjectItem; }
  token::Pos Pos() const override;
};
using ObjectItemPtr = std::shared_ptr<ObjectItem>;

struct ObjectList;
using ObjectListPtr = std::shared_ptr<ObjectList>;

struct ObjectList : Node {
  std::vector<ObjectItemPtr> Items;
  void Add(ObjectItemPtr item) { Items.push_back(std::move(item)); }
  // Copies of the items whose first keys match `keys` (byte for byte or
  // under simple case folding), with those keys removed. A key whose value
  // cannot be read matches nothing.
  ObjectListPtr Filter(const std::vector<std::string>& keys) const;
  // The items that have at least one key.
  ObjectListPtr Children() const;
  // The items that have no keys.
  ObjectListPtr Elem() const;
  Kind NodeKind() const override { return Kind::kObjectList; }
  token::Pos Pos() const override;
};

struct ObjectType : Node {
  token::Pos Lbrace, Rbrace;
  ObjectListPtr List = std::make_shared<ObjectList>();  // never null
  Kind NodeKind() const override { return Kind::kObjectType; }
  token::Pos Pos() const override { return Lbrace; }
};

struct File : ast::Node {
  NodePtr Node;  // the root ObjectList
  std::vector<CommentGroupPtr> Comments;
  Kind NodeKind() const override { return Kind::kFile; }
  token::Pos Pos() const override;
};
using FilePtr = std::shared_ptr<File>;

// Called before a node's children with the node, and once after them with
// null; returns the node's replacement and whether to visit its children.
using WalkFunc = std::function<std::pair<NodePtr, bool>(const NodePtr&)>;
// Walks the tree from `n`, storing each child's replacement in its place.
// A replacement of the wrong kind stops the program.
NodePtr Walk(const NodePtr& n, const WalkFunc& fn);

// An error at a position: "At 3:7: illegal char".
class PosError : public base::ErrorNode {
 public:
  PosError(token::Pos pos, base::Error err) : Pos(std::move(pos)), Err(std::move(err)) {}
  std::string Message() const override;
  base::Error Cause() const override { return Err; }

  token::Pos Pos;
  base::Error Err;
};

base::Error NewPosError(const token::Pos& pos, base::Error err);
base::Error NewPosError(const token::Pos& pos, std::string msg);

}  // namespace ozm1::ast
