#include "libs/ozm/v2/ozmsyntax/arena.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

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
constexpr size_t kPrefix = sizeof(NodeArena*);

// Large blocks are mapped from the system and handed back to it when the
// region goes, so that a dropped tree of a large file does not stay in the
// process: the general heap keeps freed memory for later use (in the heap
// of the thread that parsed, which may never allocate again). The leak
// checker of sanitized builds does not look into mapped memory for the
// heap memory the nodes point to, so those builds use the heap throughout.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
constexpr size_t kMappedBlock = 256 << 10;

void* allocateBlock(size_t size) {
  if (kMapLargeBlocks && size >= kMappedBlock) {
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mem == MAP_FAILED ? nullptr : mem;
  }
  return std::malloc(size);
}

void freeBlock(void* mem, size_t size) {
  if (kMapLargeBlocks && size >= kMappedBlock) {
    munmap(mem, size);
  } else {
    std::free(mem);
  }
}
}  // namespace

NodeArena*& CurrentArena() {
  thread_local NodeArena* current = nullptr;
  return current;
}

NodeArena* NodeArena::Create(size_t inputBytes) {
  return new NodeArena(std::clamp(inputBytes * kNodeBytesPerInputByte, kMinBlock, kMaxBlock));
}

void* NodeArena::Allocate(size_t bytes, size_t align) {
  align = std::max(align, alignof(NodeArena*));
  for (;;) {
    uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + kPrefix + align - 1) & ~(uintptr_t{align} - 1);
    if (cur_ != nullptr && p + bytes <= reinterpret_cast<uintptr_t>(end_)) {
      cur_ = reinterpret_cast<char*>(p + bytes);
      live_.fetch_add(1, std::memory_order_relaxed);
      auto* prefix = reinterpret_cast<NodeArena**>(p - kPrefix);
      ZN_ARENA_UNPOISON(prefix, kPrefix + bytes);
      *prefix = this;
      return reinterpret_cast<void*>(p);
    }
    grow(bytes + kPrefix + align);
  }
}

void NodeArena::grow(size_t need) {
  size_t size = std::max(nextBlock_, need + sizeof(Block));
  nextBlock_ = std::min(nextBlock_ * 2, kMaxBlock);
  void* mem = allocateBlock(size);
  if (mem == nullptr) throw std::bad_alloc();
  auto* b = static_cast<Block*>(mem);
  b->next = blocks_;
  b->size = size;
  blocks_ = b;
  cur_ = static_cast<char*>(mem) + sizeof(Block);
  end_ = static_cast<char*>(mem) + size;
  ZN_ARENA_POISON(cur_, static_cast<size_t>(end_ - cur_));
}

void NodeArena::Release(void* p, size_t bytes) {
  auto* prefix = reinterpret_cast<NodeArena**>(static_cast<char*>(p) - kPrefix);
  NodeArena* arena = *prefix;
  ZN_ARENA_POISON(prefix, kPrefix + bytes);
  arena->unref();
}

void NodeArena::destroy() {
  kept_.clear();
  for (Block* b = blocks_; b != nullptr;) {
    Block* next = b->next;
    ZN_ARENA_UNPOISON(b, b->size);
    freeBlock(b, b->size);
    b = next;
  }
  delete this;
}

}  // namespace ozmsyntax::detail
