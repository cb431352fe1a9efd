#include "xml/tree_memory.h"

#include <algorithm>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define QP_XML_TREE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QP_XML_TREE_ASAN 1
#endif
#endif
#ifdef QP_XML_TREE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace qp::xml {

// A chunk: its count of live blocks, its size, then the blocks, each after the word that names
// the chunk. While the arena still cuts from it, the count carries `kHeld` on top, so that blocks
// let go during the parse never bring it to zero.
struct XmlTreeArena::Chunk {
  std::atomic<std::size_t> live;
  std::size_t bytes;
  char* payload() noexcept { return reinterpret_cast<char*>(this + 1); }
};

namespace {

using Chunk = XmlTreeArena::Chunk;

constexpr std::size_t kWord = sizeof(void*);
constexpr std::size_t kHeld = std::numeric_limits<std::size_t>::max() / 2;
// Chunks stay below the size the C library maps on its own (so that they come from and go back
// to its heap), and blocks above a quarter of one come from the heap directly.
constexpr std::size_t kMinChunkBytes = 512;
constexpr std::size_t kMaxChunkBytes = (std::size_t{64} << 10) - 64;
constexpr std::size_t kLargeBlockBytes = kMaxChunkBytes / 4;

static_assert(sizeof(Chunk) % 16 == 0);

thread_local XmlTreeArena* t_arena = nullptr;

inline std::size_t round_to_word(std::size_t n) { return (n + kWord - 1) & ~(kWord - 1); }

inline void poison(const void* p, std::size_t n) {
#ifdef QP_XML_TREE_ASAN
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

inline void unpoison(const void* p, std::size_t n) {
#ifdef QP_XML_TREE_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

void free_chunk(Chunk* c) noexcept {
  unpoison(c->payload(), c->bytes);
  c->~Chunk();
  ::operator delete(c);
}

void* heap_block(std::size_t bytes) {
  void* raw = ::operator new(bytes + kWord);
  *static_cast<Chunk**>(raw) = nullptr;
  return static_cast<char*>(raw) + kWord;
}

}  // namespace

void* xml_tree_allocate(std::size_t bytes) {
  if (XmlTreeArena* arena = t_arena) return arena->allocate(bytes);
  return heap_block(bytes);
}

void xml_tree_free(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  char* head = static_cast<char*>(block) - kWord;
  Chunk* c = *reinterpret_cast<Chunk**>(head);
  if (c == nullptr) {
    ::operator delete(head);
    return;
  }
  // Under the address sanitizer the block reads as freed from now on, as a heap block would.
  poison(block, bytes);
  if (c->live.fetch_sub(1, std::memory_order_acq_rel) == 1) free_chunk(c);
}

XmlTreeArena::XmlTreeArena(std::size_t expected_bytes) noexcept
    : next_chunk_bytes_(std::clamp(round_to_word(expected_bytes), kMinChunkBytes, kMaxChunkBytes)) {}

XmlTreeArena::~XmlTreeArena() { retire(); }

void XmlTreeArena::retire() noexcept {
  if (chunk_ == nullptr) return;
  poison(next_, static_cast<std::size_t>(end_ - next_));
  // Drop the hold; what remains is the number of blocks still live.
  const std::size_t drop = kHeld - cut_;
  if (chunk_->live.fetch_sub(drop, std::memory_order_acq_rel) == drop) free_chunk(chunk_);
  chunk_ = nullptr;
  next_ = end_ = nullptr;
  cut_ = 0;
}

void* XmlTreeArena::allocate(std::size_t bytes) {
  const std::size_t need = kWord + round_to_word(bytes);
  if (need > static_cast<std::size_t>(end_ - next_)) return allocate_slow(bytes);
  char* head = next_;
  next_ += need;
  ++cut_;
  unpoison(head, need);
  *reinterpret_cast<Chunk**>(head) = chunk_;
  return head + kWord;
}

void* XmlTreeArena::allocate_slow(std::size_t bytes) {
  const std::size_t need = kWord + round_to_word(bytes);
  if (need > kLargeBlockBytes) return heap_block(bytes);
  const std::size_t size = std::max(next_chunk_bytes_, need);
  void* raw = ::operator new(sizeof(Chunk) + size);
  retire();
  chunk_ = new (raw) Chunk{{kHeld}, size};
  next_ = chunk_->payload();
  end_ = next_ + size;
  poison(next_, size);
  next_chunk_bytes_ = std::min(2 * next_chunk_bytes_, kMaxChunkBytes);
  return allocate(bytes);
}

XmlTreeArenaScope::XmlTreeArenaScope(XmlTreeArena& arena) noexcept : previous_(t_arena) {
  t_arena = &arena;
}

XmlTreeArenaScope::~XmlTreeArenaScope() { t_arena = previous_; }

}  // namespace qp::xml
