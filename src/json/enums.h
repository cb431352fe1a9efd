// Declared enumerations.
//
// Unit enumerations (a choice among names) are C++ enums whose values run 0..K-1, declared by
// specialising UnitEnum<E>:
//
//   template <> struct qp::json::UnitEnum<Align> {
//     static constexpr std::string_view name = "Align";
//     static constexpr std::array<std::string_view, 3> names = {"left", "center", "right"};
//   };
//
// They read from a string holding a variant name, or from an object whose only key is the name
// and whose value is null, and write the name as a string.
//
// Enumerations with data are types holding a std::variant, declared by specialising
// TaggedEnum<T> with the variant member, the tagging and the variant names in index order:
//
//   template <> struct qp::json::TaggedEnum<Fill> {
//     static constexpr std::string_view name = "ShapeFill";
//     static constexpr Tagging tagging = Tagging::Internal;   // or Adjacent, Untagged
//     static constexpr std::string_view tag = "type";         // the tag key (not for Untagged)
//     static constexpr std::array<std::string_view, 2> names = {"none", "solid"};
//     static constexpr auto value = &Fill::value;             // std::variant<UnitVariant, Solid>
//   };
//
// An untagged enumeration declares no tag and no names.
//
// Internally tagged: an object with the tag beside the variant record's members, or an array
// whose first element is the tag and whose other elements are the record in positional form.
// Adjacently tagged: {"type": name, "value": data} or [name, data]. Untagged: the bare form
// of the first variant, in declaration order, that reads. Everything after the tag is read
// ahead into a JsonValue and then read as the variant.
//
// Variant identifiers that reach a reader as numbers inside a buffered value are taken as
// variant indexes only when the declaration sets `static constexpr bool variant_index = true;`.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "json/record.h"
#include "json/types.h"

namespace qp::json {

template <class E>
struct UnitEnum;
template <class T>
struct TaggedEnum;

template <class E>
concept DeclaredUnitEnum = requires { UnitEnum<E>::names; UnitEnum<E>::name; };
template <class T>
concept DeclaredTaggedEnum = requires { TaggedEnum<T>::value; TaggedEnum<T>::tagging; };

enum class Tagging : uint8_t { Internal, Adjacent, Untagged };

// A variant without data.
struct UnitVariant {
  bool operator==(const UnitVariant&) const = default;
};

namespace detail {

template <class Spec>
constexpr bool allows_variant_index() {
  if constexpr (requires { Spec::variant_index; }) {
    return Spec::variant_index;
  } else {
    return false;
  }
}

template <size_t K>
int match_name(const std::array<std::string_view, K>& names, std::string_view s) {
  for (size_t k = 0; k < K; ++k) {
    if (names[k] == s) return static_cast<int>(k);
  }
  return -1;
}

// A variant name at the reader's position, as a string.
template <size_t K>
bool read_variant_name(JsonReader& r, const std::array<std::string_view, K>& names, int& idx) {
  int c;
  if (!peek_value(r, c)) return false;
  if (c != '"') return r.peek_invalid_type("variant identifier");
  r.eat();
  std::string_view s;
  if (!r.parse_string(s)) return false;
  idx = match_name(names, s);
  if (idx >= 0) return true;
  r.fail_data(unknown_variant(s, names.data(), K));
  r.fix_position();
  return false;
}

// A variant identifier inside a buffered value: a name, or an index where allowed.
template <size_t K>
bool content_variant_id(ContentReader& c, const JsonValue& v,
                        const std::array<std::string_view, K>& names, bool allow_index, int& idx) {
  if (v.kind == JsonValue::Kind::String) {
    idx = match_name(names, v.str);
    if (idx >= 0) return true;
    return c.fail(unknown_variant(v.str, names.data(), K));
  }
  if (v.kind == JsonValue::Kind::U64 && allow_index) {
    if (v.u < K) {
      idx = static_cast<int>(v.u);
      return true;
    }
    return c.fail(invalid_value(unexpected_unsigned(v.u),
                                "variant index 0 <= i < " + std::to_string(K)));
  }
  return c.fail(invalid_type(describe(v), "variant identifier"));
}

}  // namespace detail

template <DeclaredUnitEnum E>
struct JsonType<E> {
  using Spec = UnitEnum<E>;
  static constexpr size_t K = Spec::names.size();

  static std::string expecting() { return "enum " + std::string(Spec::name); }

  static bool read(JsonReader& r, E& out) {
    int c;
    if (!detail::peek_value(r, c)) return false;
    int idx = -1;
    if (c == '"') {
      if (!detail::read_variant_name(r, Spec::names, idx)) return false;
      out = static_cast<E>(idx);
      return true;
    }
    if (c != '{') return r.fail_peek(JsonErrorCode::ExpectedSomeValue);
    // {"name": null}
    if (!r.enter()) return false;
    r.eat();
    c = r.peek_ws();
    if (c == '}') return r.fail_peek(JsonErrorCode::ExpectedSomeValue);
    if (c < 0) return r.fail_peek(JsonErrorCode::EofWhileParsingValue);
    if (c != '"') return r.fail_peek(JsonErrorCode::KeyMustBeAString);
    if (!detail::read_variant_name(r, Spec::names, idx) || !r.parse_colon()) return false;
    if (r.peek_ws() == 'n') {
      r.eat();
      if (!r.parse_ident("ull")) return false;
    } else {
      return r.peek_invalid_type("unit");
    }
    c = r.peek_ws();
    if (c == '}') {
      r.eat();
      r.leave();
      out = static_cast<E>(idx);
      return true;
    }
    return r.fail(c < 0 ? JsonErrorCode::EofWhileParsingObject : JsonErrorCode::ExpectedSomeValue);
  }

  static bool read_content(ContentReader& c, const JsonValue& v, E& out) {
    int idx = -1;
    if (v.kind == JsonValue::Kind::Object) {
      if (v.members.size() != 1) return c.fail(invalid_value("map", "map with a single key"));
      const JsonMember& m = v.members[0];
      if (!detail::content_variant_id(c, JsonValue::make_string(m.key), Spec::names, false, idx)) {
        return false;
      }
      if (!m.value.is_null()) return c.fail(invalid_type(describe(m.value), "unit"));
    } else if (v.kind == JsonValue::Kind::String ||
               (v.kind == JsonValue::Kind::U64 && detail::allows_variant_index<Spec>())) {
      if (!detail::content_variant_id(c, v, Spec::names, detail::allows_variant_index<Spec>(), idx)) {
        return false;
      }
    } else {
      return c.fail(invalid_type(describe(v), "string or map"));
    }
    out = static_cast<E>(idx);
    return true;
  }

  template <class S>
  static void write(JsonWriter<S>& w, E v) {
    const auto idx = static_cast<size_t>(v);
    w.string(idx < K ? Spec::names[idx] : std::string_view());
  }
};

template <DeclaredTaggedEnum T>
struct JsonType<T> {
  using Spec = TaggedEnum<T>;
  using Variant = std::decay_t<decltype(std::declval<T&>().*(Spec::value))>;
  static constexpr size_t K = std::variant_size_v<Variant>;
  template <size_t I>
  using Alt = std::variant_alternative_t<I, Variant>;

  static std::string kind_text() {
    switch (Spec::tagging) {
      case Tagging::Internal: return "internally tagged enum ";
      case Tagging::Adjacent: return "adjacently tagged enum ";
      case Tagging::Untagged: return "untagged enum ";
    }
    return {};
  }
  static std::string expecting() { return kind_text() + std::string(Spec::name); }

  static constexpr std::string_view tag_key() {
    if constexpr (requires { Spec::tag; }) {
      return Spec::tag;
    } else {
      return "type";
    }
  }

  template <class F>
  static bool with_variant(int idx, F&& f) {
    bool ok = true;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)((static_cast<int>(I) == idx ? (ok = f(std::integral_constant<size_t, I>{}), true)
                                         : false) ||
             ...);
    }(std::make_index_sequence<K>{});
    return ok;
  }

  // The variant `idx` from its buffered data. `data` is null when an adjacently tagged value
  // had no "value".
  static bool variant_from(ContentReader& c, int idx, const JsonValue* data, T& out) {
    return with_variant(idx, [&](auto I) {
      using A = Alt<decltype(I)::value>;
      if constexpr (std::is_same_v<A, UnitVariant>) {
        if (Spec::tagging == Tagging::Adjacent && data && !data->is_null()) {
          return c.fail(invalid_type(describe(*data), "unit"));
        }
        (out.*(Spec::value)).template emplace<decltype(I)::value>();
        return true;
      } else {
        if (!data) return c.fail(missing_field("value"));
        A a{};
        if (!JsonType<A>::read_content(c, *data, a)) return false;
        (out.*(Spec::value)).template emplace<decltype(I)::value>(std::move(a));
        return true;
      }
    });
  }

  static bool read(JsonReader& r, T& out) {
    if constexpr (Spec::tagging == Tagging::Untagged) {
      JsonValue v;
      if (!r.read_value(v)) return false;
      ContentReader c;
      if (!read_content(c, v, out)) return r.fail_data(c.take_error());
      return true;
    } else {
      int c;
      if (!detail::peek_value(r, c)) return false;
      int idx = -1;
      JsonValue data;
      bool has_data = false;
      constexpr bool internal = Spec::tagging == Tagging::Internal;
      if (c == '{') {
        if (internal) data = JsonValue::make_object();
        const bool ok = detail::read_container(r, '{', "", [&] {
          bool first = true, has = false;
          std::string_view key;
          for (;;) {
            if (!r.next_key(first, has, key)) return false;
            if (!has) break;
            if (key == tag_key()) {
              if (idx >= 0) return r.fail_data(duplicate_field(tag_key()));
              if (!r.parse_colon() || !detail::read_variant_name(r, Spec::names, idx)) return false;
            } else if (internal) {
              data.members.push_back(JsonMember{std::string(key), JsonValue{}});
              if (!r.parse_colon() || !r.read_value(data.members.back().value)) return false;
            } else if (key == "value") {
              if (has_data) return r.fail_data(duplicate_field("value"));
              has_data = true;
              if (!r.parse_colon() || !r.read_value(data)) return false;
            } else {
              if (!r.parse_colon() || !r.skip_value()) return false;
            }
          }
          if (idx < 0) return r.fail_data(missing_field(tag_key()));
          return true;
        });
        if (!ok) return false;
      } else if (c == '[') {
        if (internal) data = JsonValue::make_array();
        const bool ok = detail::read_container(r, '[', "", [&] {
          bool first = true, has = false;
          if (!r.has_next_element(first, has)) return false;
          if (!has) {
            return r.fail_data(internal ? missing_field(tag_key()) : invalid_length(0, expecting()));
          }
          if (!detail::read_variant_name(r, Spec::names, idx)) return false;
          if (!internal) {
            if (!r.has_next_element(first, has)) return false;
            if (!has) return true;
            has_data = true;
            return r.read_value(data);
          }
          for (;;) {
            if (!r.has_next_element(first, has)) return false;
            if (!has) return true;
            if (!r.read_value(data.items.emplace_back())) return false;
          }
        });
        if (!ok) return false;
      } else {
        return r.peek_invalid_type(expecting());
      }
      // Errors of the buffered part have no position of their own.
      ContentReader cr;
      if (!variant_from(cr, idx, internal || has_data ? &data : nullptr, out)) {
        return r.fail_data(cr.take_error());
      }
      return true;
    }
  }

  static bool read_content(ContentReader& c, const JsonValue& v, T& out) {
    constexpr bool allow_index = detail::allows_variant_index<Spec>();
    if constexpr (Spec::tagging == Tagging::Untagged) {
      bool matched = false;
      [&]<size_t... I>(std::index_sequence<I...>) {
        (void)(([&] {
          using A = Alt<I>;
          if constexpr (std::is_same_v<A, UnitVariant>) {
            if (!v.is_null()) return false;
            (out.*(Spec::value)).template emplace<I>();
          } else {
            ContentReader attempt;
            A a{};
            if (!JsonType<A>::read_content(attempt, v, a)) return false;
            (out.*(Spec::value)).template emplace<I>(std::move(a));
          }
          matched = true;
          return true;
        }()) || ...);
      }(std::make_index_sequence<K>{});
      if (!matched) return c.fail(no_variant_match(Spec::name));
      return true;
    } else if constexpr (Spec::tagging == Tagging::Internal) {
      int idx = -1;
      JsonValue data;
      if (v.kind == JsonValue::Kind::Object) {
        data = JsonValue::make_object();
        for (const auto& m : v.members) {
          if (m.key == tag_key()) {
            if (idx >= 0) return c.fail(duplicate_field(tag_key()));
            if (!detail::content_variant_id(c, m.value, Spec::names, allow_index, idx)) return false;
          } else {
            data.members.push_back(m);
          }
        }
        if (idx < 0) return c.fail(missing_field(tag_key()));
      } else if (v.kind == JsonValue::Kind::Array) {
        if (v.items.empty()) return c.fail(missing_field(tag_key()));
        if (!detail::content_variant_id(c, v.items[0], Spec::names, allow_index, idx)) return false;
        data = JsonValue::make_array();
        data.items.assign(v.items.begin() + 1, v.items.end());
      } else {
        return c.fail(invalid_type(describe(v), expecting()));
      }
      return variant_from(c, idx, &data, out);
    } else {
      int idx = -1;
      const JsonValue* data = nullptr;
      if (v.kind == JsonValue::Kind::Object) {
        for (const auto& m : v.members) {
          if (m.key == tag_key()) {
            if (idx >= 0) return c.fail(duplicate_field(tag_key()));
            if (!detail::content_variant_id(c, m.value, Spec::names, allow_index, idx)) return false;
          } else if (m.key == "value") {
            if (data) return c.fail(duplicate_field("value"));
            data = &m.value;
          }
        }
        if (idx < 0) return c.fail(missing_field(tag_key()));
      } else if (v.kind == JsonValue::Kind::Array) {
        if (v.items.empty()) return c.fail(invalid_length(0, expecting()));
        if (!detail::content_variant_id(c, v.items[0], Spec::names, allow_index, idx)) return false;
        if (v.items.size() > 1) data = &v.items[1];
        if (v.items.size() > 2) {
          return c.fail(invalid_length(v.items.size(), "2 elements in sequence"));
        }
      } else {
        return c.fail(invalid_type(describe(v), expecting()));
      }
      return variant_from(c, idx, data, out);
    }
  }

  template <class S>
  static void write(JsonWriter<S>& w, const T& v) {
    const Variant& var = v.*(Spec::value);
    const size_t idx = var.index();
    std::visit(
        [&](const auto& alt) {
          using A = std::decay_t<decltype(alt)>;
          if constexpr (Spec::tagging == Tagging::Untagged) {
            if constexpr (std::is_same_v<A, UnitVariant>) {
              w.null();
            } else {
              JsonType<A>::write(w, alt);
            }
          } else {
            w.raw('{');
            w.key(tag_key());
            w.string(Spec::names[idx]);
            if constexpr (!std::is_same_v<A, UnitVariant>) {
              if constexpr (Spec::tagging == Tagging::Internal) {
                bool first = false;
                RecordIO<A>::write_members(w, alt, first);
              } else {
                w.raw(',');
                w.key("value");
                JsonType<A>::write(w, alt);
              }
            }
            w.raw('}');
          }
        },
        var);
  }
};

}  // namespace qp::json
