// Parts of a snapshot held in shared, immutable storage, so that copying a snapshot copies
// pointers and a change copies only what it reaches. Both types below behave as values: they
// compare by value, a copy never sees a later write to the original, and a write first copies
// the part written when another holder still shares it (a part held once is written in place).
// Reading gives const references only; writing goes through `mut` (or the modifiers), so that
// a read never copies.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qp::deck {

// A list whose elements are each held in shared storage.
template <class T>
class SharedList {
  using Slot = std::shared_ptr<T>;
  using Slots = std::vector<Slot>;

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
    explicit const_iterator(typename Slots::const_iterator at) : at_(at) {}
    reference operator*() const { return **at_; }
    pointer operator->() const { return at_->get(); }
    reference operator[](difference_type n) const { return *at_[n]; }
    const_iterator& operator++() { ++at_; return *this; }
    const_iterator operator++(int) { return const_iterator(at_++); }
    const_iterator& operator--() { --at_; return *this; }
    const_iterator operator--(int) { return const_iterator(at_--); }
    const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }
    typename Slots::const_iterator base() const { return at_; }

   private:
    typename Slots::const_iterator at_{};
  };
  using iterator = const_iterator;

  SharedList() = default;
  SharedList(std::initializer_list<T> items) {
    slots_.reserve(items.size());
    for (const T& item : items) slots_.push_back(std::make_shared<T>(item));
  }
  SharedList(std::vector<T> items) {  // NOLINT(google-explicit-constructor): a list built whole
    slots_.reserve(items.size());
    for (T& item : items) slots_.push_back(std::make_shared<T>(std::move(item)));
  }

  size_type size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  const T& operator[](size_type i) const { return *slots_[i]; }
  const T& at(size_type i) const { return *slots_.at(i); }
  const T& front() const { return *slots_.front(); }
  const T& back() const { return *slots_.back(); }
  const_iterator begin() const { return const_iterator(slots_.begin()); }
  const_iterator end() const { return const_iterator(slots_.end()); }
  std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator<const_iterator>(end()); }
  std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator<const_iterator>(begin()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  void reserve(size_type n) { slots_.reserve(n); }
  void clear() { slots_.clear(); }
  void push_back(T item) { slots_.push_back(std::make_shared<T>(std::move(item))); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    slots_.push_back(std::make_shared<T>(std::forward<Args>(args)...));
    return *slots_.back();
  }
  void pop_back() { slots_.pop_back(); }
  const_iterator insert(const_iterator at, T item) {
    return const_iterator(slots_.insert(at.base(), std::make_shared<T>(std::move(item))));
  }
  const_iterator erase(const_iterator at) { return const_iterator(slots_.erase(at.base())); }
  const_iterator erase(const_iterator first, const_iterator last) {
    return const_iterator(slots_.erase(first.base(), last.base()));
  }

  // Element i for writing: copied first when another list shares it.
  T& mut(size_type i) {
    Slot& slot = slots_[i];
    if (slot.use_count() > 1) {
      slot = std::make_shared<T>(std::as_const(*slot));
    } else {
      // What a holder that let go did before is seen here.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *slot;
  }
  T& mut_back() { return mut(slots_.size() - 1); }
  // Replaces element i, leaving whoever shared it with the old value.
  void set(size_type i, T item) {
    Slot& slot = slots_[i];
    slot = std::make_shared<T>(std::move(item));
  }

  // Appends element i of `other`, sharing its storage.
  void push_shared(const SharedList& other, size_type i) { slots_.push_back(other.slots_[i]); }
  // Element i's storage, for a holder that keeps the element beyond the list: a later write
  // through the list copies it first, so the holder keeps the value it took.
  std::shared_ptr<const T> share(size_type i) const { return slots_[i]; }

  // Whether element i is held in the same storage as element j of `other` (so equal).
  bool shares(size_type i, const SharedList& other, size_type j) const { return slots_[i] == other.slots_[j]; }

  friend bool operator==(const SharedList& a, const SharedList& b) {
    if (a.slots_.size() != b.slots_.size()) return false;
    for (size_type i = 0; i < a.slots_.size(); ++i) {
      if (a.slots_[i] != b.slots_[i] && !(*a.slots_[i] == *b.slots_[i])) return false;
    }
    return true;
  }

 private:
  Slots slots_;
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
