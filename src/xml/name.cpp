#include "xml/name.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace qp::xml {

// The shared table. It is created on first use and never destroyed, so names held by other
// static objects stay valid however the program ends.
struct XmlNameTable {
  std::mutex mutex;
  std::unordered_map<std::string_view, const XmlName::Entry*> entries;
  std::size_t bytes = 0;

  static XmlNameTable& get() {
    static XmlNameTable* table = new XmlNameTable();
    return *table;
  }

  // The shared entry of `text`, or nullptr when the table is full.
  const XmlName::Entry* find_or_add(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = entries.find(text);
    if (it != entries.end()) return it->second;
    if (entries.size() >= XmlName::kMaxSharedNames || bytes + text.size() > XmlName::kMaxSharedBytes) {
      return nullptr;
    }
    const XmlName::Entry* e = XmlName::make_entry(text);
    entries.emplace(std::string_view(e->text(), e->size), e);
    bytes += text.size();
    return e;
  }
};

namespace {

// Each thread's cache in front of the table: one slot per hash bucket, holding the last entry
// met there. Entries of the table live for the whole process, so a cached pointer never dangles.
constexpr std::size_t kCacheSlots = 1024;
thread_local const void* t_cache[kCacheSlots];

uint64_t name_hash(std::string_view s) noexcept {
  uint64_t h = 14695981039346656037ull;
  for (char c : s) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  return h ^ (h >> 29);
}

}  // namespace

XmlName::Entry* XmlName::make_entry(std::string_view text) {
  void* block = ::operator new(sizeof(Entry) + text.size() + 1);
  Entry* e = new (block) Entry{static_cast<uint32_t>(text.size()), 0};
  char* chars = reinterpret_cast<char*>(e + 1);
  std::memcpy(chars, text.data(), text.size());
  chars[text.size()] = '\0';
  std::size_t colon = text.rfind(':');
  e->local = colon == std::string_view::npos ? 0 : static_cast<uint32_t>(colon + 1);
  return e;
}

XmlName::XmlName(std::string_view text) {
  if (text.empty()) return;
  if (text.size() <= kMaxSharedLength) {
    const void*& slot = t_cache[name_hash(text) & (kCacheSlots - 1)];
    const Entry* cached = static_cast<const Entry*>(slot);
    if (cached != nullptr && cached->size == text.size() &&
        std::memcmp(cached->text(), text.data(), text.size()) == 0) {
      bits_ = reinterpret_cast<uintptr_t>(cached);
      return;
    }
    if (const Entry* e = XmlNameTable::get().find_or_add(text)) {
      slot = e;
      bits_ = reinterpret_cast<uintptr_t>(e);
      return;
    }
  }
  bits_ = reinterpret_cast<uintptr_t>(make_entry(text)) | 1;
}

XmlName::XmlName(const XmlName& other) : bits_(other.bits_) {
  if (other.owned()) bits_ = reinterpret_cast<uintptr_t>(make_entry(other.view())) | 1;
}

XmlName& XmlName::operator=(const XmlName& other) {
  if (this != &other) {
    XmlName copy(other);
    *this = std::move(copy);
  }
  return *this;
}

XmlName& XmlName::operator=(XmlName&& other) noexcept {
  if (this != &other) {
    if (owned()) release();
    bits_ = other.bits_;
    other.bits_ = 0;
  }
  return *this;
}

void XmlName::release() noexcept {
  Entry* e = reinterpret_cast<Entry*>(bits_ & ~uintptr_t{1});
  e->~Entry();
  ::operator delete(e);
  bits_ = 0;
}

}  // namespace qp::xml
