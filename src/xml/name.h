// Element and attribute names of the element tree, in one machine word.
//
// A deck uses a few hundred distinct names millions of times, so a name is a pointer to a shared
// entry that holds its text once: the first use of a text interns it in a process-wide table, and
// every later name with that text points to the same entry. The table is bounded (entries and
// bytes, and a length past which names are not shared), so hostile input with millions of
// distinct names cannot make it grow without end: a name that does not fit is held in an entry of
// its own, freed with the name. Either way an `XmlName` is self-contained: copies, moves and
// comparisons do not depend on where it came from.
//
// Parses may run on several threads at once: the table is guarded by a mutex, and each thread
// keeps a small cache of the entries it met, so that the common case takes no lock.
//
// An `XmlName` reads like a constant string: it converts to std::string_view, compares with
// strings of every kind, and offers the usual read-only members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "xml/string_reads.h"

namespace qp::xml {

class XmlName : public XmlStringReads<XmlName> {
 public:
  // The bounds of the shared table. Names longer than `kMaxSharedLength` bytes are never shared.
  static constexpr std::size_t kMaxSharedNames = 16384;
  static constexpr std::size_t kMaxSharedBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxSharedLength = 256;

  // The calling thread's cache in front of the shared table. Code that makes many names in a
  // row fetches it once and passes it to the constructor, sparing a thread-local lookup per name;
  // the reference is good only on the thread that fetched it.
  struct ThreadCache;
  static ThreadCache& thread_cache() noexcept;

  XmlName() noexcept = default;
  XmlName(std::string_view text);  // NOLINT: names are written as strings everywhere
  XmlName(std::string_view text, ThreadCache& cache);
  XmlName(const char* text) : XmlName(std::string_view(text)) {}
  XmlName(const std::string& text) : XmlName(std::string_view(text)) {}
  XmlName(const XmlName& other) : bits_(other.bits_) {
    if (other.owned()) copy_owned(other);
  }
  XmlName(XmlName&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  XmlName& operator=(const XmlName& other) {
    // A shared name is copied as its pointer.
    if (!owned() && !other.owned()) {
      bits_ = other.bits_;
      return *this;
    }
    return assign_owned(other);
  }
  XmlName& operator=(XmlName&& other) noexcept {
    if (this != &other) {
      if (owned()) release();
      bits_ = other.bits_;
      other.bits_ = 0;
    }
    return *this;
  }
  ~XmlName() {
    if (owned()) release();
  }

  std::string_view view() const noexcept {
    const Entry* e = entry();
    return e == nullptr ? std::string_view() : std::string_view(e->text(), e->size);
  }
  // The part after the last ':' (precomputed).
  std::string_view local_name() const noexcept {
    const Entry* e = entry();
    return e == nullptr ? std::string_view() : std::string_view(e->text() + e->local, e->size - e->local);
  }
  // Whether the name's text is held in the shared table.
  bool shared() const noexcept { return bits_ != 0 && !owned(); }
  bool empty() const noexcept { return bits_ == 0; }
  const char* c_str() const noexcept { return bits_ == 0 ? "" : entry()->text(); }

  friend bool operator==(const XmlName& a, const XmlName& b) noexcept {
    if (a.bits_ == b.bits_) return true;
    if (a.shared() && b.shared()) return false;  // one entry per shared text
    return a.view() == b.view();
  }

 private:
  // An entry: the text's length, where its local name starts, then the text and a NUL.
  struct Entry {
    uint32_t size;
    uint32_t local;
    const char* text() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  };
  friend struct XmlNameTable;

  static Entry* make_entry(std::string_view text);
  // Copies of names that own their entry.
  void copy_owned(const XmlName& other);
  XmlName& assign_owned(const XmlName& other);
  bool owned() const noexcept { return (bits_ & 1) != 0; }
  const Entry* entry() const noexcept { return reinterpret_cast<const Entry*>(bits_ & ~uintptr_t{1}); }
  void release() noexcept;

  // 0 for the empty name; else the address of an entry, with the low bit set when the entry
  // belongs to this name alone.
  uintptr_t bits_ = 0;
};

static_assert(sizeof(XmlName) == sizeof(void*));

}  // namespace qp::xml

template <>
struct std::hash<qp::xml::XmlName> {
  std::size_t operator()(const qp::xml::XmlName& n) const noexcept {
    return std::hash<std::string_view>()(n.view());
  }
};
