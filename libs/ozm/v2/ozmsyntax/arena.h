// The nodes of one parse come from one region of memory: a few large
// blocks instead of an allocation (and a release) per node. Node handles
// stay shared pointers. The region counts the nodes still alive (and the
// parse itself while it runs) and goes back, all at once, when the count
// reaches zero, so a node a caller still holds keeps its memory.
//
// Nodes are still destroyed one by one (they own strings, lists and
// values), but without a heap release each.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace ozmsyntax::detail {

class NodeArena {
 public:
  // A region counted once, for the parse that creates it; its first block
  // suits an input of `inputBytes`.
  static NodeArena* Create(size_t inputBytes);
  // The parse is over: the region lives on as long as its nodes.
  void Close() { unref(); }
  // Keeps `owner` until the region goes: for what the region's nodes view
  // without each holding a reference to it. Only while the parse runs.
  void Keep(std::shared_ptr<void> owner) { kept_.push_back(std::move(owner)); }

  // Only on the parse's own thread while it runs: allocation is not
  // synchronised (releases may come from any thread). Each allocation is
  // preceded by its region's address, so that a release finds it.
  void* Allocate(size_t bytes, size_t align);
  static void Release(void* p, size_t bytes);

 private:
  explicit NodeArena(size_t firstBlock) : nextBlock_(firstBlock) {}
  void unref() {
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
  }
  void destroy();
  void grow(size_t need);

  struct Block {
    Block* next;
    size_t size;
  };
  std::atomic<size_t> live_{1};
  std::vector<std::shared_ptr<void>> kept_;
  Block* blocks_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t nextBlock_;
};

// The region that the nodes made on this thread come from, while a parse
// runs; null otherwise.
NodeArena*& CurrentArena();

template <class T>
struct NodeAllocator {
  using value_type = T;
  NodeAllocator() = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>&) {}  // NOLINT: rebinding converts implicitly

  T* allocate(size_t n) { return static_cast<T*>(CurrentArena()->Allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, size_t n) { NodeArena::Release(p, n * sizeof(T)); }

  template <class U>
  friend bool operator==(const NodeAllocator&, const NodeAllocator<U>&) {
    return true;
  }
};

// Makes a fresh region current for its lifetime.
class ArenaScope {
 public:
  explicit ArenaScope(size_t inputBytes) : arena_(NodeArena::Create(inputBytes)), prev_(CurrentArena()) {
    CurrentArena() = arena_;
  }
  ~ArenaScope() {
    CurrentArena() = prev_;
    arena_->Close();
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
  if (CurrentArena() != nullptr) return std::allocate_shared<T>(NodeAllocator<T>(), std::forward<A>(args)...);
  return std::make_shared<T>(std::forward<A>(args)...);
}

}  // namespace ozmsyntax::detail
