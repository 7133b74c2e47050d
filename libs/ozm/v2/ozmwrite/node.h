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
  void AppendTokens(Tokens& to) const { content_->AppendTokens(to); }
  void AppendRecords(std::vector<Token*>& to) const { content_->AppendRecords(to); }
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
  size_t set_index_ = 0;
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

  void AppendTokens(Tokens& to) const;
  void AppendRecords(std::vector<Token*>& to) const;
  size_t TokenCount() const;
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
  void AppendTokens(Tokens& to) const override;
  void AppendRecords(std::vector<Token*>& to) const override { tokens.AppendRecords(to); }
  size_t TokenCount() const override { return tokens.size(); }
  Tokens tokens;
};

class identifier final : public leafNode {
 public:
  explicit identifier(TokenPtr tok) : token(std::move(tok)) {}
  void AppendTokens(Tokens& to) const override { to.push_back(token); }
  void AppendRecords(std::vector<Token*>& to) const override { to.push_back(token.get()); }
  size_t TokenCount() const override { return 1; }
  bool hasName(std::string_view name) const { return token->Bytes == name; }
  TokenPtr token;
};

class number final : public leafNode {
 public:
  explicit number(TokenPtr tok) : token(std::move(tok)) {}
  void AppendTokens(Tokens& to) const override { to.push_back(token); }
  void AppendRecords(std::vector<Token*>& to) const override { to.push_back(token.get()); }
  size_t TokenCount() const override { return 1; }
  TokenPtr token;
};

class quoted final : public leafNode {
 public:
  explicit quoted(Tokens toks) : tokens(std::move(toks)) {}
  void AppendTokens(Tokens& to) const override;
  void AppendRecords(std::vector<Token*>& to) const override { tokens.AppendRecords(to); }
  size_t TokenCount() const override { return tokens.size(); }
  Tokens tokens;
};

// The token records of one parse in one array, so that the loose runs of
// the parsed tree can be views of them.
class TokenRecords : public std::enable_shared_from_this<TokenRecords> {
 public:
  explicit TokenRecords(std::vector<Token> recs) : recs_(std::move(recs)) {}
  std::span<Token> all() { return recs_; }
  // A reference to one of the records, which keeps them all.
  TokenPtr share(Token* t) { return {shared_from_this(), t}; }

 private:
  std::vector<Token> recs_;
};

// A loose run of a parsed file, as `Tokens` is one of a new file: a view of
// the parse's token records instead of a list of references, with the
// same tokens in the same order. The parse's region keeps the records as
// long as any node of the tree lives, and the run is only made there.
class TokenRun final : public nodeContent {
 public:
  TokenRun(TokenRecords* owner, std::span<Token> toks) : owner_(owner), toks_(toks) {}
  void AppendTokens(Tokens& to) const override;
  void AppendRecords(std::vector<Token*>& to) const override;
  size_t TokenCount() const override { return toks_.size(); }

 private:
  TokenRecords* owner_;
  std::span<Token> toks_;
};

// The base of items with a child list.
class inTree : public nodeContent {
 public:
  void AppendTokens(Tokens& to) const override { children.AppendTokens(to); }
  void AppendRecords(std::vector<Token*>& to) const override { children.AppendRecords(to); }
  size_t TokenCount() const override { return children.TokenCount(); }
  void walkChildNodes(const std::function<void(node&)>& fn) override;
  node* parent = nullptr;  // never filled
  nodes children;
};

// The item of `n` as T; a node of another kind is a caller's fault.
[[noreturn]] void WrongContent(const char* field);
template <class T>
T& ContentAs(const node* n, const char* field) {
  T* t = n ? dynamic_cast<T*>(n->content().get()) : nullptr;
  if (!t) WrongContent(field);
  return *t;
}
template <class T>
std::shared_ptr<T> SharedContentAs(const node* n, const char* field) {
  auto t = n ? std::dynamic_pointer_cast<T>(n->content()) : nullptr;
  if (!t) WrongContent(field);
  return t;
}

}  // namespace ozmwrite
