// The JSON syntax tree. Nodes are built once by the parser and only read
// afterwards; bodies, expressions and blocks share them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/dynval/bigfloat.h"
#include "libs/ozm/v2/pos.h"

namespace ozmjson {

enum class nodeKind { object, attr, array, boolean, number, string, null, invalid };

class node {
 public:
  explicit node(nodeKind k) : kind(k) {}
  virtual ~node() = default;
  // The node's whole extent.
  virtual ozm::Range Range() const = 0;
  // Where a diagnostic about the node as a whole points.
  virtual ozm::Range StartRange() const = 0;
  const nodeKind kind;
};

using nodePtr = std::shared_ptr<const node>;

class objectAttr final : public node {
 public:
  objectAttr(std::string name, nodePtr value, ozm::Range name_range)
      : node(nodeKind::attr), Name(std::move(name)), Value(std::move(value)), NameRange(std::move(name_range)) {}
  std::string Name;  // decoded
  nodePtr Value;
  ozm::Range NameRange;  // the name's string token, quotes included
  ozm::Range Range() const override { return NameRange; }
  ozm::Range StartRange() const override { return NameRange; }
};

class objectVal final : public node {
 public:
  objectVal() : node(nodeKind::object) {}
  std::vector<objectAttr> Attrs;  // source order, repeated names kept
  ozm::Range SrcRange;            // opening brace to closing brace
  ozm::Range OpenRange;
  ozm::Range CloseRange;
  ozm::Range Range() const override { return SrcRange; }
  ozm::Range StartRange() const override { return OpenRange; }
};

class arrayVal final : public node {
 public:
  arrayVal() : node(nodeKind::array) {}
  std::vector<nodePtr> Values;
  ozm::Range SrcRange;  // opening bracket to closing bracket
  ozm::Range OpenRange;
  ozm::Range Range() const override { return SrcRange; }
  ozm::Range StartRange() const override { return OpenRange; }
};

// The kinds that are one token each.
template <nodeKind K>
class scalarNode : public node {
 public:
  explicit scalarNode(ozm::Range rng) : node(K), SrcRange(std::move(rng)) {}
  ozm::Range SrcRange;
  ozm::Range Range() const override { return SrcRange; }
  ozm::Range StartRange() const override { return SrcRange; }
};

class booleanVal final : public scalarNode<nodeKind::boolean> {
 public:
  booleanVal(bool v, ozm::Range rng) : scalarNode(std::move(rng)), Value(v) {}
  bool Value;
};

class numberVal final : public scalarNode<nodeKind::number> {
 public:
  numberVal(dynval::BigFloat v, ozm::Range rng) : scalarNode(std::move(rng)), Value(std::move(v)) {}
  dynval::BigFloat Value;  // 512-bit mantissa
};

class stringVal final : public scalarNode<nodeKind::string> {
 public:
  stringVal(std::string v, ozm::Range rng) : scalarNode(std::move(rng)), Value(std::move(v)) {}
  std::string Value;  // decoded
};

class nullVal final : public scalarNode<nodeKind::null> {
 public:
  using scalarNode::scalarNode;
};

// Stands where a value failed to parse: its range is the token it began at.
class invalidVal final : public scalarNode<nodeKind::invalid> {
 public:
  using scalarNode::scalarNode;
};

// The node as `T` when it is of T's kind, else nullptr.
template <class T>
const T* nodeAs(const node* n);
template <>
inline const objectVal* nodeAs<objectVal>(const node* n) {
  return n && n->kind == nodeKind::object ? static_cast<const objectVal*>(n) : nullptr;
}
template <>
inline const arrayVal* nodeAs<arrayVal>(const node* n) {
  return n && n->kind == nodeKind::array ? static_cast<const arrayVal*>(n) : nullptr;
}
template <>
inline const stringVal* nodeAs<stringVal>(const node* n) {
  return n && n->kind == nodeKind::string ? static_cast<const stringVal*>(n) : nullptr;
}
template <>
inline const numberVal* nodeAs<numberVal>(const node* n) {
  return n && n->kind == nodeKind::number ? static_cast<const numberVal*>(n) : nullptr;
}
template <>
inline const booleanVal* nodeAs<booleanVal>(const node* n) {
  return n && n->kind == nodeKind::boolean ? static_cast<const booleanVal*>(n) : nullptr;
}

}  // namespace ozmjson
