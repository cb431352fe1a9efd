#include "xml/value.h"

#include <cstdint>
#include <new>

namespace qp::xml {

void XmlValue::init(std::string_view text) {
  if (text.size() <= kInlineCapacity) {
    // Almost every value is this short: its bytes are copied as two words that may overlap (or
    // byte by byte below four), without a call.
    const std::size_t n = text.size();
    const char* from = text.data();
    if (n >= 8) {
      uint64_t head;
      uint64_t tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(bytes_ + n - 8, &tail, 8);
      std::memcpy(bytes_, &head, 8);
    } else if (n >= 4) {
      uint32_t head;
      uint32_t tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(bytes_ + n - 4, &tail, 4);
      std::memcpy(bytes_, &head, 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) bytes_[i] = from[i];
    }
    bytes_[kInlineCapacity] = static_cast<char>(n);
    return;
  }
  char* block = static_cast<char*>(::operator new(text.size()));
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
  ::operator delete(block);
  bytes_[kInlineCapacity] = 0;
}

}  // namespace qp::xml
