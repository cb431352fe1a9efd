// Copying, moving, destroying and comparing a large record expand into every member it holds.
// A record declared with QP_MODEL_VALUE_MEMBERS(T) has these compiled once, in the .cpp that
// defines them with QP_MODEL_DEFAULT_VALUE_MEMBERS(T), rather than in every unit that handles it;
// they behave as the implicit ones (member by member, moves noexcept).
#pragma once

#define QP_MODEL_VALUE_MEMBERS(T) \
  T() = default;                  \
  T(const T&);                    \
  T(T&&) noexcept;                \
  T& operator=(const T&);         \
  T& operator=(T&&) noexcept;     \
  ~T();                           \
  bool operator==(const T&) const

#define QP_MODEL_DEFAULT_VALUE_MEMBERS(T)             \
  T::T(const T&) = default;                           \
  T::T(T&&) noexcept = default;                       \
  T& T::operator=(const T&) = default;                \
  T& T::operator=(T&&) noexcept = default;            \
  T::~T() = default;                                  \
  bool T::operator==(const T&) const = default
