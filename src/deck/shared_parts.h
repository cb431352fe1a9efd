// Parts of a snapshot held in shared, immutable storage, so that copying a snapshot copies
// pointers and a change copies only what it reaches. Both types below behave as values: they
// compare by value, a copy never sees a later write to the original, and a write first copies
// the part written when another holder still shares it (a part held once is written in place).
// Reading gives const references only; writing goes through `mut` (or the modifiers), so that
// a read never copies.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qp::deck {

// A list whose elements are each held in shared storage. A long list holds its slots in chunks,
// themselves shared, so that copying it copies a pointer per chunk rather than per element; a
// short one holds its slots in one vector. A write into a chunk another list shares is held
// beside the chunk, by the element's place in it, until a few of its elements are written:
// only then is the chunk copied (copying one takes a hold on each of its elements, a cache line
// apart each), so that a keystroke into a long story that another read shares takes a slot, not
// a chunk.
template <class T>
class SharedList {
  using Slot = std::shared_ptr<T>;
  using Slots = std::vector<Slot>;
  // Slots a chunk holds; every chunk but the last is full, so that element i lies in chunk
  // i / kChunk.
  static constexpr std::size_t kChunk = 64;
  // Elements of one shared chunk written beside it at the most; the next write copies the chunk.
  static constexpr std::size_t kWrittenBeside = 4;
  // The elements of a chunk written beside it: their places in the chunk and their slots.
  struct Written {
    std::uint8_t count = 0;
    std::array<std::uint8_t, kWrittenBeside> at{};
    std::array<Slot, kWrittenBeside> slots{};
  };
  // A long list's chunks, and its length.
  struct Chunks {
    std::vector<std::shared_ptr<Slots>> list;
    std::size_t size = 0;
    // Of each chunk, the elements written while it was shared (none until one is): each stands for
    // the chunk's slot of its place.
    std::vector<Written> written;
  };

 public:
  using value_type = T;
  using size_type = std::size_t;

  // Iterates the elements as const references.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const_iterator(const SharedList* list, size_type at) : list_(list), at_(at) {}
    reference operator*() const { return *list_->slot(at_); }
    pointer operator->() const { return list_->slot(at_).get(); }
    reference operator[](difference_type n) const { return *list_->slot(at_ + n); }
    const_iterator& operator++() { ++at_; return *this; }
    const_iterator operator++(int) { return const_iterator(list_, at_++); }
    const_iterator& operator--() { --at_; return *this; }
    const_iterator operator--(int) { return const_iterator(list_, at_--); }
    const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }
    size_type index() const { return at_; }

   private:
    const SharedList* list_ = nullptr;
    size_type at_ = 0;
  };
  using iterator = const_iterator;

  SharedList() = default;
  SharedList(const SharedList& other) : slots_(other.slots_), chunks_(other.chunks_ ? new Chunks(*other.chunks_) : nullptr) {}
  SharedList(SharedList&&) noexcept = default;
  SharedList& operator=(const SharedList& other) {
    if (this != &other) {
      slots_ = other.slots_;
      chunks_.reset(other.chunks_ ? new Chunks(*other.chunks_) : nullptr);
    }
    return *this;
  }
  SharedList& operator=(SharedList&&) noexcept = default;
  SharedList(std::initializer_list<T> items) {
    Slots slots;
    slots.reserve(items.size());
    for (const T& item : items) slots.push_back(std::make_shared<T>(item));
    assign(std::move(slots));
  }
  SharedList(std::vector<T> items) {  // NOLINT(google-explicit-constructor): a list built whole
    Slots slots;
    slots.reserve(items.size());
    for (T& item : items) slots.push_back(std::make_shared<T>(std::move(item)));
    assign(std::move(slots));
  }

  size_type size() const { return chunks_ ? chunks_->size : slots_.size(); }
  bool empty() const { return size() == 0; }
  const T& operator[](size_type i) const { return *slot(i); }
  const T& at(size_type i) const {
    if (i >= size()) throw std::out_of_range("SharedList::at");
    return *slot(i);
  }
  const T& front() const { return *slot(0); }
  const T& back() const { return *slot(size() - 1); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator<const_iterator>(end()); }
  std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator<const_iterator>(begin()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  void reserve(size_type n) {
    if (!chunks_ && n <= kChunk) slots_.reserve(n);
  }
  void clear() {
    slots_.clear();
    chunks_.reset();
  }
  // A value moved in is moved once, into its storage.
  void push_back(const T& item) { push_slot(std::make_shared<T>(item)); }
  void push_back(T&& item) { push_slot(std::make_shared<T>(std::move(item))); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    push_slot(std::make_shared<T>(std::forward<Args>(args)...));
    return *slot(size() - 1);
  }
  void pop_back() {
    if (!chunks_) {
      slots_.pop_back();
      return;
    }
    own_chunk(chunks_->list.size() - 1).pop_back();
    if (chunks_->list.back()->empty()) {
      chunks_->list.pop_back();
      if (!chunks_->written.empty()) chunks_->written.pop_back();
    }
    --chunks_->size;
  }
  const_iterator insert(const_iterator at, T item) {
    const size_type i = at.index();
    if (!chunks_ && slots_.size() < kChunk) {
      slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(i), std::make_shared<T>(std::move(item)));
    } else {
      Slots slots = all_slots();
      slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(i), std::make_shared<T>(std::move(item)));
      assign(std::move(slots));
    }
    return const_iterator(this, i);
  }
  const_iterator erase(const_iterator at) { return erase(at, at + 1); }
  const_iterator erase(const_iterator first, const_iterator last) {
    const size_type from = first.index();
    const size_type to = last.index();
    if (!chunks_) {
      slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(from), slots_.begin() + static_cast<std::ptrdiff_t>(to));
    } else {
      Slots slots = all_slots();
      slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(from), slots.begin() + static_cast<std::ptrdiff_t>(to));
      assign(std::move(slots));
    }
    return const_iterator(this, from);
  }

  // Element i for writing: copied first when another list shares it.
  T& mut(size_type i) {
    Slot& slot = own_slot(i);
    if (slot.use_count() > 1) {
      slot = std::make_shared<T>(std::as_const(*slot));
    } else {
      // What a holder that let go did before is seen here.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *slot;
  }
  T& mut_back() { return mut(size() - 1); }
  // Replaces element i, leaving whoever shared it with the old value.
  void set(size_type i, T item) {
    Slot& slot = own_slot(i);
    if (slot.use_count() == 1) {
      // Held by this list alone: nobody keeps the old value, which is replaced where it is.
      std::atomic_thread_fence(std::memory_order_acquire);
      *slot = std::move(item);
    } else {
      slot = std::make_shared<T>(std::move(item));
    }
  }

  // Replaces element i by the element held in `item`'s storage, which the list then shares
  // (whoever shared element i keeps the old value).
  void set_shared(size_type i, std::shared_ptr<T> item) { own_slot(i) = std::move(item); }

  // Appends element i of `other`, sharing its storage.
  void push_shared(const SharedList& other, size_type i) { push_slot(other.slot(i)); }
  // Element i's storage, for a holder that keeps the element beyond the list: a later write
  // through the list copies it first, so the holder keeps the value it took.
  std::shared_ptr<const T> share(size_type i) const { return slot(i); }

  // Whether element i is held in the same storage as element j of `other` (so equal).
  bool shares(size_type i, const SharedList& other, size_type j) const { return slot(i) == other.slot(j); }

  // Calls `fn(i, element)` for each element not held in the same storage as element i of
  // `other` (each one where the lists differ in length), passing over whole chunks the two
  // share.
  template <class F>
  void for_each_not_shared(const SharedList& other, F&& fn) const {
    const size_type n = size();
    const bool aligned = n == other.size();
    for (size_type i = 0; i < n; ++i) {
      if (aligned && i % kChunk == 0 && same_chunk(*this, other, i / kChunk)) {
        i += chunks_->list[i / kChunk]->size() - 1;
        continue;
      }
      if (aligned && slot(i) == other.slot(i)) continue;
      fn(i, *slot(i));
    }
  }

  friend bool operator==(const SharedList& a, const SharedList& b) {
    const size_type n = a.size();
    if (n != b.size()) return false;
    for (size_type i = 0; i < n; ++i) {
      // Chunks held in the same storage hold the same elements.
      if (i % kChunk == 0 && same_chunk(a, b, i / kChunk)) {
        i += a.chunks_->list[i / kChunk]->size() - 1;
        continue;
      }
      const Slot& x = a.slot(i);
      const Slot& y = b.slot(i);
      if (x != y && !(*x == *y)) return false;
    }
    return true;
  }

 private:
  const Slot& slot(size_type i) const {
    if (!chunks_) return slots_[i];
    const size_type c = i / kChunk;
    if (!chunks_->written.empty()) {
      const Written& w = chunks_->written[c];
      for (std::size_t k = 0; k < w.count; ++k) {
        if (w.at[k] == i % kChunk) return w.slots[k];
      }
    }
    return (*chunks_->list[c])[i % kChunk];
  }

  // Whether any element of chunk c is written beside it.
  bool written_beside(size_type c) const { return !chunks_->written.empty() && chunks_->written[c].count != 0; }
  // Whether chunk c of both lists holds the same elements by storage: held in the same storage,
  // neither list writing any of its elements beside it.
  static bool same_chunk(const SharedList& a, const SharedList& b, size_type c) {
    return a.chunks_ && b.chunks_ && a.chunks_->list[c] == b.chunks_->list[c] && !a.written_beside(c) &&
           !b.written_beside(c);
  }

  // Chunk c for writing: copied first when another list shares it, with the elements written
  // beside it put in.
  Slots& own_chunk(size_type c) {
    std::shared_ptr<Slots>& chunk = chunks_->list[c];
    if (chunk.use_count() > 1) {
      chunk = std::make_shared<Slots>(std::as_const(*chunk));
    } else {
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    if (written_beside(c)) {
      Written& w = chunks_->written[c];
      for (std::size_t k = 0; k < w.count; ++k) (*chunk)[w.at[k]] = std::move(w.slots[k]);
      w = Written{};
    }
    return *chunk;
  }
  // Slot i for writing. In a chunk another list shares, the slot is written beside the chunk (a
  // copy of the shared slot at first) while fewer than kWrittenBeside of its elements are.
  Slot& own_slot(size_type i) {
    if (!chunks_) return slots_[i];
    const size_type c = i / kChunk;
    const std::shared_ptr<Slots>& chunk = chunks_->list[c];
    if (chunk.use_count() > 1) {
      if (chunks_->written.empty()) chunks_->written.resize(chunks_->list.size());
      Written& w = chunks_->written[c];
      const auto place = static_cast<std::uint8_t>(i % kChunk);
      for (std::size_t k = 0; k < w.count; ++k) {
        if (w.at[k] == place) return w.slots[k];
      }
      if (w.count < kWrittenBeside) {
        w.at[w.count] = place;
        w.slots[w.count] = (*chunk)[place];
        return w.slots[w.count++];
      }
    }
    return own_chunk(c)[i % kChunk];
  }

  void push_slot(Slot slot) {
    if (!chunks_ && slots_.size() < kChunk) {
      slots_.push_back(std::move(slot));
      return;
    }
    if (!chunks_) {
      chunks_ = std::make_unique<Chunks>();
      chunks_->size = slots_.size();
      chunks_->list.push_back(std::make_shared<Slots>(std::move(slots_)));
      slots_ = Slots();
    }
    if (chunks_->list.back()->size() == kChunk) {
      chunks_->list.push_back(std::make_shared<Slots>());
      chunks_->list.back()->reserve(kChunk);
      if (!chunks_->written.empty()) chunks_->written.emplace_back();
    }
    own_chunk(chunks_->list.size() - 1).push_back(std::move(slot));
    ++chunks_->size;
  }

  // Every slot in order, in one vector.
  Slots all_slots() const {
    if (!chunks_) return slots_;
    Slots out;
    out.reserve(chunks_->size);
    for (const auto& chunk : chunks_->list) out.insert(out.end(), chunk->begin(), chunk->end());
    for (size_type c = 0; c < chunks_->written.size(); ++c) {
      const Written& w = chunks_->written[c];
      for (std::size_t k = 0; k < w.count; ++k) out[c * kChunk + w.at[k]] = w.slots[k];
    }
    return out;
  }

  // Holds `slots`: in one vector when short, else in full chunks.
  void assign(Slots slots) {
    const size_type n = slots.size();
    if (n <= kChunk) {
      chunks_.reset();
      slots_ = std::move(slots);
      return;
    }
    slots_ = Slots();
    chunks_ = std::make_unique<Chunks>();
    chunks_->size = n;
    chunks_->list.reserve((n + kChunk - 1) / kChunk);
    for (size_type at = 0; at < n; at += kChunk) {
      const size_type end = std::min(n, at + kChunk);
      auto chunk = std::make_shared<Slots>();
      chunk->reserve(kChunk);
      chunk->insert(chunk->end(), std::make_move_iterator(slots.begin() + static_cast<std::ptrdiff_t>(at)),
                    std::make_move_iterator(slots.begin() + static_cast<std::ptrdiff_t>(end)));
      chunks_->list.push_back(std::move(chunk));
    }
  }

  Slots slots_;                     // the slots of a short list (no chunks)
  std::unique_ptr<Chunks> chunks_;  // the slots of a long list, in chunks; none for a short one
};

// Where each paragraph of a story starts, in units, with the story's length last. A story of a
// few paragraphs holds its starts in the object itself, so that bringing them up to date after a
// keystroke copies a few numbers and allocates nothing beside the object. A longer one holds, in
// shared storage, each chunk of paragraphs' starts from the chunk's own, and the chunks' starts
// as a Fenwick tree of the units each chunk holds: moving every start after an edited paragraph
// copies one chunk and changes a logarithm of the chunks' count of tree entries, and the starts
// before and after share the other chunks.
class ParagraphStarts {
 public:
  static constexpr std::size_t kChunk = 64;
  // Starts (the length included) held in the object itself.
  static constexpr std::size_t kInline = 16;

  ParagraphStarts() = default;
  // From the starts in order, the length last.
  explicit ParagraphStarts(std::span<const uint64_t> starts) : count_(starts.size()) {
    if (count_ <= kInline) {
      std::copy(starts.begin(), starts.end(), inline_.begin());
      return;
    }
    // Entry c + 1 of the tree first holds the units from chunk c - 1's start to chunk c's (chunk
    // 0's start for c = 0); each entry then takes in its part of the sums.
    tree_.assign(1, 0);
    for (std::size_t at = 0; at < starts.size(); at += kChunk) {
      const std::size_t end = std::min(starts.size(), at + kChunk);
      auto chunk = std::make_shared<std::vector<uint32_t>>();
      chunk->reserve(end - at);
      for (std::size_t p = at; p < end; ++p) chunk->push_back(static_cast<uint32_t>(starts[p] - starts[at]));
      tree_.push_back(at == 0 ? starts[0] : starts[at] - starts[at - kChunk]);
      chunks_.push_back(std::move(chunk));
    }
    for (std::size_t i = 1; i < tree_.size(); ++i) {
      const std::size_t up = i + (i & (~i + 1));
      if (up < tree_.size()) tree_[up] += tree_[i];
    }
  }

  // Paragraphs, and one more for the length.
  std::size_t size() const { return count_; }
  uint64_t operator[](std::size_t p) const {
    if (count_ <= kInline) return inline_[p];
    return base(p / kChunk) + (*chunks_[p / kChunk])[p % kChunk];
  }
  uint64_t back() const { return (*this)[count_ - 1]; }
  std::vector<uint64_t> values() const {
    std::vector<uint64_t> out;
    out.reserve(count_);
    if (count_ <= kInline) {
      out.assign(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(count_));
      return out;
    }
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      const uint64_t from = base(c);
      for (const uint32_t start : *chunks_[c]) out.push_back(from + start);
    }
    return out;
  }

  // The paragraph holding `unit`, the last one for a unit at or past the length (there is at
  // least one paragraph).
  std::size_t paragraph_of(uint64_t unit) const {
    if (count_ <= kInline) {
      const auto at = std::upper_bound(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(count_), unit);
      const std::size_t p = static_cast<std::size_t>(at - inline_.begin()) - 1;
      return std::min(p, count_ - 2);
    }
    // The last chunk starting at or before the unit: the most chunks whose units, summed from the
    // first chunk's start, reach no further than it (every chunk holds units).
    const std::size_t chunks = chunks_.size();
    std::size_t taken = 0;
    uint64_t start = 0;
    for (std::size_t step = std::bit_floor(chunks); step != 0; step >>= 1) {
      if (taken + step <= chunks && start + tree_[taken + step] <= unit) {
        taken += step;
        start += tree_[taken];
      }
    }
    const std::size_t chunk = taken - 1;
    const std::vector<uint32_t>& in = *chunks_[chunk];
    const uint64_t from = unit - start;
    const auto at = std::upper_bound(in.begin(), in.end(), from, [](uint64_t u, uint32_t s) { return u < s; });
    const std::size_t p = chunk * kChunk + static_cast<std::size_t>(at - in.begin()) - 1;
    return std::min(p, count_ - 2);
  }

  // Moves the starts after each paragraph of `growth` (sorted by paragraph; units may be
  // negative) by its units, in place: a chunk another holder shares is copied first, the others
  // written where they are (a chunk is made as a mutable object, so writing it is sound).
  void grow(const std::vector<std::pair<std::size_t, int64_t>>& growth) {
    if (count_ <= kInline) {
      int64_t shift = 0;
      auto next = growth.begin();
      for (std::size_t p = 0; p < count_ && next != growth.end(); ++p) {
        inline_[p] = static_cast<uint64_t>(static_cast<int64_t>(inline_[p]) + shift);
        for (; next != growth.end() && next->first == p; ++next) shift += next->second;
      }
      if (shift != 0) {
        const std::size_t from = growth.back().first + 1;
        for (std::size_t p = from; p < count_; ++p) inline_[p] = static_cast<uint64_t>(static_cast<int64_t>(inline_[p]) + shift);
      }
      return;
    }
    // Only the chunks holding a grown paragraph are written; each later chunk's start moves by
    // what they grew, through the tree.
    for (auto next = growth.begin(); next != growth.end();) {
      const std::size_t c = next->first / kChunk;
      if (c >= chunks_.size()) break;
      std::shared_ptr<const std::vector<uint32_t>>& held = chunks_[c];
      if (held.use_count() > 1) {
        held = std::make_shared<std::vector<uint32_t>>(*held);
      } else {
        // What a holder that let go did before is seen here.
        std::atomic_thread_fence(std::memory_order_acquire);
      }
      auto& chunk = const_cast<std::vector<uint32_t>&>(*held);
      const std::size_t first = c * kChunk;
      int64_t inner = 0;
      // The starts up to the first grown paragraph's own stay where they are.
      for (std::size_t j = next->first - first; j < chunk.size(); ++j) {
        chunk[j] = static_cast<uint32_t>(static_cast<int64_t>(chunk[j]) + inner);
        for (; next != growth.end() && next->first == first + j; ++next) inner += next->second;
      }
      // Growth named past the last paragraph moves nothing after it.
      for (; next != growth.end() && next->first / kChunk == c; ++next) inner += next->second;
      // The chunk's units changed: the start of every chunk after it moves.
      for (std::size_t i = c + 2; i < tree_.size(); i += i & (~i + 1)) {
        tree_[i] = static_cast<uint64_t>(static_cast<int64_t>(tree_[i]) + inner);
      }
    }
  }
  // The starts as `grow` leaves them, these left as they are (the copy shares their chunks).
  ParagraphStarts grown(const std::vector<std::pair<std::size_t, int64_t>>& growth) const {
    ParagraphStarts out = *this;
    out.grow(growth);
    return out;
  }

 private:
  // The start of chunk c: the units of the chunks before it and of chunk 0's start.
  uint64_t base(std::size_t c) const {
    uint64_t s = 0;
    for (std::size_t i = c + 1; i != 0; i -= i & (~i + 1)) s += tree_[i];
    return s;
  }

  std::array<uint64_t, kInline> inline_{};  // the starts of a story of few paragraphs
  std::vector<uint64_t> tree_;  // the chunks' units as a Fenwick tree, from entry 1
  std::vector<std::shared_ptr<const std::vector<uint32_t>>> chunks_;  // starts within each chunk
  std::size_t count_ = 0;
};

// An optional value held in shared storage; read as std::optional is.
template <class T>
class SharedOptional {
 public:
  SharedOptional() = default;
  SharedOptional(std::nullopt_t) {}  // NOLINT(google-explicit-constructor): as optional
  SharedOptional(T value) : value_(std::make_shared<T>(std::move(value))) {}  // NOLINT: as optional
  SharedOptional(std::optional<T> value) {  // NOLINT(google-explicit-constructor): as optional
    if (value) value_ = std::make_shared<T>(std::move(*value));
  }
  SharedOptional& operator=(T value) {
    value_ = std::make_shared<T>(std::move(value));
    return *this;
  }
  SharedOptional& operator=(std::optional<T> value) {
    value_ = value ? std::make_shared<T>(std::move(*value)) : nullptr;
    return *this;
  }
  SharedOptional& operator=(std::nullopt_t) {
    value_.reset();
    return *this;
  }
  // A text from its characters, as std::optional<std::string> takes one.
  SharedOptional(const char* text)  // NOLINT(google-explicit-constructor): as optional
    requires std::is_same_v<T, std::string>
      : SharedOptional(std::string(text)) {}
  SharedOptional& operator=(const char* text)
    requires std::is_same_v<T, std::string>
  {
    return *this = std::string(text);
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  const T& value() const { return *value_; }
  const T* get() const { return value_.get(); }  // null when absent
  // A copy as std::optional, for a reader that takes one.
  std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }
  void reset() { value_.reset(); }

  friend bool operator==(const SharedOptional& a, std::nullopt_t) { return !a.value_; }
  friend bool operator==(const SharedOptional& a, const std::optional<T>& b) {
    if (!a.value_ || !b) return !a.value_ && !b;
    return *a.value_ == *b;
  }
  friend bool operator==(const SharedOptional& a, const char* b)
    requires std::is_same_v<T, std::string>
  {
    return a.value_ && *a.value_ == b;
  }
  friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
    if (a.value_ == b.value_) return true;
    if (!a.value_ || !b.value_) return false;
    return *a.value_ == *b.value_;
  }

 private:
  std::shared_ptr<const T> value_;
};

// A value held in shared, immutable storage (none held for a default one), so that copying it
// copies a pointer: for members of a record that its changes nearly always leave as they were.
// Reads as a const T, and a container's reads are at hand; assigning replaces the storage.
template <class T>
class SharedValue {
 public:
  SharedValue() = default;
  SharedValue(T value) { *this = std::move(value); }  // NOLINT(google-explicit-constructor): as T
  SharedValue& operator=(T value) {
    if (value == none()) {
      value_.reset();
    } else {
      value_ = std::make_shared<T>(std::move(value));  // not const: `mut` may write it in place
    }
    return *this;
  }

  const T& get() const { return value_ ? *value_ : none(); }
  operator const T&() const { return get(); }  // NOLINT(google-explicit-constructor)
  const T* operator->() const { return &get(); }
  bool empty() const { return get().empty(); }
  size_t size() const { return get().size(); }
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  template <class K>
  auto find(const K& key) const {
    return get().find(key);
  }
  template <class K>
  size_t count(const K& key) const {
    return get().count(key);
  }
  template <class K>
  const auto& at(const K& key) const {
    return get().at(key);
  }
  // The value for writing: copied first when another holder shares it.
  T& mut() {
    if (!value_ || value_.use_count() > 1) {
      value_ = std::make_shared<T>(get());
    } else {
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return const_cast<T&>(*value_);
  }

  // By value, also when shared (a value need not equal itself: a NaN).
  friend bool operator==(const SharedValue& a, const SharedValue& b) { return a.get() == b.get(); }
  friend bool operator==(const SharedValue& a, const T& b) { return a.get() == b; }

 private:
  static const T& none() {
    static const T kNone{};
    return kNone;
  }
  std::shared_ptr<const T> value_;
};

// A text held in shared, immutable storage (none for the empty text), so that copying it copies a
// pointer: for the texts
// of a record that a change of the record nearly always leaves as they were (a shape's id and
// name). Reads as a const std::string; assigning replaces the storage.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text)  // NOLINT(google-explicit-constructor): as std::string
      : text_(text.empty() ? nullptr : new Block{{1}, std::move(text)}) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}  // NOLINT: as std::string
  explicit SharedText(std::string_view text) : SharedText(std::string(text)) {}
  SharedText(const SharedText& other) noexcept : text_(other.text_) {
    if (text_) text_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  SharedText(SharedText&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  SharedText& operator=(const SharedText& other) noexcept {
    SharedText copy(other);
    std::swap(text_, copy.text_);
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }
  SharedText& operator=(std::string text) { return *this = SharedText(std::move(text)); }
  SharedText& operator=(const char* text) { return *this = SharedText(std::string(text)); }
  ~SharedText() { clear(); }
  void clear() {
    if (text_ && text_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete text_;
    text_ = nullptr;
  }

  const std::string& str() const { return text_ ? text_->text : none(); }
  operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return str(); }     // NOLINT(google-explicit-constructor)
  std::string_view view() const { return str(); }
  size_t size() const { return str().size(); }
  size_t length() const { return str().size(); }
  bool empty() const { return !text_; }
  const char* data() const { return str().data(); }
  const char* c_str() const { return str().c_str(); }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  char operator[](size_t i) const { return str()[i]; }
  size_t find(std::string_view part, size_t from = 0) const { return str().find(part, from); }
  size_t find(char c, size_t from = 0) const { return str().find(c, from); }
  size_t rfind(std::string_view part, size_t from = std::string::npos) const { return str().rfind(part, from); }
  size_t rfind(char c, size_t from = std::string::npos) const { return str().rfind(c, from); }
  std::string substr(size_t from, size_t n = std::string::npos) const { return str().substr(from, n); }
  bool starts_with(std::string_view part) const { return view().starts_with(part); }
  bool ends_with(std::string_view part) const { return view().ends_with(part); }
  int compare(std::string_view other) const { return view().compare(other); }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_ || a.str() == b.str(); }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.view() == b; }
  friend auto operator<=>(const SharedText& a, const SharedText& b) { return a.view() <=> b.view(); }
  friend auto operator<=>(const SharedText& a, const std::string& b) { return a.view() <=> std::string_view(b); }
  friend auto operator<=>(const SharedText& a, std::string_view b) { return a.view() <=> b; }
  friend std::string operator+(const SharedText& a, std::string_view b) { return a.str() + std::string(b); }
  friend std::string operator+(const SharedText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const SharedText& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const SharedText& a, char b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const SharedText& b) { return a + b.str(); }
  friend std::string operator+(std::string&& a, const SharedText& b) { return std::move(a) + b.str(); }
  friend std::string operator+(const char* a, const SharedText& b) { return a + b.str(); }
  friend std::string operator+(char a, const SharedText& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

 private:
  static const std::string& none() {
    static const std::string kNone;
    return kNone;
  }
  // The text with the count of its holders, in one allocation and behind one pointer (a shape
  // holds two such texts, and a large slide a great many shapes).
  struct Block {
    std::atomic<size_t> holders;
    const std::string text;
  };
  Block* text_ = nullptr;
};

}  // namespace qp::deck

template <>
struct std::hash<qp::deck::SharedText> {
  size_t operator()(const qp::deck::SharedText& text) const { return std::hash<std::string_view>{}(text.view()); }
};
