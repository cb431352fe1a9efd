// SmallVector: a vector that holds its first N elements in place and moves to the heap past
// them. The records of one update (its clients, the runs and names of its outline) mostly hold
// one or a few entries, and a peer's keystroke makes and drops several of them: in place they
// cost no allocation. Elements are moved one by one when the vector moves while in place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

namespace qp::crdt {

template <class T, size_t N>
class SmallVector {
  static_assert(N > 0);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  SmallVector() noexcept = default;
  SmallVector(std::initializer_list<T> init) {
    reserve(init.size());
    for (const T& v : init) push_back(v);
  }
  SmallVector(const SmallVector& other) {
    reserve(other.size_);
    for (const T& v : other) push_back(v);
  }
  SmallVector(SmallVector&& other) noexcept { take(std::move(other)); }
  SmallVector& operator=(const SmallVector& other) {
    if (this != &other) {
      clear();
      reserve(other.size_);
      for (const T& v : other) push_back(v);
    }
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    if (this != &other) {
      release();
      take(std::move(other));
    }
    return *this;
  }
  ~SmallVector() { release(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void reserve(size_t wanted) {
    if (wanted > capacity_) grow(wanted);
  }
  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      // The arguments may name an element: the new one is made before the elements move.
      T made(std::forward<Args>(args)...);
      grow(2 * capacity_);
      return *::new (static_cast<void*>(data_ + size_++)) T(std::move(made));
    }
    T* at = ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    ++size_;
    return *at;
  }
  void pop_back() { data_[--size_].~T(); }
  // Removes the element at `at`, moving the later ones down; returns where the next one now is.
  T* erase(T* at) {
    std::move(at + 1, end(), at);
    pop_back();
    return at;
  }
  void clear() {
    std::destroy(begin(), end());
    size_ = 0;
  }

 private:
  T* in_place() { return std::launder(reinterpret_cast<T*>(storage_)); }
  bool on_heap() const { return data_ != reinterpret_cast<const T*>(storage_); }

  // Moves the elements into room for `wanted` on the heap.
  void grow(size_t wanted) {
    T* room = static_cast<T*>(::operator new(wanted * sizeof(T), std::align_val_t{alignof(T)}));
    std::uninitialized_move(begin(), end(), room);
    std::destroy(begin(), end());
    if (on_heap()) ::operator delete(data_, std::align_val_t{alignof(T)});
    data_ = room;
    capacity_ = wanted;
  }
  void release() {
    clear();
    if (on_heap()) ::operator delete(data_, std::align_val_t{alignof(T)});
    data_ = in_place();
    capacity_ = N;
  }
  // Takes the elements of `other` (this one empty and in place), leaving it empty and in place.
  void take(SmallVector&& other) noexcept {
    if (other.on_heap()) {
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = other.in_place();
      other.size_ = 0;
      other.capacity_ = N;
      return;
    }
    std::uninitialized_move(other.begin(), other.end(), data_);
    size_ = other.size_;
    other.clear();
  }

  alignas(T) unsigned char storage_[N * sizeof(T)];
  T* data_ = in_place();
  size_t size_ = 0;
  size_t capacity_ = N;
};

}  // namespace qp::crdt
