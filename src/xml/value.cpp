#include "xml/value.h"

#include <new>

namespace qp::xml {

void XmlValue::init(std::string_view text) {
  if (text.size() <= kInlineCapacity) {
    std::memcpy(bytes_, text.data(), text.size());
    bytes_[kInlineCapacity] = static_cast<char>(text.size());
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
