// Id: the identity of one unit of content, a client id and that client's clock.
#pragma once

#include <cstdint>
#include <optional>

namespace qp::crdt {

struct Id {
  uint64_t client = 0;
  uint64_t clock = 0;
  bool operator==(const Id&) const = default;
};

// An optional Id in the space of one: absence is a clock no struct can reach (clocks stop below
// 2^53), so items hold their origins at 16 bytes each instead of 24. Reads and writes like
// std::optional<Id>, and converts to and from it.
class OptionalId {
 public:
  constexpr OptionalId() noexcept = default;
  constexpr OptionalId(std::nullopt_t) noexcept {}
  constexpr OptionalId(Id id) noexcept : id_(id) {}
  constexpr OptionalId(const std::optional<Id>& id) noexcept {
    if (id) id_ = *id;
  }

  constexpr bool has_value() const noexcept { return id_.clock != kNone; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr const Id& operator*() const noexcept { return id_; }
  constexpr Id& operator*() noexcept { return id_; }
  constexpr const Id* operator->() const noexcept { return &id_; }
  constexpr Id* operator->() noexcept { return &id_; }
  constexpr const Id& value() const noexcept { return id_; }
  constexpr void reset() noexcept { id_ = Id{0, kNone}; }
  constexpr Id& emplace(Id id) noexcept { return id_ = id; }
  constexpr OptionalId& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  constexpr operator std::optional<Id>() const noexcept {
    return has_value() ? std::optional<Id>(id_) : std::nullopt;
  }

  friend constexpr bool operator==(const OptionalId& a, const OptionalId& b) noexcept { return a.id_ == b.id_; }
  friend constexpr bool operator==(const OptionalId& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend constexpr bool operator==(const OptionalId& a, const Id& b) noexcept { return a.id_ == b; }

 private:
  static constexpr uint64_t kNone = UINT64_MAX;
  Id id_{0, kNone};
};

}  // namespace qp::crdt
