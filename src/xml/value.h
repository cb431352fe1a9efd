// The value of an attribute in the element tree: an owned string in 16 bytes.
//
// Values up to 15 bytes (almost all of them: numbers, identifiers, keywords) are held inline;
// longer ones in a block of the tree's storage (`tree_memory.h`) of exactly their size. The value
// reads like a constant string: it converts to std::string_view and std::string, and compares with
// strings of every kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/short_bytes.h"
#include "xml/string_reads.h"

namespace qp::xml {

class XmlValue : public XmlStringReads<XmlValue> {
 public:
  static constexpr size_type kInlineCapacity = 15;

  XmlValue() noexcept { bytes_[kInlineCapacity] = 0; }
  XmlValue(std::string_view text) { init(text); }  // NOLINT: values are written as strings
  XmlValue(const char* text) { init(std::string_view(text)); }
  XmlValue(const std::string& text) { init(std::string_view(text)); }
  XmlValue(const XmlValue& other) { init(other.view()); }
  XmlValue(XmlValue&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[kInlineCapacity] = 0;
  }
  XmlValue& operator=(const XmlValue& other) {
    if (this != &other) {
      XmlValue copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  XmlValue& operator=(XmlValue&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.bytes_[kInlineCapacity] = 0;
    }
    return *this;
  }
  ~XmlValue() { release(); }

  std::string_view view() const noexcept {
    if (on_heap()) {
      const char* p;
      std::memcpy(&p, bytes_, sizeof p);
      return std::string_view(p, heap_size());
    }
    return std::string_view(bytes_, static_cast<uint8_t>(bytes_[kInlineCapacity]));
  }
  friend bool operator==(const XmlValue& a, const XmlValue& b) noexcept { return a.view() == b.view(); }

 private:
  // The last byte is the inline length (0 to 15), or kHeap when the first eight bytes point to
  // a heap block and the next seven hold its length, low byte first.
  static constexpr char kHeap = static_cast<char>(0x80);
  std::size_t heap_size() const noexcept {
    std::size_t n = 0;
    for (int i = 6; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(bytes_[8 + i]);
    return n;
  }
  bool on_heap() const noexcept { return bytes_[kInlineCapacity] == kHeap; }
  // Almost every value is short: its bytes are copied inline, without a call.
  void init(std::string_view text) {
    if (text.size() > kInlineCapacity) return init_heap(text);
    copy_short_bytes(bytes_, text.data(), text.size());
    bytes_[kInlineCapacity] = static_cast<char>(text.size());
  }
  void init_heap(std::string_view text);
  void release() noexcept {
    if (on_heap()) release_heap();
  }
  void release_heap() noexcept;

  char bytes_[16];
};

static_assert(sizeof(XmlValue) == 16);

}  // namespace qp::xml
