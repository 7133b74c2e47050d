// Every record of the native syntax tree is a Node that lists its direct
// children; a generic depth-first walk rests on that one operation.
#pragma once

#include <functional>

#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/pos.h"

namespace ozmsyntax {

class Node;

// The kinds that walks treat on their own; every other node is walked
// through its children alone. A walk asks a node for its kind instead of
// testing its type, which costs a type search per node.
enum class NodeKind : unsigned char {
  Other,
  ScopeTraversal,  // ScopeTraversalExpr
  ObjectConsKey,   // ObjectConsKeyExpr
  For,             // ForExpr
  ChildScope,      // ChildScope
};

using WalkFunc = std::function<void(const Node&)>;

class Node {
 public:
  virtual ~Node() = default;
  virtual ozm::Range Range() const = 0;
  virtual NodeKind Kind() const { return NodeKind::Other; }
  // Calls `fn` once for each direct child, in the node's fixed order.
  virtual void WalkChildNodes(const WalkFunc& fn) const = 0;
};

class Walker {
 public:
  virtual ~Walker() = default;
  // Before the node's children are walked.
  virtual ozm::Diagnostics Enter(const Node& n) = 0;
  // After them.
  virtual ozm::Diagnostics Exit(const Node& n) = 0;
};

// Depth-first walk; the diagnostics of every Enter and Exit in call order.
// Uses an explicit stack, so very deep trees do not exhaust the call stack.
ozm::Diagnostics Walk(const Node& node, Walker& w);

}  // namespace ozmsyntax
