// The JSON syntax tree. Nodes are built once by the parser and only read
// afterwards; bodies, expressions and blocks share them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/dynval/bigfloat.h"
#include "libs/ozm/v2/pos.h"

namespace ozmjson {

enum class NodeKind { object, attr, array, boolean, number, string, null, invalid };

class Node {
 public:
  explicit Node(NodeKind k) : kind(k) {}
  virtual ~Node() = default;
  // The node's whole extent.
  virtual ozm::Range Range() const = 0;
  // Where a diagnostic about the node as a whole points.
  virtual ozm::Range StartRange() const = 0;
  const NodeKind kind;
};

using NodePtr = std::shared_ptr<const Node>;

class ObjectAttr final : public Node {
 public:
  ObjectAttr(std::string name, NodePtr value, ozm::Range name_range)
      : Node(NodeKind::attr), Name(std::move(name)), Value(std::move(value)), NameRange(std::move(name_range)) {}
  std::string Name;  // decoded
  NodePtr Value;
  ozm::Range NameRange;  // the name's string token, quotes included
  ozm::Range Range() const override { return NameRange; }
  ozm::Range StartRange() const override { return NameRange; }
};

class ObjectVal final : public Node {
 public:
  ObjectVal() : Node(NodeKind::object) {}
  std::vector<ObjectAttr> Attrs;  // source order, repeated names kept
  ozm::Range SrcRange;            // opening brace to closing brace
  ozm::Range OpenRange;
  ozm::Range CloseRange;
  ozm::Range Range() const override { return SrcRange; }
  ozm::Range StartRange() const override { return OpenRange; }
};

class ArrayVal final : public Node {
 public:
  ArrayVal() : Node(NodeKind::array) {}
  std::vector<NodePtr> Values;
  ozm::Range SrcRange;  // opening bracket to closing bracket
  ozm::Range OpenRange;
  ozm::Range Range() const override { return SrcRange; }
  ozm::Range StartRange() const override { return OpenRange; }
};

// The kinds that are one token each.
template <NodeKind K>
class ScalarNode : public Node {
 public:
  explicit ScalarNode(ozm::Range rng) : Node(K), SrcRange(std::move(rng)) {}
  ozm::Range SrcRange;
  ozm::Range Range() const override { return SrcRange; }
  ozm::Range StartRange() const override { return SrcRange; }
};

class BooleanVal final : public ScalarNode<NodeKind::boolean> {
 public:
  BooleanVal(bool v, ozm::Range rng) : ScalarNode(std::move(rng)), Value(v) {}
  bool Value;
};

class NumberVal final : public ScalarNode<NodeKind::number> {
 public:
  NumberVal(dynval::BigFloat v, ozm::Range rng) : ScalarNode(std::move(rng)), Value(std::move(v)) {}
  dynval::BigFloat Value;  // 512-bit mantissa
};

class StringVal final : public ScalarNode<NodeKind::string> {
 public:
  StringVal(std::string v, ozm::Range rng) : ScalarNode(std::move(rng)), Value(std::move(v)) {}
  std::string Value;  // decoded
};

class NullVal final : public ScalarNode<NodeKind::null> {
 public:
  using ScalarNode::ScalarNode;
};

// Stands where a value failed to parse: its range is the token it began at.
class InvalidVal final : public ScalarNode<NodeKind::invalid> {
 public:
  using ScalarNode::ScalarNode;
};

// The node as `T` when it is of T's kind, else nullptr.
template <class T>
const T* nodeAs(const Node* n);
template <>
inline const ObjectVal* nodeAs<ObjectVal>(const Node* n) {
  return n && n->kind == NodeKind::object ? static_cast<const ObjectVal*>(n) : nullptr;
}
template <>
inline const ArrayVal* nodeAs<ArrayVal>(const Node* n) {
  return n && n->kind == NodeKind::array ? static_cast<const ArrayVal*>(n) : nullptr;
}
template <>
inline const StringVal* nodeAs<StringVal>(const Node* n) {
  return n && n->kind == NodeKind::string ? static_cast<const StringVal*>(n) : nullptr;
}
template <>
inline const NumberVal* nodeAs<NumberVal>(const Node* n) {
  return n && n->kind == NodeKind::number ? static_cast<const NumberVal*>(n) : nullptr;
}
template <>
inline const BooleanVal* nodeAs<BooleanVal>(const Node* n) {
  return n && n->kind == NodeKind::boolean ? static_cast<const BooleanVal*>(n) : nullptr;
}

}  // namespace ozmjson
