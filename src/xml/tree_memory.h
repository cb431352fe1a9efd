// Storage of the element tree's child lists and attribute blocks.
//
// A parsed part makes one child list for every element with children and one attribute block for
// every element with attributes: a slide of a few thousand shapes makes tens of thousands of
// small blocks, and its tear-down frees each again. While the reader builds a tree it installs an
// arena on its thread (`XmlTreeArenaScope`), and these blocks are cut from a few large chunks in
// turn; outside a parse they come from the heap as before.
//
// Every block carries, in the word before it, the chunk it was cut from (null for a heap block),
// so that a block is let go the same way wherever it came from and whoever holds it then: a
// chunk counts its live blocks and goes when the last of them does. Trees therefore stay free to
// move between owners and threads, to be edited (a list that grows moves to the heap), and to be
// torn down in any order; a subtree kept after its tree has gone keeps the chunks its own blocks
// lie in. Copies of trees are made outside a parse and own heap blocks of their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>

namespace qp::xml {

// A block of at least `bytes` bytes, aligned to 8: from the thread's arena when one is installed,
// else from the heap.
void* xml_tree_allocate(std::size_t bytes);
// Lets go a block of `xml_tree_allocate` of `bytes` bytes, as asked for (null is ignored).
void xml_tree_free(void* block, std::size_t bytes) noexcept;

// The chunks of one tree as it is built. Not copyable; lives on the stack of the parse.
class XmlTreeArena {
 public:
  // `expected_bytes` sizes the first chunk (the reader passes a figure from the part's size), so
  // that a small part takes one small chunk and a large one few chunks.
  explicit XmlTreeArena(std::size_t expected_bytes) noexcept;
  XmlTreeArena(const XmlTreeArena&) = delete;
  XmlTreeArena& operator=(const XmlTreeArena&) = delete;
  ~XmlTreeArena();

  void* allocate(std::size_t bytes);

  struct Chunk;

 private:
  // Lets the current chunk go once its blocks have (it stays while any of them lives).
  void retire() noexcept;
  void* allocate_slow(std::size_t bytes);

  Chunk* chunk_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  // The blocks cut from the current chunk so far.
  std::size_t cut_ = 0;
  std::size_t next_chunk_bytes_;
};

// Installs an arena on the calling thread for the scope's life (the previous one, if any, is put
// back at its end).
class XmlTreeArenaScope {
 public:
  explicit XmlTreeArenaScope(XmlTreeArena& arena) noexcept;
  XmlTreeArenaScope(const XmlTreeArenaScope&) = delete;
  XmlTreeArenaScope& operator=(const XmlTreeArenaScope&) = delete;
  ~XmlTreeArenaScope();

 private:
  XmlTreeArena* previous_;
};

// The allocator of the tree's child lists: blocks of `xml_tree_allocate`. It holds nothing, so
// every instance can let go what any other allocated, and lists move and swap as with the
// standard allocator.
template <class T>
struct XmlTreeAllocator {
  using value_type = T;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  XmlTreeAllocator() noexcept = default;
  template <class U>
  XmlTreeAllocator(const XmlTreeAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= 8, "tree blocks are aligned to 8");
    if (n > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(xml_tree_allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { xml_tree_free(p, n * sizeof(T)); }

  template <class U>
  friend bool operator==(const XmlTreeAllocator&, const XmlTreeAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace qp::xml
