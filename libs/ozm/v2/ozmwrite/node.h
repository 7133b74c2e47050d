// The cells of an item's child list, sets that mark some of a list's nodes,
// and the leaf items that hold tokens directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "libs/ozm/v2/ozmwrite/token.h"

namespace ozmwrite {

class node;
class nodes;
class nodeSet;

// A counted handle of a node. A tree serves one thread at a time, so the
// count is a plain integer in the node itself: no separate count block per
// node and no atomic operation per copy, which a large file's millions of
// nodes would pay for.
class NodePtr {
 public:
  NodePtr() = default;
  NodePtr(std::nullptr_t) {}  // NOLINT: converts implicitly, as a null pointer does
  NodePtr(const NodePtr& o) : n_(o.n_) { Retain(); }
  NodePtr(NodePtr&& o) noexcept : n_(o.n_) { o.n_ = nullptr; }
  NodePtr& operator=(NodePtr o) noexcept {
    std::swap(n_, o.n_);
    return *this;
  }
  ~NodePtr() { Release(); }

  // A handle of a live node, which adds a reference to it.
  static NodePtr Share(node* n) {
    NodePtr p;
    p.n_ = n;
    p.Retain();
    return p;
  }

  node* get() const { return n_; }
  node* operator->() const { return n_; }
  node& operator*() const { return *n_; }
  explicit operator bool() const { return n_ != nullptr; }
  friend bool operator==(const NodePtr& a, const NodePtr& b) { return a.n_ == b.n_; }
  friend bool operator==(const NodePtr& a, std::nullptr_t) { return a.n_ == nullptr; }

 private:
  inline void Retain() const;
  inline void Release();
  node* n_ = nullptr;
};

// A new node holding `content`, from the current parse's region when one is
// open, else from the heap.
NodePtr NewNode(std::shared_ptr<nodeContent> content);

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
  NodePtr ReplaceWith(std::shared_ptr<nodeContent> content);
  // Whether the two contents write the same tokens (types, bytes, spaces).
  bool Equal(const node& other) const;

 private:
  friend class nodes;
  friend class nodeSet;
  friend class NodePtr;
  friend NodePtr NewNode(std::shared_ptr<nodeContent> content);
  template <class T, class... A>
  friend NodePtr NewLeafNode(A&&... args);

  // Memory for a node followed by an item of `itemBytes`, with the node made
  // in it (holding nothing yet) and the address for the item.
  struct ItemSlot {
    node* n;
    void* item;
  };
  static ItemSlot AllocateWithItem(size_t itemBytes, size_t itemAlign);
  // The node holds the item made in its slot; it destroys it itself.
  static NodePtr AdoptItem(node* n, nodeContent* item);
  // Frees a node whose last handle went.
  static void Destroy(node* n);

  std::shared_ptr<nodeContent> content_;
  nodes* list_ = nullptr;
  node* before_ = nullptr;
  NodePtr after_;           // owning link to the next node
  nodeSet* set_ = nullptr;  // the set the node is a member of
  uint32_t set_index_ = 0;
  uint32_t refs_ : 30 = 0;
  uint32_t in_region_ : 1 = 0;
  uint32_t item_inside_ : 1 = 0;  // the item sits in the node's own memory
};

// A node whose leaf item sits in the node's own memory: one allocation
// instead of two and no count block. Only for the parser's leaves and
// loose runs, which no operation hands out apart from their node (a
// handle of the item would not keep the node).
template <class T, class... A>
NodePtr NewLeafNode(A&&... args) {
  node::ItemSlot slot = node::AllocateWithItem(sizeof(T), alignof(T));
  T* item = new (slot.item) T(std::forward<A>(args)...);
  return node::AdoptItem(slot.n, item);
}

void NodePtr::Retain() const {
  if (n_) n_->refs_++;
}

void NodePtr::Release() {
  if (n_ && --n_->refs_ == 0) node::Destroy(n_);
  n_ = nullptr;
}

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
