// Box<T>: an optional value kept on the heap. It reads and writes like std::optional<T> (test,
// `*`, `->`, `emplace`, `reset`, `value_or`, assignment from a value or std::nullopt, deep copy,
// value comparison), but an absent value costs one pointer instead of sizeof(T). Model records
// use it for large members that most records leave absent, so that a deck of many shapes does
// not pay for every member that none of them sets.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qp {

template <class T>
class Box {
 public:
  using value_type = T;

  Box() noexcept = default;
  Box(std::nullopt_t) noexcept {}
  Box(const T& v) : p_(std::make_unique<T>(v)) {}
  Box(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const std::optional<T>& v) {
    if (v) p_ = std::make_unique<T>(*v);
  }
  Box(std::optional<T>&& v) {
    if (v) p_ = std::make_unique<T>(std::move(*v));
  }
  Box(const Box& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  ~Box() = default;

  Box& operator=(const Box& other) {
    if (this != &other) {
      if (!other.p_) {
        p_.reset();
      } else if (p_) {
        *p_ = *other.p_;
      } else {
        p_ = std::make_unique<T>(*other.p_);
      }
    }
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  Box& operator=(std::nullopt_t) noexcept {
    p_.reset();
    return *this;
  }
  Box& operator=(const T& v) {
    if (p_) {
      *p_ = v;
    } else {
      p_ = std::make_unique<T>(v);
    }
    return *this;
  }
  Box& operator=(T&& v) {
    if (p_) {
      *p_ = std::move(v);
    } else {
      p_ = std::make_unique<T>(std::move(v));
    }
    return *this;
  }
  // Any other value a T is made from (a string literal into a Box<std::string>).
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, T> && !std::is_same_v<std::remove_cvref_t<U>, Box> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> && std::is_constructible_v<T, U &&>)
  Box& operator=(U&& v) {
    return *this = T(std::forward<U>(v));
  }
  Box& operator=(const std::optional<T>& v) {
    if (v) return *this = *v;
    p_.reset();
    return *this;
  }
  Box& operator=(std::optional<T>&& v) {
    if (v) return *this = std::move(*v);
    p_.reset();
    return *this;
  }

  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T& value() { return *p_; }
  const T& value() const { return *p_; }
  template <class U>
  T value_or(U&& fallback) const {
    return p_ ? *p_ : static_cast<T>(std::forward<U>(fallback));
  }
  template <class... A>
  T& emplace(A&&... args) {
    p_ = std::make_unique<T>(std::forward<A>(args)...);
    return *p_;
  }
  void reset() noexcept { p_.reset(); }
  void swap(Box& other) noexcept { p_.swap(other.p_); }

  // A copy as std::optional, for code that takes one.
  operator std::optional<T>() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }
  std::optional<T> as_optional() const { return *this; }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }
  friend bool operator==(const Box& a, std::nullopt_t) noexcept { return !a.p_; }
  friend bool operator==(const Box& a, const T& b) { return a.p_ && *a.p_ == b; }
  // Any other value that compares with T (a string literal against a Box<std::string>).
  template <class U>
    requires(!std::is_same_v<U, T> && !std::is_same_v<U, Box> && !std::is_same_v<U, std::nullopt_t> &&
             !std::is_same_v<U, std::optional<T>> && requires(const T& t, const U& u) { t == u; })
  friend bool operator==(const Box& a, const U& b) {
    return a.p_ && *a.p_ == b;
  }
  friend bool operator==(const Box& a, const std::optional<T>& b) {
    if (!a.p_ || !b) return !a.p_ && !b;
    return *a.p_ == *b;
  }

 private:
  std::unique_ptr<T> p_;
};

template <class T>
struct IsBox : std::false_type {};
template <class T>
struct IsBox<Box<T>> : std::true_type {};

}  // namespace qp
