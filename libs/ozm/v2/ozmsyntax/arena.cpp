#include "libs/ozm/v2/ozmsyntax/arena.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZN_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZN_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZN_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define ZN_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace ozmsyntax::detail {

namespace {
// A real configuration file needs a few tens of kilobytes of nodes; large
// generated ones grow by doubling up to blocks of a few megabytes.
constexpr size_t kMinBlock = 4 << 10;
constexpr size_t kMaxBlock = 4 << 20;
constexpr size_t kNodeBytesPerInputByte = 16;
}  // namespace

NodeArena*& CurrentArena() {
  thread_local NodeArena* current = nullptr;
  return current;
}

NodeArena* NodeArena::Create(size_t inputBytes) {
  size_t first = std::clamp(inputBytes * kNodeBytesPerInputByte, kMinBlock, kMaxBlock);
  return new NodeArena(first);
}

void* NodeArena::Allocate(size_t bytes, size_t align) {
  uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + align - 1) & ~(uintptr_t{align} - 1);
  if (cur_ == nullptr || p + bytes > reinterpret_cast<uintptr_t>(end_)) return grow(bytes, align);
  cur_ = reinterpret_cast<char*>(p + bytes);
  ZN_ARENA_UNPOISON(reinterpret_cast<void*>(p), bytes);
  return reinterpret_cast<void*>(p);
}

void* NodeArena::grow(size_t bytes, size_t align) {
  size_t need = bytes + align + sizeof(Block);
  size_t size = std::max(nextBlock_, need);
  nextBlock_ = std::min(nextBlock_ * 2, kMaxBlock);
  void* mem = std::malloc(size);
  if (mem == nullptr) throw std::bad_alloc();
  Block* b = static_cast<Block*>(mem);
  b->next = blocks_;
  b->size = size;
  blocks_ = b;
  cur_ = static_cast<char*>(mem) + sizeof(Block);
  end_ = static_cast<char*>(mem) + size;
  ZN_ARENA_POISON(cur_, static_cast<size_t>(end_ - cur_));
  return Allocate(bytes, align);
}

void NodeArena::Release(void* p, size_t bytes) { ZN_ARENA_POISON(p, bytes); }

void NodeArena::Destroy() {
  for (Block* b = blocks_; b != nullptr;) {
    Block* next = b->next;
    ZN_ARENA_UNPOISON(b, b->size);
    std::free(b);
    b = next;
  }
  delete this;
}

}  // namespace ozmsyntax::detail
