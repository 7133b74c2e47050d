#include "libs/ozm/v2/ozmsyntax/arena.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "libs/base/core/stop.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZN_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZN_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZN_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define ZN_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace ozmsyntax::detail {

NodeArena*& CurrentArena() {
  thread_local NodeArena* current = nullptr;
  return current;
}

void* NodeArena::Allocate(size_t bytes, size_t align) {
  if (bytes > kMaxNodeBytes) base::Stop("a syntax node too large for its region");
  uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + align - 1) & ~(uintptr_t{align} - 1);
  if (cur_ == nullptr || p + bytes > reinterpret_cast<uintptr_t>(end_)) return grow(bytes, align);
  cur_ = reinterpret_cast<char*>(p + bytes);
  live_.fetch_add(1, std::memory_order_relaxed);
  ZN_ARENA_UNPOISON(reinterpret_cast<void*>(p), bytes);
  return reinterpret_cast<void*>(p);
}

void* NodeArena::grow(size_t bytes, size_t align) {
  void* mem = std::aligned_alloc(kBlockBytes, kBlockBytes);
  if (mem == nullptr) throw std::bad_alloc();
  auto* b = static_cast<BlockHeader*>(mem);
  b->arena = this;
  b->next = blocks_;
  blocks_ = b;
  cur_ = static_cast<char*>(mem) + sizeof(BlockHeader);
  end_ = static_cast<char*>(mem) + kBlockBytes;
  ZN_ARENA_POISON(cur_, static_cast<size_t>(end_ - cur_));
  return Allocate(bytes, align);
}

void NodeArena::Release(void* p, size_t bytes) {
  ZN_ARENA_POISON(p, bytes);
  auto* b = reinterpret_cast<BlockHeader*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kBlockBytes} - 1));
  b->arena->unref();
}

void NodeArena::destroy() {
  for (BlockHeader* b = blocks_; b != nullptr;) {
    BlockHeader* next = b->next;
    ZN_ARENA_UNPOISON(b, kBlockBytes);
    std::free(b);
    b = next;
  }
  delete this;
}

}  // namespace ozmsyntax::detail
