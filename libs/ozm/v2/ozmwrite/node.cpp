/*
 * Allocates and frees the cells of the token tree, links them into lists and tracks which of them
 * belong to a set. Ownership runs forward: a list holds its first node and each node holds the
 * next, while back links, the tail and set members are raw pointers. Link and unlink steps
 * therefore have to mend those raw pointers by hand, in an order that keeps the node being worked
 * on alive. Token output walks the list and lets each item append its own.
 */
#include "libs/ozm/v2/ozmwrite/node.h"

#include <algorithm>
#include <string>
#include <typeinfo>

#include "libs/base/core/stop.h"
#include "libs/ozm/v2/ozmsyntax/arena.h"

namespace ozmwrite {

// Inside the writer's parse, nodes come from the parse's region.
using ozmsyntax::detail::MakeNode;

NodePtr NewNode(std::shared_ptr<nodeContent> content) {
  ozmsyntax::detail::NodeArena* region = ozmsyntax::detail::CurrentArena();
  void* mem = region ? region->Allocate(sizeof(node), alignof(node)) : ::operator new(sizeof(node));
  node* n = new (mem) node(std::move(content));
  n->in_region_ = region ? 1 : 0;
  return NodePtr::Share(n);
}

node::ItemSlot node::AllocateWithItem(size_t itemBytes, size_t itemAlign) {
  const size_t align = std::max(alignof(node), itemAlign);
  // Rounds the node's size up to the item's alignment: a 56-byte node and an item aligned to 16
  // give (56 + 15) / 16 * 16 = 64.
  const size_t offset = (sizeof(node) + itemAlign - 1) / itemAlign * itemAlign;
  ozmsyntax::detail::NodeArena* region = ozmsyntax::detail::CurrentArena();
  void* mem = region ? region->Allocate(offset + itemBytes, align) : ::operator new(offset + itemBytes);
  node* n = new (mem) node(nullptr);
  n->in_region_ = region ? 1 : 0;
  return {n, static_cast<char*>(mem) + offset};
}

NodePtr node::AdoptItem(node* n, nodeContent* item) {
  // A handle that counts nothing: the node owns the item's memory.
  n->content_ = std::shared_ptr<nodeContent>(std::shared_ptr<void>(), item);
  n->item_inside_ = 1;
  return NodePtr::Share(n);
}

void node::Destroy(node* n) {
  // The flags and the item's address are read first, because they are gone once the node's
  // destructor has run.
  const bool inRegion = n->in_region_ != 0;
  nodeContent* inside = n->item_inside_ ? n->content_.get() : nullptr;
  n->~node();
  // The handle in content_ counts nothing, so the item's destructor has to be called here, before
  // the shared memory goes.
  if (inside) inside->~nodeContent();
  if (inRegion) {
    ozmsyntax::detail::NodeArena::Release(n, sizeof(node));
  } else {
    ::operator delete(n);
  }
}

void WrongContent(const char* field) { base::Stop(std::string("node of field ") + field + " holds another item"); }

node::~node() {
  // The set holds a raw pointer to the node, which would otherwise dangle.
  if (set_) set_->Remove(this);
}

void node::Detach() {
  if (!list_) return;
  nodes* l = list_;
  NodePtr self = NodePtr::Share(this);  // keeps the node alive while it is unlinked
  // Taking the link out leaves the detached node owning nothing behind it, so a handle kept on it
  // does not hold the rest of the list.
  NodePtr next = std::move(after_);
  if (next) next->before_ = before_;
  if (before_) {
    before_->after_ = next;
  } else {
    l->first_ = next;
  }
  if (l->last_ == this) l->last_ = before_;
  list_ = nullptr;
  before_ = nullptr;
}

// Set membership stays with the old node; a caller that needs the new one in the set must add it.
NodePtr node::ReplaceWith(std::shared_ptr<nodeContent> content) {
  if (!list_) base::Stop("can't replace node that is not in a list");
  nodes* l = list_;
  NodePtr self = NodePtr::Share(this);
  NodePtr n = NewNode(std::move(content));
  n->list_ = l;
  n->before_ = before_;
  n->after_ = std::move(after_);
  if (n->after_) n->after_->before_ = n.get();
  if (before_) {
    // This drops the list's handle on the old node; from here only self is sure to keep it alive
    // for the lines below.
    before_->after_ = n;
  } else {
    l->first_ = n;
  }
  if (l->last_ == this) l->last_ = n.get();
  list_ = nullptr;
  before_ = nullptr;
  return n;
}

bool node::Equal(const node& other) const {
  const Tokens a = BuildTokens({}), b = other.BuildTokens({});
  // The item kinds must match too: a TokenRun and a Tokens item with the same tokens are not
  // equal.
  if (typeid(*content_) != typeid(*other.content_) || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i]->Type != b[i]->Type || a[i]->Bytes != b[i]->Bytes || a[i]->SpacesBefore != b[i]->SpacesBefore) {
      return false;
    }
  }
  return true;
}

nodes::~nodes() { Clear(); }

void nodes::AppendTokens(Tokens& to) const {
  for (node* n = first_.get(); n; n = n->after_.get()) n->AppendTokens(to);
}

void nodes::AppendRecords(std::vector<Token*>& to) const {
  for (node* n = first_.get(); n; n = n->after_.get()) n->AppendRecords(to);
}

size_t nodes::TokenCount() const {
  size_t n = 0;
  for (node* c = first_.get(); c; c = c->after_.get()) n += c->content_->TokenCount();
  return n;
}

Tokens nodes::BuildTokens(Tokens to) const {
  AppendTokens(to);
  return to;
}

void nodes::Clear() {
  // Unlinks one node at a time: a long list must not be freed by a chain of
  // recursive destructors.
  NodePtr n = std::move(first_);
  last_ = nullptr;
  while (n) {
    // Emptying the link before n is let go means that destroying n cannot reach the next node.
    NodePtr next = std::move(n->after_);
    n->list_ = nullptr;
    n->before_ = nullptr;
    n = std::move(next);
  }
}

NodePtr nodes::Append(std::shared_ptr<nodeContent> content) {
  NodePtr n = NewNode(std::move(content));
  AppendNode(n);
  return n;
}

// The node must not be linked in a list already, since its old neighbours are not mended here.
void nodes::AppendNode(const NodePtr& n) {
  n->list_ = this;
  n->before_ = last_;
  n->after_ = nullptr;
  if (last_) {
    last_->after_ = n;
  } else {
    first_ = n;
  }
  last_ = n.get();
}

NodePtr nodes::AppendUnstructuredTokens(Tokens toks) {
  if (toks.empty()) return nullptr;
  return Append(MakeNode<Tokens>(std::move(toks)));
}

NodePtr nodes::Insert(node* pos, std::shared_ptr<nodeContent> content) {
  NodePtr n = NewNode(std::move(content));
  InsertNode(pos, n);
  return n;
}

void nodes::InsertNode(node* pos, const NodePtr& n) {
  // A position from another list counts as no position.
  if (!pos || pos->list_ != this) {
    AppendNode(n);
    return;
  }
  n->list_ = this;
  n->before_ = pos->before_;
  if (pos->before_) {
    // The handle moved here is the one that owned pos, so pos stays owned throughout. Inserting B
    // before C in A, C gives B the link to C, then A the link to B.
    n->after_ = std::move(pos->before_->after_);
    pos->before_->after_ = n;
  } else {
    n->after_ = std::move(first_);
    first_ = n;
  }
  pos->before_ = n.get();
}

node* nodes::FindNodeWithContent(const nodeContent* content) const {
  for (node* n = first_.get(); n; n = n->after_.get()) {
    if (n->content_.get() == content) return n;
  }
  return nullptr;
}

nodeSet::~nodeSet() { Clear(); }

void nodeSet::Add(node* n) {
  // A node already in another set is moved over, which keeps it in one set at most.
  if (!n || n->set_ == this) return;
  if (n->set_) n->set_->Remove(n);
  n->set_ = this;
  n->set_index_ = members_.size();
  members_.push_back(n);
}

void nodeSet::Remove(node* n) {
  if (!Has(n)) return;
  node* moved = members_.back();
  // The last member fills the gap, so nothing shifts: removing b from a, b, c, d leaves a, d, c.
  // If n is itself the last, it is written over itself and then popped.
  members_[n->set_index_] = moved;
  moved->set_index_ = n->set_index_;
  members_.pop_back();
  n->set_ = nullptr;
}

void nodeSet::Clear() {
  // Without this, a node outliving the set would call Remove on it from its destructor.
  for (node* n : members_) n->set_ = nullptr;
  members_.clear();
}

std::vector<node*> nodeSet::List() const {
  std::vector<node*> out;
  if (members_.empty()) return out;
  // Nodes of one set are all in one list; detached members follow the
  // listed ones, which never happens through this package's operations.
  nodes* l = nullptr;
  for (node* m : members_) {
    if (m->list()) {
      l = m->list();
      break;
    }
  }
  if (l) {
    // Swaps in Remove scramble members_, so the order comes from walking the whole list, at a cost
    // that grows with the list and not the set.
    for (node* n = l->first(); n; n = n->after()) {
      if (Has(n)) out.push_back(n);
    }
  }
  return out;
}

node* nodeSet::FindNodeWithContent(const nodeContent* content) const {
  for (node* m : members_) {
    if (m->content().get() == content) return m;
  }
  return nullptr;
}

void comments::AppendTokens(Tokens& to) const { to.insert(to.end(), tokens.begin(), tokens.end()); }
void quoted::AppendTokens(Tokens& to) const { to.insert(to.end(), tokens.begin(), tokens.end()); }

void TokenRun::AppendTokens(Tokens& to) const {
  if (toks_.empty()) return;
  const std::shared_ptr<TokenRecords> keep = owner_->shared_from_this();
  // Each handle points at one record but shares ownership of them all, so the tokens stay valid
  // after the tree is gone.
  for (Token& t : toks_) to.push_back(TokenPtr(keep, &t));
}

void TokenRun::AppendRecords(std::vector<Token*>& to) const {
  for (Token& t : toks_) to.push_back(&t);
}

void inTree::walkChildNodes(const std::function<void(node&)>& fn) {
  // The next link is read after fn returns, so fn must not detach or free the node it is given; a
  // detached node has no next and would end the walk early.
  for (node* n = children.first(); n; n = n->after()) fn(*n);
}

}  // namespace ozmwrite
