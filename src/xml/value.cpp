/*
 * Moves text too long for an XmlValue's inline bytes into a block of tree storage, and gives it
 * back.
 */
#include "xml/value.h"

#include <cstdint>
#include <new>

#include "base/short_bytes.h"
#include "xml/tree_memory.h"

namespace qp::xml {

void XmlValue::init_heap(std::string_view text) {
  char* block = static_cast<char*>(xml_tree_allocate(text.size()));
  std::memcpy(block, text.data(), text.size());
  std::memcpy(bytes_, &block, sizeof block);
  std::size_t n = text.size();
  // A length of 300 is stored as 2C 01 and five zero bytes.
  for (int i = 0; i < 7; ++i, n >>= 8) bytes_[8 + i] = static_cast<char>(n & 0xFF);
  bytes_[kInlineCapacity] = kHeap;
}

void XmlValue::release_heap() noexcept {
  char* block;
  std::memcpy(&block, bytes_, sizeof block);
  xml_tree_free(block, heap_size());
  // Clears the heap mark, leaving an empty inline value that can be released again harmlessly.
  bytes_[kInlineCapacity] = 0;
}

}  // namespace qp::xml
