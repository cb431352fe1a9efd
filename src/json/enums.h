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
// Variants without data are UnitVariant, or an empty type of the model declared one with
//   template <> inline constexpr bool qp::json::is_unit_variant<Bullet::None> = true;
// A variant whose data is one member of its own type (struct Typeface { std::string value; })
// reads and writes as that member once declared with
//   template <> struct qp::json::JsonType<Typeface> : NewtypeJson<&Typeface::value> {};
//
// Internally tagged: an object with the tag beside the variant record's members, or an array
// whose first element is the tag and whose other elements are the record in positional form
// (a unit variant takes none: ["none",1] fails with "invalid length 1, expected 0 elements in
// sequence"; an object's other keys are skipped). Adjacently tagged: {"type": name, "value":
// data} or [name, data]. Untagged: the bare form of the first variant, in declaration order,
// that reads. Everything after the tag is read ahead into a JsonValue and then read as the
// variant.
//
// Adjacently tagged enumerations have two forms, chosen by `adjacent_form`:
//   AdjacentForm::NameTag (the default): the tag is a variant name; [name] alone is a unit
//     variant; a value beside a unit variant fails expecting "unit"; "value" is read ahead
//     and read as the variant after the closing brace.
//   AdjacentForm::EnumTag: the tag of an object is read like a unit enumeration, so
//     {"type":{"typeface":null}} names "typeface" (never an index); an array needs both
//     elements ([name] fails with "invalid length 1, expected adjacently tagged enum X"); a
//     value other than null beside a unit variant fails expecting "unit variant X::Name" (the
//     variant name capitalised); "value" is read as the variant as soon as the tag is known.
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
enum class AdjacentForm : uint8_t { NameTag, EnumTag };

// A variant without data.
struct UnitVariant {
  bool operator==(const UnitVariant&) const = default;
};

template <class A>
inline constexpr bool is_unit_variant = std::is_same_v<A, UnitVariant>;

// The JSON form of a type holding one member is that member's form.
template <auto Member>
struct NewtypeJson;

template <class A, class T, T A::*Member>
struct NewtypeJson<Member> {
  static std::string expecting() { return JsonType<T>::expecting(); }
  static bool read(JsonReader& r, A& out) { return JsonType<T>::read(r, out.*Member); }
  static bool read_content(ContentReader& c, const JsonValue& v, A& out) {
    return JsonType<T>::read_content(c, v, out.*Member);
  }
  template <class S>
  static void write(JsonWriter<S>& w, const A& v) {
    JsonType<T>::write(w, v.*Member);
  }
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

template <class Spec>
constexpr AdjacentForm adjacent_form() {
  if constexpr (requires { Spec::adjacent_form; }) {
    return Spec::adjacent_form;
  } else {
    return AdjacentForm::NameTag;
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

// A unit enumeration's value at the reader's position: a name as a string, or {"name":null}.
template <size_t K>
bool read_unit_name(JsonReader& r, const std::array<std::string_view, K>& names, int& idx) {
  int c;
  if (!peek_value(r, c)) return false;
  if (c == '"') return read_variant_name(r, names, idx);
  if (c != '{') return r.fail_peek(JsonErrorCode::ExpectedSomeValue);
  if (!r.enter()) return false;
  r.eat();
  c = r.peek_ws();
  if (c == '}') return r.fail_peek(JsonErrorCode::ExpectedSomeValue);
  if (c < 0) return r.fail_peek(JsonErrorCode::EofWhileParsingValue);
  if (c != '"') return r.fail_peek(JsonErrorCode::KeyMustBeAString);
  if (!read_variant_name(r, names, idx) || !r.parse_colon()) return false;
  if (r.peek_ws() != 'n') return r.peek_invalid_type("unit");
  r.eat();
  if (!r.parse_ident("ull")) return false;
  c = r.peek_ws();
  if (c == '}') {
    r.eat();
    r.leave();
    return true;
  }
  return r.fail(c < 0 ? JsonErrorCode::EofWhileParsingObject : JsonErrorCode::ExpectedSomeValue);
}

// The same inside a buffered value, where an index may stand for the name if allowed.
template <size_t K>
bool content_unit_name(ContentReader& c, const JsonValue& v,
                       const std::array<std::string_view, K>& names, bool allow_index, int& idx) {
  if (v.kind == JsonValue::Kind::Object) {
    if (v.members.size() != 1) return c.fail(invalid_value("map", "map with a single key"));
    const JsonMember& m = v.members[0];
    if (!content_variant_id(c, JsonValue::make_string(m.key), names, false, idx)) return false;
    // Unit is null; a reader that takes the value over also takes an empty object for it.
    const bool empty_object = m.value.kind == JsonValue::Kind::Object && m.value.members.empty();
    if (!m.value.is_null() && (c.lent || !empty_object)) {
      return c.fail(invalid_type(describe(m.value), "unit"));
    }
    return true;
  }
  if (v.kind == JsonValue::Kind::String || (v.kind == JsonValue::Kind::U64 && allow_index)) {
    return content_variant_id(c, v, names, allow_index, idx);
  }
  return c.fail(invalid_type(describe(v), "string or map"));
}

}  // namespace detail

template <DeclaredUnitEnum E>
struct JsonType<E> {
  using Spec = UnitEnum<E>;
  static constexpr size_t K = Spec::names.size();

  static std::string expecting() { return "enum " + std::string(Spec::name); }

  static bool read(JsonReader& r, E& out) {
    int idx = -1;
    if (!detail::read_unit_name(r, Spec::names, idx)) return false;
    out = static_cast<E>(idx);
    return true;
  }

  static bool read_content(ContentReader& c, const JsonValue& v, E& out) {
    int idx = -1;
    if (!detail::content_unit_name(c, v, Spec::names, detail::allows_variant_index<Spec>(), idx)) {
      return false;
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

// The readers and the writer of a declared enumeration with data. JsonType<T> is this; a type
// with a writer of its own can still read through it.
template <DeclaredTaggedEnum T>
struct TaggedIO {
  using Spec = TaggedEnum<T>;
  using Variant = std::decay_t<decltype(std::declval<T&>().*(Spec::value))>;
  static constexpr size_t K = std::variant_size_v<Variant>;
  template <size_t I>
  using Alt = std::variant_alternative_t<I, Variant>;
  static constexpr bool kInternal = Spec::tagging == Tagging::Internal;
  static constexpr bool kEnumTag = Spec::tagging == Tagging::Adjacent &&
                                   detail::adjacent_form<Spec>() == AdjacentForm::EnumTag;
  static constexpr bool kAllowIndex = detail::allows_variant_index<Spec>();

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

  // What a value beside the unit variant `idx` of an adjacently tagged enumeration should be.
  static std::string unit_expecting(size_t idx) {
    if constexpr (!kEnumTag) {
      return "unit";
    } else {
      std::string variant(Spec::names[idx]);
      if (!variant.empty() && variant[0] >= 'a' && variant[0] <= 'z') variant[0] -= 'a' - 'A';
      return "unit variant " + std::string(Spec::name) + "::" + variant;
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
      if constexpr (is_unit_variant<A>) {
        if (kInternal && data && data->kind == JsonValue::Kind::Array && !data->items.empty()) {
          return c.fail(invalid_length(data->items.size(), "0 elements in sequence"));
        }
        if (Spec::tagging == Tagging::Adjacent && data && !data->is_null()) {
          return c.fail(invalid_type(describe(*data), unit_expecting(decltype(I)::value)));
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

  // Adjacently tagged, enum-tag form: the variant `idx` from the value at the reader's position.
  static bool variant_from_text(JsonReader& r, int idx, T& out) {
    return with_variant(idx, [&](auto I) {
      using A = Alt<decltype(I)::value>;
      if constexpr (is_unit_variant<A>) {
        int c;
        if (!detail::peek_value(r, c)) return false;
        if (c != 'n') return r.peek_invalid_type(unit_expecting(decltype(I)::value));
        r.eat();
        if (!r.parse_ident("ull")) return false;
        (out.*(Spec::value)).template emplace<decltype(I)::value>();
        return true;
      } else {
        A a{};
        if (!JsonType<A>::read(r, a)) return false;
        (out.*(Spec::value)).template emplace<decltype(I)::value>(std::move(a));
        return true;
      }
    });
  }

  // Reads the variant from buffered data at the reader's position; its errors take the
  // position of the enclosing container.
  static bool resolve(JsonReader& r, int idx, const JsonValue* data, T& out) {
    ContentReader cr;
    if (!variant_from(cr, idx, data, out)) return r.fail_data(cr.take_error());
    return true;
  }

  // The object or array of a tagged value at the reader's position. Internally tagged:
  // everything but the tag is read ahead into `data`. Adjacently tagged in the name-tag form:
  // "value" is read ahead into `data` (`has_data` set) and read as the variant by the caller;
  // in the enum-tag form it is read here as soon as the tag is known.
  static bool read_tagged(JsonReader& r, int c, int& idx, JsonValue& data, bool& has_data,
                          T& out) {
    if (c == '{') {
      if (kInternal) data = JsonValue::make_object();
      return detail::read_container(r, '{', "", [&] {
        bool done = false;  // the variant has been read
        bool first = true, has = false;
        std::string_view key;
        for (;;) {
          if (!r.next_key(first, has, key)) return false;
          if (!has) break;
          if (key == tag_key()) {
            if (idx >= 0) return r.fail_data(duplicate_field(tag_key()));
            if (!r.parse_colon()) return false;
            if (!(kEnumTag ? detail::read_unit_name(r, Spec::names, idx)
                           : detail::read_variant_name(r, Spec::names, idx))) {
              return false;
            }
            if (kEnumTag && has_data) {
              if (!resolve(r, idx, &data, out)) return false;
              has_data = false;
              done = true;
            }
          } else if (kInternal) {
            data.members.push_back(JsonMember{std::string(key), JsonValue{}});
            if (!r.parse_colon() || !r.read_value(data.members.back().value)) return false;
          } else if (key == "value") {
            if (done || has_data) return r.fail_data(duplicate_field("value"));
            if (!r.parse_colon()) return false;
            if (kEnumTag && idx >= 0) {
              if (!variant_from_text(r, idx, out)) return false;
              done = true;
            } else {
              if (!r.read_value(data)) return false;
              has_data = true;
            }
          } else {
            if (!r.parse_colon() || !r.skip_value()) return false;
          }
        }
        if (idx < 0) return r.fail_data(missing_field(tag_key()));
        if (kEnumTag && !done) return resolve(r, idx, nullptr, out);
        return true;
      });
    }
    if (kInternal) data = JsonValue::make_array();
    return detail::read_container(r, '[', "", [&] {
      bool first = true, has = false;
      if (!r.has_next_element(first, has)) return false;
      if (!has) {
        return r.fail_data(kInternal ? missing_field(tag_key()) : invalid_length(0, expecting()));
      }
      if (!detail::read_variant_name(r, Spec::names, idx)) return false;
      if (kInternal) {
        for (;;) {
          if (!r.has_next_element(first, has)) return false;
          if (!has) return true;
          if (!r.read_value(data.items.emplace_back())) return false;
        }
      }
      if (!r.has_next_element(first, has)) return false;
      if (!has) return kEnumTag ? r.fail_data(invalid_length(1, expecting())) : true;
      if (kEnumTag) return variant_from_text(r, idx, out);
      has_data = true;
      return r.read_value(data);
    });
  }

  // Internally tagged, an object whose first member is the tag: the variant's members read
  // straight from the text, where the variant is a record read as its members say. Fails on
  // anything else, and on whatever the buffered reading would refuse or could read otherwise
  // (the tag given again included); the caller then reads the object again the buffered way,
  // whose outcome (value or error) is the one that counts.
  static bool read_tag_first(JsonReader& r, T& out) {
    if (!r.enter()) return false;
    r.eat();
    bool first = true, has = false;
    std::string_view key;
    if (!r.next_key(first, has, key) || !has || key != tag_key()) return false;
    int idx = -1;
    if (!r.parse_colon() || !detail::read_variant_name(r, Spec::names, idx)) return false;
    bool read = false;
    with_variant(idx, [&](auto I) {
      using A = Alt<decltype(I)::value>;
      if constexpr (!is_unit_variant<A> && requires { JsonType<A>::kReadsAsRecord; }) {
        constexpr size_t kIndex = decltype(I)::value;
        if constexpr (std::is_default_constructible_v<A>) {
          // Read in place: a failed reading is read again the buffered way, which replaces the
          // variant or fails the whole value.
          A& a = (out.*(Spec::value)).template emplace<kIndex>();
          if (!RecordIO<A>::visit_rest(r, a, tag_key())) return true;
        } else {
          A a{};
          if (!RecordIO<A>::visit_rest(r, a, tag_key())) return true;
          (out.*(Spec::value)).template emplace<kIndex>(std::move(a));
        }
        read = true;
      }
      return true;
    });
    if (!read || !r.end_map()) return false;
    r.leave();
    return true;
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
      if (c != '{' && c != '[') return r.peek_invalid_type(expecting());
      if constexpr (kInternal) {
        // Most objects name their variant first: buffering the rest first would cost more than
        // the reading itself.
        if (c == '{') {
          const JsonReader::Mark at = r.mark();
          if (read_tag_first(r, out)) return true;
          r.rewind(at);
        }
      }
      int idx = -1;
      JsonValue data;
      bool has_data = false;
      if (!read_tagged(r, c, idx, data, has_data, out)) return false;
      if (kEnumTag) return true;
      // Errors of the buffered part have no position of their own.
      return resolve(r, idx, kInternal || has_data ? &data : nullptr, out);
    }
  }

  static bool read_content(ContentReader& c, const JsonValue& v, T& out) {
    if constexpr (Spec::tagging == Tagging::Untagged) {
      bool matched = false;
      [&]<size_t... I>(std::index_sequence<I...>) {
        (void)(([&] {
          using A = Alt<I>;
          if constexpr (is_unit_variant<A>) {
            if (!v.is_null()) return false;
            (out.*(Spec::value)).template emplace<I>();
          } else {
            ContentReader attempt;
            attempt.lent = true;  // every variant is tried on the same value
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
    } else if constexpr (kInternal) {
      int idx = -1;
      JsonValue data;
      if (v.kind == JsonValue::Kind::Object) {
        data = JsonValue::make_object();
        for (const auto& m : v.members) {
          if (m.key == tag_key()) {
            if (idx >= 0) return c.fail(duplicate_field(tag_key()));
            if (!detail::content_variant_id(c, m.value, Spec::names, kAllowIndex, idx)) return false;
          } else {
            data.members.push_back(m);
          }
        }
        if (idx < 0) return c.fail(missing_field(tag_key()));
      } else if (v.kind == JsonValue::Kind::Array) {
        if (v.items.empty()) return c.fail(missing_field(tag_key()));
        if (!detail::content_variant_id(c, v.items[0], Spec::names, kAllowIndex, idx)) return false;
        data = JsonValue::make_array();
        data.items.assign(v.items.begin() + 1, v.items.end());
      } else {
        return c.fail(invalid_type(describe(v), expecting()));
      }
      return variant_from(c, idx, &data, out);
    } else {
      int idx = -1;
      if (v.kind == JsonValue::Kind::Object) {
        const JsonValue* held = nullptr;
        bool done = false;
        for (const auto& m : v.members) {
          if (m.key == tag_key()) {
            if (idx >= 0) return c.fail(duplicate_field(tag_key()));
            if (!(kEnumTag ? detail::content_unit_name(c, m.value, Spec::names, false, idx)
                           : detail::content_variant_id(c, m.value, Spec::names, kAllowIndex, idx))) {
              return false;
            }
            if (kEnumTag && held) {
              if (!variant_from(c, idx, held, out)) return false;
              held = nullptr;
              done = true;
            }
          } else if (m.key == "value") {
            if (done || held) return c.fail(duplicate_field("value"));
            if (kEnumTag && idx >= 0) {
              if (!variant_from(c, idx, &m.value, out)) return false;
              done = true;
            } else {
              held = &m.value;
            }
          }
        }
        if (idx < 0) return c.fail(missing_field(tag_key()));
        return done || variant_from(c, idx, held, out);
      }
      if (v.kind == JsonValue::Kind::Array) {
        const size_t n = v.items.size();
        if (n == 0) return c.fail(invalid_length(0, expecting()));
        if (!detail::content_variant_id(c, v.items[0], Spec::names, kAllowIndex, idx)) return false;
        if (kEnumTag && n == 1) return c.fail(invalid_length(1, expecting()));
        if (!variant_from(c, idx, n > 1 ? &v.items[1] : nullptr, out)) return false;
        if (n > 2) return c.fail(invalid_length(n, "2 elements in sequence"));
        return true;
      }
      return c.fail(invalid_type(describe(v), expecting()));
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
            if constexpr (is_unit_variant<A>) {
              w.null();
            } else {
              JsonType<A>::write(w, alt);
            }
          } else {
            w.raw('{');
            w.key(tag_key());
            w.string(Spec::names[idx]);
            if constexpr (!is_unit_variant<A>) {
              if constexpr (kInternal) {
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

template <DeclaredTaggedEnum T>
struct JsonType<T> : TaggedIO<T> {};

}  // namespace qp::json
