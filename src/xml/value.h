// The value of an attribute in the element tree: an owned string in 16 bytes.
//
// Values up to 15 bytes (almost all of them: numbers, identifiers, keywords) are held inline;
// longer ones in a heap block of exactly their size. The value reads like a constant string: it
// converts to std::string_view and std::string, and compares with strings of every kind.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace qp::xml {

class XmlValue {
 public:
  using size_type = std::size_t;
  static constexpr size_type npos = std::string_view::npos;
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
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  operator std::string() const { return std::string(view()); }  // NOLINT
  std::string str() const { return std::string(view()); }

  bool empty() const noexcept { return view().empty(); }
  size_type size() const noexcept { return view().size(); }
  size_type length() const noexcept { return size(); }
  const char* data() const noexcept { return view().data(); }
  char operator[](size_type i) const noexcept { return view()[i]; }
  char front() const noexcept { return view().front(); }
  char back() const noexcept { return view().back(); }
  std::string_view::const_iterator begin() const noexcept { return view().begin(); }
  std::string_view::const_iterator end() const noexcept { return view().end(); }
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }
  size_type find(std::string_view s, size_type pos = 0) const noexcept { return view().find(s, pos); }
  size_type find(char c, size_type pos = 0) const noexcept { return view().find(c, pos); }
  size_type rfind(std::string_view s, size_type pos = npos) const noexcept { return view().rfind(s, pos); }
  size_type rfind(char c, size_type pos = npos) const noexcept { return view().rfind(c, pos); }
  int compare(std::string_view s) const noexcept { return view().compare(s); }
  std::string substr(size_type pos = 0, size_type n = npos) const { return std::string(view().substr(pos, n)); }

  friend bool operator==(const XmlValue& a, const XmlValue& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const XmlValue& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const XmlValue& a, const char* b) noexcept { return a.view() == b; }
  friend bool operator==(const XmlValue& a, const std::string& b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const XmlValue& a, const XmlValue& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const XmlValue& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::ostream& operator<<(std::ostream& os, const XmlValue& v) { return os << v.view(); }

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
  void init(std::string_view text);
  void release() noexcept;

  char bytes_[16];
};

static_assert(sizeof(XmlValue) == 16);

}  // namespace qp::xml
