// Printing declared records with the keys of every object in ascending byte order, straight
// from the declarations and without building a value first.
//
// The order of an object's keys is fixed at compile time per record (and, for a tagged
// record, per variant: the tag sorts among the variant's members; a run's "kind" and its
// kind's members sort among "anchor", "link" and "marks"). Values print as the JSON layer's
// writer prints them, so a printed record has exactly the bytes the counting writer counts.
//
// Heavy: included by one source of src/export/ only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "export/json/content_json.h"

namespace qp::exporting::sorted {

using json::JsonWriter;

// One member of an object: its key and where its value comes from (group 0: the first
// record's fields, 1: the tag, 2: the second record's fields) and its place there.
struct Slot {
  std::string_view key;
  uint8_t group = 0;
  uint8_t index = 0;
};

// Field groups: a declared record's fields, or none.
struct NoFields {
  static constexpr std::tuple<> fields{};
};
struct NoTag {};
template <class T>
struct TagOf {
  static constexpr std::string_view key = json::TaggedEnum<T>::tag;
};

template <class G>
constexpr size_t count_of() {
  return std::tuple_size_v<std::decay_t<decltype(G::fields)>>;
}

template <class A, class Tag, class B>
constexpr auto sorted_slots() {
  constexpr size_t na = count_of<A>();
  constexpr size_t nb = count_of<B>();
  constexpr bool has_tag = !std::is_same_v<Tag, NoTag>;
  std::array<Slot, na + nb + (has_tag ? 1 : 0)> s{};
  size_t k = 0;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((s[k++] = Slot{std::get<I>(A::fields).name, 0, static_cast<uint8_t>(I)}), ...);
  }(std::make_index_sequence<na>{});
  if constexpr (has_tag) s[k++] = Slot{Tag::key, 1, 0};
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((s[k++] = Slot{std::get<I>(B::fields).name, 2, static_cast<uint8_t>(I)}), ...);
  }(std::make_index_sequence<nb>{});
  // Insertion sort: objects have at most a dozen members.
  for (size_t i = 1; i < s.size(); ++i) {
    for (size_t j = i; j > 0 && s[j].key < s[j - 1].key; --j) std::swap(s[j], s[j - 1]);
  }
  return s;
}

template <class A, class Tag, class B>
struct Layout {
  static constexpr auto slots = sorted_slots<A, Tag, B>();
  // What precedes each value, written in one piece: the separating comma (but before the
  // first member), the quoted key and the colon. Keys are plain ASCII and need no escaping.
  static inline const std::array<std::string, slots.size()> prefixes = [] {
    std::array<std::string, slots.size()> p;
    for (size_t k = 0; k < slots.size(); ++k) {
      p[k] = std::string(k ? ",\"" : "\"") + std::string(slots[k].key) + "\":";
    }
    return p;
  }();
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsOptional<Box<T>> : std::true_type {};

template <class S, class T>
void write(JsonWriter<S>& w, const T& v);

// The members of one object, keys in ascending order: the fields of `a` (group A), the tag with
// its variant name, and the fields of `b` (group B).
template <class A, class Tag, class B, class S, class OA, class OB>
void write_members(JsonWriter<S>& w, const OA* a, std::string_view tag_value, const OB* b) {
  using L = Layout<A, Tag, B>;
  [&]<size_t... K>(std::index_sequence<K...>) {
    (([&] {
       constexpr Slot slot = L::slots[K];
       w.raw(L::prefixes[K]);
       if constexpr (slot.group == 0) {
         write(w, a->*(std::get<slot.index>(A::fields).member));
       } else if constexpr (slot.group == 1) {
         w.string(tag_value);
       } else {
         write(w, b->*(std::get<slot.index>(B::fields).member));
       }
     }()),
     ...);
  }(std::make_index_sequence<L::slots.size()>{});
}

template <class Alt>
using FieldsOf = std::conditional_t<json::is_unit_variant<Alt>, NoFields, json::Record<Alt>>;

template <class S, class T>
void write(JsonWriter<S>& w, const T& v) {
  if constexpr (IsOptional<T>::value) {
    if (v) {
      write(w, *v);
    } else {
      w.null();
    }
  } else if constexpr (IsVector<T>::value) {
    w.raw('[');
    for (size_t k = 0; k < v.size(); ++k) {
      if (k) w.raw(',');
      write(w, v[k]);
    }
    w.raw(']');
  } else if constexpr (std::is_same_v<T, ExportRun>) {
    const auto& kind = v.kind.value;
    const std::string_view name = json::TaggedEnum<ExportRunKind>::names[kind.index()];
    w.raw('{');
    std::visit(
        [&](const auto& alt) {
          using Alt = std::decay_t<decltype(alt)>;
          write_members<ExportRunFields, TagOf<ExportRunKind>, FieldsOf<Alt>>(w, &v, name, &alt);
        },
        kind);
    w.raw('}');
  } else if constexpr (json::DeclaredTaggedEnum<T>) {
    static_assert(json::TaggedEnum<T>::tagging == json::Tagging::Internal);
    const auto& var = v.*(json::TaggedEnum<T>::value);
    const std::string_view name = json::TaggedEnum<T>::names[var.index()];
    w.raw('{');
    std::visit(
        [&](const auto& alt) {
          using Alt = std::decay_t<decltype(alt)>;
          write_members<NoFields, TagOf<T>, FieldsOf<Alt>>(w, static_cast<const NoFields*>(nullptr),
                                                          name, &alt);
        },
        var);
    w.raw('}');
  } else if constexpr (json::DeclaredRecord<T>) {
    w.raw('{');
    write_members<json::Record<T>, NoTag, NoFields>(w, &v, {}, static_cast<const NoFields*>(nullptr));
    w.raw('}');
  } else {
    json::JsonType<T>::write(w, v);
  }
}

}  // namespace qp::exporting::sorted
