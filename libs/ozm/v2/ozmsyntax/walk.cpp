#include <memory>
#include <vector>

#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmsyntax/node.h"

namespace ozmsyntax {

namespace {

struct Frame {
  const Node* node;
  std::vector<const Node*> kids;
  size_t next = 0;
  // Child scopes are made on the fly by their parent's child listing; the
  // frame keeps its own copies for as long as the walk needs them.
  std::vector<std::unique_ptr<ChildScope>> owned;
};

class VariablesWalker : public Walker {
 public:
  explicit VariablesWalker(std::vector<ozm::Traversal>& out) : out_(out) {}

  ozm::Diagnostics Enter(const Node& n) override {
    if (const auto* st = dynamic_cast<const ScopeTraversalExpr*>(&n)) {
      const std::string& name = st->Traversal.RootName();
      for (const auto* scope : scopes_) {
        if (scope->count(name)) return {};
      }
      out_.push_back(st->Traversal);
    } else if (const auto* cs = dynamic_cast<const ChildScope*>(&n)) {
      scopes_.push_back(&cs->LocalNames);
    }
    return {};
  }

  ozm::Diagnostics Exit(const Node& n) override {
    if (dynamic_cast<const ChildScope*>(&n)) scopes_.pop_back();
    return {};
  }

 private:
  std::vector<ozm::Traversal>& out_;
  std::vector<const std::set<std::string>*> scopes_;
};

}  // namespace

ozm::Diagnostics Walk(const Node& root, Walker& w) {
  ozm::Diagnostics diags;
  std::vector<Frame> stack;
  auto enter = [&](const Node& n) {
    diags.Extend(w.Enter(n));
    Frame f{&n, {}, 0, {}};
    n.WalkChildNodes([&f](const Node& c) {
      if (const auto* cs = dynamic_cast<const ChildScope*>(&c)) {
        f.owned.push_back(std::make_unique<ChildScope>(*cs));
        f.kids.push_back(f.owned.back().get());
      } else {
        f.kids.push_back(&c);
      }
    });
    stack.push_back(std::move(f));
  };
  enter(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.kids.size()) {
      const Node* child = top.kids[top.next++];
      enter(*child);  // may reallocate the stack: `top` is not used after this
      continue;
    }
    diags.Extend(w.Exit(*top.node));
    stack.pop_back();
  }
  return diags;
}

std::vector<ozm::Traversal> Variables(const Expression& expr) {
  std::vector<ozm::Traversal> out;
  VariablesWalker w(out);
  Walk(expr, w);
  return out;
}

}  // namespace ozmsyntax
