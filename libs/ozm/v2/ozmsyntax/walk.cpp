#include <memory>
#include <string>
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

}  // namespace

ozm::Diagnostics Walk(const Node& root, Walker& w) {
  ozm::Diagnostics diags;
  std::vector<Frame> stack;
  auto enter = [&](const Node& n) {
    diags.Extend(w.Enter(n));
    Frame f{&n, {}, 0, {}};
    n.WalkChildNodes([&f](const Node& c) {
      if (c.Kind() == NodeKind::ChildScope) {
        f.owned.push_back(std::make_unique<ChildScope>(static_cast<const ChildScope&>(c)));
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

namespace {

// The names that for expressions bind, chained from the innermost out.
struct boundNames {
  const ForExpr* forExpr;
  int outer;  // index of the enclosing scope, -1 for none
};

bool isBound(const std::vector<boundNames>& scopes, int scope, const std::string& name) {
  for (; scope >= 0; scope = scopes[static_cast<size_t>(scope)].outer) {
    const ForExpr* f = scopes[static_cast<size_t>(scope)].forExpr;
    if ((!f->KeyVar.empty() && f->KeyVar == name) || (!f->ValVar.empty() && f->ValVar == name)) return true;
  }
  return false;
}

}  // namespace

// The same depth-first order as Walk, by node kind: references, for
// expressions and object keys are the only kinds that matter here, and
// asking a node its kind is far cheaper than testing its type, which the
// writer's parse does for every node of a file.
std::vector<ozm::Traversal> Variables(const Expression& expr) {
  struct pending {
    const Node* node;
    int scope;
  };
  std::vector<ozm::Traversal> out;
  std::vector<boundNames> scopes;
  std::vector<pending> stack{{&expr, -1}};
  std::vector<const Node*> kids;
  auto pushChildren = [&](const Node& n, int scope) {
    kids.clear();
    n.WalkChildNodes([&kids](const Node& c) { kids.push_back(&c); });
    for (size_t i = kids.size(); i > 0; i--) stack.push_back({kids[i - 1], scope});
  };
  while (!stack.empty()) {
    const auto [n, scope] = stack.back();
    stack.pop_back();
    switch (n->Kind()) {
      case NodeKind::ScopeTraversal: {
        const ozm::Traversal& t = static_cast<const ScopeTraversalExpr*>(n)->Traversal;
        if (!isBound(scopes, scope, t.RootName())) out.push_back(t);
        break;
      }
      case NodeKind::For: {
        // The collection is outside the names the expression binds; the
        // key, value and condition are inside them.
        const auto* f = static_cast<const ForExpr*>(n);
        scopes.push_back({f, scope});
        const int inner = static_cast<int>(scopes.size()) - 1;
        if (f->CondExpr) stack.push_back({f->CondExpr.get(), inner});
        if (f->ValExpr) stack.push_back({f->ValExpr.get(), inner});
        if (f->KeyExpr) stack.push_back({f->KeyExpr.get(), inner});
        if (f->CollExpr) stack.push_back({f->CollExpr.get(), scope});
        break;
      }
      case NodeKind::ObjectConsKey: {
        // A bare name is a literal key, not a reference.
        const Expression* w = static_cast<const ObjectConsKeyExpr*>(n)->Wrapped.get();
        if (w && w->Kind() == NodeKind::ScopeTraversal) {
          if (static_cast<const ScopeTraversalExpr*>(w)->Traversal.size() != 1) stack.push_back({w, scope});
        } else {
          pushChildren(*n, scope);
        }
        break;
      }
      default:
        pushChildren(*n, scope);
    }
  }
  return out;
}

}  // namespace ozmsyntax
