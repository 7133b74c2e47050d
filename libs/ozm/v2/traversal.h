// Traversals: references written as a root name followed by attribute and
// constant-index steps, and the Index and GetAttr operations that every
// attribute access and index of the language goes through.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/dynval/value.h"
#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/eval_context.h"
#include "libs/ozm/v2/pos.h"

namespace ozm {

// A value and the diagnostics of computing it.
using ValueDiags = std::pair<dynval::Value, Diagnostics>;

// Which of the four step kinds a step is, without a type test.
enum class StepKind : unsigned char { Root, Attr, Index, Splat };

// One step of a traversal; the four kinds below are the only ones.
class Traverser {
 public:
  virtual ~Traverser() = default;
  virtual StepKind Kind() const = 0;
  virtual ozm::Range SourceRange() const = 0;
  virtual ValueDiags TraversalStep(const dynval::Value& v) const = 0;

 private:
  friend class TraverseRoot;
  friend class TraverseAttr;
  friend class TraverseIndex;
  friend class TraverseSplat;
  Traverser() = default;
};

using TraverserPtr = std::shared_ptr<const Traverser>;

class Traversal : public std::vector<TraverserPtr> {
 public:
  using std::vector<TraverserPtr>::vector;

  ValueDiags TraverseAbs(const EvalContext* ctx) const;
  ValueDiags TraverseRel(const dynval::Value& v) const;
  bool IsRelative() const;
  struct TraversalSplit SimpleSplit() const;
  const std::string& RootName() const;
  // The zero range for no steps.
  ozm::Range SourceRange() const;
};

class TraverseRoot : public Traverser {
 public:
  TraverseRoot(std::string name, ozm::Range rng) : Name(std::move(name)), SrcRange(std::move(rng)) {}
  StepKind Kind() const override { return StepKind::Root; }
  ozm::Range SourceRange() const override { return SrcRange; }
  // Stops the program: a root step cannot be applied to a value.
  ValueDiags TraversalStep(const dynval::Value& v) const override;
  std::string Name;
  ozm::Range SrcRange;
};

class TraverseAttr : public Traverser {
 public:
  TraverseAttr(std::string name, ozm::Range rng) : Name(std::move(name)), SrcRange(std::move(rng)) {}
  StepKind Kind() const override { return StepKind::Attr; }
  ozm::Range SourceRange() const override { return SrcRange; }
  ValueDiags TraversalStep(const dynval::Value& v) const override;
  std::string Name;
  ozm::Range SrcRange;
};

class TraverseIndex : public Traverser {
 public:
  TraverseIndex(dynval::Value key, ozm::Range rng) : Key(std::move(key)), SrcRange(std::move(rng)) {}
  StepKind Kind() const override { return StepKind::Index; }
  ozm::Range SourceRange() const override { return SrcRange; }
  ValueDiags TraversalStep(const dynval::Value& v) const override;
  dynval::Value Key;
  ozm::Range SrcRange;
};

// Nothing builds one today; it cannot be applied step by step.
class TraverseSplat : public Traverser {
 public:
  TraverseSplat(Traversal each, ozm::Range rng) : Each(std::move(each)), SrcRange(std::move(rng)) {}
  StepKind Kind() const override { return StepKind::Splat; }
  ozm::Range SourceRange() const override { return SrcRange; }
  ValueDiags TraversalStep(const dynval::Value& v) const override;
  Traversal Each;
  ozm::Range SrcRange;
};

struct TraversalSplit {
  Traversal Abs;
  Traversal Rel;

  ValueDiags TraverseAbs(const EvalContext* ctx) const { return Abs.TraverseAbs(ctx); }
  ValueDiags TraverseRel(const dynval::Value& v) const { return Rel.TraverseRel(v); }
  ValueDiags Traverse(const EvalContext* ctx) const;
  Traversal Join() const;
  const std::string& RootName() const { return Abs.RootName(); }
};

// The steps of `abs` (absolute) followed by those of `rel` (relative).
Traversal TraversalJoin(const Traversal& abs, const Traversal& rel);

// The element of a collection at `key`; `rng` (may be absent) is the
// subject of every diagnostic. On error the value is the dynamic unknown.
ValueDiags Index(const dynval::Value& collection, const dynval::Value& key, const ozm::Range* rng);
// The attribute `name` of a value.
ValueDiags GetAttr(const dynval::Value& obj, std::string_view name, const ozm::Range* rng);

// The "Did you mean" rule: the first candidate, in the order given, whose
// edit distance (over code points) to `given` is less than 3; empty when none.
std::string NameSuggestion(std::string_view given, const std::vector<std::string>& candidates);

}  // namespace ozm
