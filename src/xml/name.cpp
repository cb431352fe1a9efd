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

// Each thread's cache in front of the table: one slot per hash bucket, holding the last entry
// met there. Entries of the table live for the whole process, so a cached pointer never dangles.
constexpr std::size_t kNameCacheSlots = 1024;
struct XmlName::ThreadCache {
  const Entry* slots[kNameCacheSlots];
};

namespace {

thread_local XmlName::ThreadCache t_cache;

uint64_t load64(const char* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
uint32_t load32(const char* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A hash of the name's bytes, eight at a time (a short tail read as overlapping words): names
// are short and met by the million, so the bytewise loop would cost more than the lookup.
uint64_t name_hash(std::string_view s) noexcept {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = s.data();
  std::size_t n = s.size();
  uint64_t h = (n + 1) * kMul;
  if (n >= 8) {
    for (; n > 8; p += 8, n -= 8) {
      h = (h ^ load64(p)) * kMul;
      h ^= h >> 29;
    }
    h = (h ^ load64(p + n - 8)) * kMul;
  } else if (n >= 4) {
    h = (h ^ (load32(p) | (uint64_t{load32(p + n - 4)} << 32))) * kMul;
  } else if (n > 0) {
    const auto byte = [&](std::size_t i) { return uint64_t{static_cast<uint8_t>(p[i])}; };
    h = (h ^ (byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16))) * kMul;
  }
  return h ^ (h >> 32);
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

XmlName::ThreadCache& XmlName::thread_cache() noexcept { return t_cache; }

XmlName::XmlName(std::string_view text) : XmlName(text, t_cache) {}

XmlName::XmlName(std::string_view text, ThreadCache& cache) {
  if (text.empty()) return;
  if (text.size() <= kMaxSharedLength) {
    const Entry*& slot = cache.slots[name_hash(text) & (kNameCacheSlots - 1)];
    const Entry* cached = slot;
    if (cached != nullptr && cached->size == text.size() && xml_same_bytes(cached->text(), text.data(), text.size())) {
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

void XmlName::copy_owned(const XmlName& other) {
  bits_ = reinterpret_cast<uintptr_t>(make_entry(other.view())) | 1;
}

XmlName& XmlName::assign_owned(const XmlName& other) {
  if (this != &other) {
    XmlName copy(other);
    *this = std::move(copy);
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
