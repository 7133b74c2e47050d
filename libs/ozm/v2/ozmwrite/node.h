// The cells of an item's child list, sets that mark some of a list's nodes,
// and the leaf items that hold tokens directly.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/ozm/v2/ozmwrite/token.h"

namespace ozmwrite {

class nodes;
class nodeSet;

// A cell of a doubly linked list. A list owns its nodes; a field of an item
// may share one, so a removed node lives on while it is referred to.
class node {
 public:
  explicit node(std::shared_ptr<nodeContent> content) : content_(std::move(content)) {}
  ~node();
  node(const node&) = delete;
  node& operator=(const node&) = delete;

  const std::shared_ptr<nodeContent>& content() const { return content_; }
  nodes* list() const { return list_; }
  node* before() const { return before_; }
  node* after() const { return after_.get(); }

  Tokens BuildTokens(Tokens to) const { return content_->BuildTokens(std::move(to)); }
  void appendTokens(Tokens& to) const { content_->appendTokens(to); }
  // Unlinks the node from its list; a detached node is left alone.
  void Detach();
  // A new node holding `content` takes this node's place in its list.
  std::shared_ptr<node> ReplaceWith(std::shared_ptr<nodeContent> content);
  // Whether the two contents write the same tokens (types, bytes, spaces).
  bool Equal(const node& other) const;

 private:
  friend class nodes;
  friend class nodeSet;
  std::shared_ptr<nodeContent> content_;
  nodes* list_ = nullptr;
  node* before_ = nullptr;
  std::shared_ptr<node> after_;  // owning link to the next node
  nodeSet* set_ = nullptr;       // the set the node is a member of
  size_t setIndex_ = 0;
};

using NodePtr = std::shared_ptr<node>;

// A doubly linked list of nodes, owning them front to back.
class nodes {
 public:
  nodes() = default;
  ~nodes();
  nodes(const nodes&) = delete;
  nodes& operator=(const nodes&) = delete;

  node* first() const { return first_.get(); }
  node* last() const { return last_; }

  void appendTokens(Tokens& to) const;
  size_t tokenCount() const;
  Tokens BuildTokens(Tokens to) const;
  // Empties the list; nodes still referred to elsewhere are detached.
  void Clear();
  NodePtr Append(std::shared_ptr<nodeContent> content);
  void AppendNode(const NodePtr& n);
  // None for an empty run.
  NodePtr AppendUnstructuredTokens(Tokens toks);
  NodePtr Insert(node* pos, std::shared_ptr<nodeContent> content);
  // Links `n` in front of `pos`; with no position, at the end.
  void InsertNode(node* pos, const NodePtr& n);
  // The first node whose content is that very item.
  node* FindNodeWithContent(const nodeContent* content) const;
  // The shared handle of a node of this list.
  NodePtr share(node* n) const;

 private:
  friend class node;
  NodePtr first_;
  node* last_ = nullptr;
};

// Membership of nodes, by identity, with no order of its own: the order of
// List comes from the nodes' list. Each node is in at most one set, so the
// node records its membership and every operation is constant time.
class nodeSet {
 public:
  nodeSet() = default;
  ~nodeSet();
  nodeSet(const nodeSet&) = delete;
  nodeSet& operator=(const nodeSet&) = delete;

  bool Has(const node* n) const { return n && n->set_ == this; }
  void Add(node* n);
  void Remove(node* n);
  void Clear();
  size_t size() const { return members_.size(); }
  // The members in the order of their list.
  std::vector<node*> List() const;
  node* FindNodeWithContent(const nodeContent* content) const;

 private:
  std::vector<node*> members_;
};

// Leaves hold their tokens directly and have no children.
class leafNode : public nodeContent {};

class comments final : public leafNode {
 public:
  explicit comments(Tokens toks) : tokens(std::move(toks)) {}
  void appendTokens(Tokens& to) const override;
  size_t tokenCount() const override { return tokens.size(); }
  Tokens tokens;
};

class identifier final : public leafNode {
 public:
  explicit identifier(TokenPtr tok) : token(std::move(tok)) {}
  void appendTokens(Tokens& to) const override { to.push_back(token); }
  size_t tokenCount() const override { return 1; }
  bool hasName(std::string_view name) const { return token->Bytes == name; }
  TokenPtr token;
};

class number final : public leafNode {
 public:
  explicit number(TokenPtr tok) : token(std::move(tok)) {}
  void appendTokens(Tokens& to) const override { to.push_back(token); }
  size_t tokenCount() const override { return 1; }
  TokenPtr token;
};

class quoted final : public leafNode {
 public:
  explicit quoted(Tokens toks) : tokens(std::move(toks)) {}
  void appendTokens(Tokens& to) const override;
  size_t tokenCount() const override { return tokens.size(); }
  Tokens tokens;
};

// The base of items with a child list.
class inTree : public nodeContent {
 public:
  void appendTokens(Tokens& to) const override { children.appendTokens(to); }
  size_t tokenCount() const override { return children.tokenCount(); }
  void walkChildNodes(const std::function<void(node&)>& fn) override;
  node* parent = nullptr;  // never filled
  nodes children;
};

// The item of `n` as T; a node of another kind is a caller's fault.
[[noreturn]] void wrongContent(const char* field);
template <class T>
T& contentAs(const node* n, const char* field) {
  T* t = n ? dynamic_cast<T*>(n->content().get()) : nullptr;
  if (!t) wrongContent(field);
  return *t;
}
template <class T>
std::shared_ptr<T> sharedContentAs(const node* n, const char* field) {
  auto t = n ? std::dynamic_pointer_cast<T>(n->content()) : nullptr;
  if (!t) wrongContent(field);
  return t;
}

}  // namespace ozmwrite
