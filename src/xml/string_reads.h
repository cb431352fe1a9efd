// The read-only members of a string, for the tree's own compact string types (names and
// attribute values), so that code reading the tree uses them as it would a std::string.
// `Derived` supplies `std::string_view view() const`.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "base/short_bytes.h"

namespace qp::xml {

// Whether the n bytes at a and b are equal: names are short and compared by the million.
inline bool xml_same_bytes(const char* a, const char* b, std::size_t n) noexcept {
  return same_short_bytes(a, b, n);
}
// Whether two short texts (names, keywords) are equal, without a library call.
inline bool xml_same_text(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && same_short_bytes(a.data(), b.data(), a.size());
}

template <class Derived>
class XmlStringReads {
 public:
  using size_type = std::size_t;
  static constexpr size_type npos = std::string_view::npos;

  operator std::string_view() const noexcept { return v(); }  // NOLINT: reads as a string
  operator std::string() const { return std::string(v()); }   // NOLINT
  std::string str() const { return std::string(v()); }

  bool empty() const noexcept { return v().empty(); }
  size_type size() const noexcept { return v().size(); }
  size_type length() const noexcept { return v().size(); }
  const char* data() const noexcept { return v().data(); }
  char operator[](size_type i) const noexcept { return v()[i]; }
  char front() const noexcept { return v().front(); }
  char back() const noexcept { return v().back(); }
  std::string_view::const_iterator begin() const noexcept { return v().begin(); }
  std::string_view::const_iterator end() const noexcept { return v().end(); }
  bool starts_with(std::string_view s) const noexcept { return v().starts_with(s); }
  bool starts_with(char c) const noexcept { return v().starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return v().ends_with(s); }
  bool ends_with(char c) const noexcept { return v().ends_with(c); }
  size_type find(std::string_view s, size_type pos = 0) const noexcept { return v().find(s, pos); }
  size_type find(char c, size_type pos = 0) const noexcept { return v().find(c, pos); }
  size_type rfind(std::string_view s, size_type pos = npos) const noexcept { return v().rfind(s, pos); }
  size_type rfind(char c, size_type pos = npos) const noexcept { return v().rfind(c, pos); }
  int compare(std::string_view s) const noexcept { return v().compare(s); }
  int compare(size_type pos, size_type n, std::string_view s) const { return v().compare(pos, n, s); }
  // A copy of the characters [pos, pos + n), as std::string::substr gives.
  std::string substr(size_type pos = 0, size_type n = npos) const { return std::string(v().substr(pos, n)); }

  friend bool operator==(const Derived& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Derived& a, const char* b) noexcept { return a.view() == b; }
  friend bool operator==(const Derived& a, const std::string& b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Derived& a, const Derived& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const Derived& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const Derived& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const Derived& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const std::string& a, const Derived& b) { return a + std::string(b.view()); }
  friend std::string operator+(std::string&& a, const Derived& b) { return std::move(a.append(b.view())); }
  friend std::string operator+(const char* a, const Derived& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(const Derived& a, std::string_view b) { return std::string(a.view()).append(b); }
  friend std::string operator+(const Derived& a, const char* b) { return std::string(a.view()).append(b); }
  friend std::ostream& operator<<(std::ostream& os, const Derived& s) { return os << s.view(); }

 private:
  std::string_view v() const noexcept { return static_cast<const Derived&>(*this).view(); }
};

}  // namespace qp::xml
