#include "xml/value.h"

#include <cstdint>
#include <new>

#include "xml/tree_memory.h"

namespace qp::xml {
namespace {

// Copies `n` bytes, at least one word and at most two, as the first and the last word of them.
template <class Word>
void copy_as_two_words(char* to, const char* from, std::size_t n) {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof(Word));
  std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
  std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
  std::memcpy(to, &head, sizeof(Word));
}

}  // namespace

void XmlValue::init(std::string_view text) {
  if (text.size() <= kInlineCapacity) {
    // Almost every value is this short: its bytes are copied as two words that may overlap (or
    // byte by byte below four), without a call.
    const std::size_t n = text.size();
    const char* from = text.data();
    if (n >= 8) {
      copy_as_two_words<uint64_t>(bytes_, from, n);
    } else if (n >= 4) {
      copy_as_two_words<uint32_t>(bytes_, from, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) bytes_[i] = from[i];
    }
    bytes_[kInlineCapacity] = static_cast<char>(n);
    return;
  }
  char* block = static_cast<char*>(xml_tree_allocate(text.size()));
  std::memcpy(block, text.data(), text.size());
  std::memcpy(bytes_, &block, sizeof block);
  std::size_t n = text.size();
  for (int i = 0; i < 7; ++i, n >>= 8) bytes_[8 + i] = static_cast<char>(n & 0xFF);
  bytes_[kInlineCapacity] = kHeap;
}

void XmlValue::release() noexcept {
  if (!on_heap()) return;
  char* block;
  std::memcpy(&block, bytes_, sizeof block);
  xml_tree_free(block, heap_size());
  bytes_[kInlineCapacity] = 0;
}

}  // namespace qp::xml
