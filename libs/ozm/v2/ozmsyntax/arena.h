// The nodes of one parse come from one region of memory: a few large
// blocks instead of an allocation (and a release) per node. Node handles
// stay shared pointers; each node's control block holds a reference to the
// region, so the region lives as long as any node of the parse does.
//
// Nodes are still destroyed one by one (they own strings, lists and
// values), but their memory goes back with the region, all at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace ozmsyntax::detail {

class NodeArena {
 public:
  // A region whose first block suits an input of `inputBytes`; the caller
  // holds the one reference.
  static NodeArena* Create(size_t inputBytes);

  void Ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Unref() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy();
  }
  // Only while the parse that owns the region runs: allocation is not
  // synchronised.
  void* Allocate(size_t bytes, size_t align);
  // Gives nothing back; under the address sanitizer the bytes become
  // unaddressable, so that a use after release is still caught.
  static void Release(void* p, size_t bytes);

 private:
  explicit NodeArena(size_t firstBlock) : nextBlock_(firstBlock) {}
  void Destroy();
  void* grow(size_t bytes, size_t align);

  struct Block {
    Block* next;
    size_t size;
  };
  std::atomic<long> refs_{1};
  Block* blocks_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t nextBlock_;
};

template <class T>
class NodeAllocator {
 public:
  using value_type = T;

  explicit NodeAllocator(NodeArena* a) : arena_(a) { arena_->Ref(); }
  NodeAllocator(const NodeAllocator& o) : arena_(o.arena_) { arena_->Ref(); }
  template <class U>
  NodeAllocator(const NodeAllocator<U>& o) : arena_(o.arena()) {  // NOLINT: rebinding converts implicitly
    arena_->Ref();
  }
  NodeAllocator& operator=(const NodeAllocator& o) {
    o.arena_->Ref();
    arena_->Unref();
    arena_ = o.arena_;
    return *this;
  }
  ~NodeAllocator() { arena_->Unref(); }

  T* allocate(size_t n) { return static_cast<T*>(arena_->Allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, size_t n) { NodeArena::Release(p, n * sizeof(T)); }
  NodeArena* arena() const { return arena_; }

  template <class U>
  friend bool operator==(const NodeAllocator& a, const NodeAllocator<U>& b) {
    return a.arena_ == b.arena();
  }

 private:
  NodeArena* arena_;
};

// The region that the nodes made on this thread come from, while a parse
// runs; null otherwise.
NodeArena*& CurrentArena();

// Makes the region current for its lifetime, and gives up the creator's
// reference at the end (the nodes keep theirs).
class ArenaScope {
 public:
  explicit ArenaScope(size_t inputBytes) : arena_(NodeArena::Create(inputBytes)), prev_(CurrentArena()) {
    CurrentArena() = arena_;
  }
  ~ArenaScope() {
    CurrentArena() = prev_;
    arena_->Unref();
  }
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  NodeArena* arena_;
  NodeArena* prev_;
};

// A node from the current region, or from the general heap outside a parse.
template <class T, class... A>
std::shared_ptr<T> MakeNode(A&&... args) {
  if (NodeArena* a = CurrentArena()) return std::allocate_shared<T>(NodeAllocator<T>(a), std::forward<A>(args)...);
  return std::make_shared<T>(std::forward<A>(args)...);
}

}  // namespace ozmsyntax::detail
