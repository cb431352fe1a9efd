// Kinds that the stored forms keep as text (a fill's type, a gradient's shape, a shape's
// geometry): an enumeration for the code to switch on, and the text for the stored forms.
//
// Each enumeration E declares its names once, by specialising KindNames<E>:
//
//   template <> struct KindNames<GradientType> {
//     static constexpr std::array<std::string_view, 4> names = {"linear", "radial", ...};
//     static constexpr GradientType other = GradientType::Other;
//   };
//
// names[k] is the text of the value k; `other`, the value just past the names, is the kind of
// every other text. The stored forms accept any text and write it back unchanged, and a peer or
// an older file may hold one this system does not name, so such a text stays with its kind.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace qp::model {

template <class E>
struct KindNames;

template <class E>
class NamedKind {
  using Names = KindNames<E>;
  static constexpr size_t kNamed = Names::names.size();
  static_assert(static_cast<size_t>(Names::other) == kNamed, "the other kind follows the names");

 public:
  NamedKind() = default;  // the empty text, of the other kind
  NamedKind(E kind) : kind_(kind) {}

  // The kind a text names: a named one, or `other` for any other text.
  static E kind_of(std::string_view text) {
    for (size_t k = 0; k < kNamed; ++k) {
      if (Names::names[k] == text) return static_cast<E>(k);
    }
    return Names::other;
  }
  // The text of a named kind; empty for `other`, which has no name of its own.
  static std::string_view name(E kind) {
    const auto k = static_cast<size_t>(kind);
    return k < kNamed ? Names::names[k] : std::string_view();
  }
  // A kind read from its stored text; any other text is kept.
  static NamedKind from_text(std::string text) {
    NamedKind out(kind_of(text));
    if (out.kind_ == Names::other) out.other_ = std::move(text);
    return out;
  }

  E kind() const { return kind_; }
  // The stored text: the kind's name, or the text an `other` kind was read from.
  std::string_view text() const { return kind_ == Names::other ? std::string_view(other_) : name(kind_); }

  bool operator==(const NamedKind&) const = default;
  bool operator==(E kind) const { return kind_ == kind; }

 private:
  E kind_ = Names::other;
  std::string other_;  // the text of an `other` kind, else empty
};

}  // namespace qp::model
