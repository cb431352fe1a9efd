// Declared records. A record type is declared once, by specialising Record<R> with its name
// and a table of members in declaration order:
//
//   template <> struct qp::json::Record<Crop> {
//     static constexpr std::string_view name = "PictureCrop";
//     static constexpr auto fields = std::make_tuple(
//         field("left", &Crop::left),                                   // required
//         field("label", &Crop::label, Write::OmitWhenAbsent),          // std::optional member
//         defaulted("hidden", &Crop::hidden, Write::OnlyWhenTrue),      // default in both forms
//         defaulted("span", &Crop::span, Write::OmitWhenDefault, &one)); // left out when 1
//   };
//
// From that table JsonType<R> derives the object reader (keys in any order, unknown keys
// skipped with their value, a repeated key refused, "missing field" naming the first missing
// member in declaration order at the closing brace), the positional-array reader (members in
// order; an array that ends early gives defaulted members their defaults and fails at the
// first other member with "invalid length {position}, expected struct X with N elements"),
// the readers of buffered values, and one writer that serves the compact, counting and
// byte-budget sinks alike. A record that reads only from objects sets
// `static constexpr bool object_only = true;`. A closed record, whose readers refuse a member
// name it does not have instead of skipping it, sets `static constexpr bool deny_unknown = true;`:
// the name fails as soon as it has been read, with "unknown field `{}`, expected ..." listing
// the members in declaration order.
//
// Member presence: a `field` is required, except that a std::optional member is absent when
// its key is missing from an object (in an array it must still be present, null for absent);
// a `defaulted` member takes its default (value-initialised, or `make_default()`) when its key
// is missing or the array has ended.
#pragma once

#include <array>
#include <concepts>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/types.h"

namespace qp::json {

// When a writer leaves a member out.
enum class Write : uint8_t {
  Always,          // always written (an absent optional as null)
  OmitWhenAbsent,  // an absent optional is left out
  OnlyWhenTrue,    // a boolean is written only when true
  OmitWhenEmpty,   // a list, map or text is left out when empty
  OmitWhenDefault, // a `defaulted` member is left out when it equals its default
  OnlyWhenFalse,   // a boolean is written only when false (pair it with a default of true)
};

template <class R, class T>
struct Field {
  std::string_view name;
  T R::*member;
  Write write = Write::Always;
  bool defaulted = false;
  T (*make_default)() = nullptr;  // null: value-initialised
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view name, T R::*member, Write write = Write::Always) {
  return Field<R, T>{name, member, write, false, nullptr};
}

template <class R, class T>
constexpr Field<R, T> defaulted(std::string_view name, T R::*member, Write write = Write::Always,
                                std::type_identity_t<T> (*make_default)() = nullptr) {
  return Field<R, T>{name, member, write, true, make_default};
}

template <class R>
struct Record;  // specialised per record type

template <class R>
concept DeclaredRecord = requires { Record<R>::fields; Record<R>::name; };

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsOptional<Box<T>> : std::true_type {};

template <class R>
constexpr bool record_deny_unknown() {
  if constexpr (requires { Record<R>::deny_unknown; }) {
    return Record<R>::deny_unknown;
  } else {
    return false;
  }
}

template <class R>
constexpr bool record_object_only() {
  if constexpr (requires { Record<R>::object_only; }) {
    return Record<R>::object_only;
  } else {
    return false;
  }
}

// A separate call, so that a stated default known at compile time does not draw a warning.
template <class F>
bool has_function(F* f) {
  return f != nullptr;
}

// The value a `defaulted` member takes when it is missing.
template <class R, class T>
T default_of(const Field<R, T>& f) {
  return has_function(f.make_default) ? f.make_default() : T{};
}

// Whether a write rule that looks only at the value leaves it out (OmitWhenDefault also needs
// the member's default; RecordIO handles it).
template <class T>
bool leave_out(Write rule, const T& v) {
  switch (rule) {
    case Write::Always: return false;
    case Write::OmitWhenAbsent:
      if constexpr (IsOptional<T>::value) return !v.has_value();
      return false;
    case Write::OnlyWhenTrue:
      if constexpr (std::is_same_v<T, bool>) return !v;
      return false;
    case Write::OmitWhenEmpty:
      if constexpr (requires { v.empty(); }) return v.empty();
      return false;
    case Write::OnlyWhenFalse:
      if constexpr (std::is_same_v<T, bool>) return v;
      return false;
    case Write::OmitWhenDefault: return false;
  }
  return false;
}

// A member that a writer may leave out must come back when read: it needs a default.
template <class F>
constexpr bool omission_reads_back(const F& f) {
  return f.defaulted || (f.write != Write::OmitWhenDefault && f.write != Write::OnlyWhenFalse);
}

}  // namespace detail

template <class R>
struct RecordIO {
  static constexpr auto& fields = Record<R>::fields;
  static constexpr size_t N = std::tuple_size_v<std::decay_t<decltype(Record<R>::fields)>>;
  static constexpr bool object_only = detail::record_object_only<R>();
  static constexpr bool deny_unknown = detail::record_deny_unknown<R>();

  template <size_t I>
  using FieldType = std::decay_t<decltype(std::declval<R&>().*(std::get<I>(fields).member))>;

  static std::string expecting() { return "struct " + std::string(Record<R>::name); }
  static std::string length_text() {
    return expecting() + " with " + std::to_string(N) + (N == 1 ? " element" : " elements");
  }

  // The member names in declaration order, for "unknown field" messages.
  static constexpr std::array<std::string_view, N> names() {
    return []<size_t... I>(std::index_sequence<I...>) {
      return std::array<std::string_view, N>{std::get<I>(fields).name...};
    }(std::make_index_sequence<N>{});
  }
  static JsonError unknown(std::string_view key) {
    static constexpr auto kNames = names();
    return unknown_field(key, kNames.data(), N);
  }

  // The position of the member named `key`, or -1.
  static int find(std::string_view key) {
    int idx = -1;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)((std::get<I>(fields).name == key ? (idx = static_cast<int>(I), true) : false) || ...);
    }(std::make_index_sequence<N>{});
    return idx;
  }

  // Calls f(integral_constant<I>) for the member at runtime position idx.
  template <class F>
  static bool with_field(int idx, F&& f) {
    bool ok = true;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)((static_cast<int>(I) == idx ? (ok = f(std::integral_constant<size_t, I>{}), true)
                                         : false) ||
             ...);
    }(std::make_index_sequence<N>{});
    return ok;
  }

  template <size_t I>
  static void set_default(R& out) {
    out.*std::get<I>(fields).member = detail::default_of(std::get<I>(fields));
  }

  // After the closing brace: defaults for the members not seen, or the first missing one.
  static bool finish_object(const std::array<bool, N>& seen, R& out, JsonError& e) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return ([&] {
        if (seen[I]) return true;
        const auto& f = std::get<I>(fields);
        if (f.defaulted || detail::IsOptional<FieldType<I>>::value) {
          set_default<I>(out);
          return true;
        }
        e = missing_field(f.name);
        return false;
      }() && ...);
    }(std::make_index_sequence<N>{});
  }

  static bool visit_map(JsonReader& r, R& out) {
    std::array<bool, N> seen{};
    bool first = true, has = false;
    std::string_view key;
    for (;;) {
      if (!r.next_key(first, has, key)) return false;
      if (!has) break;
      const int idx = find(key);
      if (idx < 0) {
        if constexpr (deny_unknown) return r.fail_data(unknown(key));
        if (!r.parse_colon() || !r.skip_value()) return false;
        continue;
      }
      if (seen[idx]) return with_field(idx, [&](auto I) {
          return r.fail_data(duplicate_field(std::get<decltype(I)::value>(fields).name));
        });
      seen[idx] = true;
      if (!r.parse_colon()) return false;
      if (!with_field(idx, [&](auto I) {
            return JsonType<FieldType<decltype(I)::value>>::read(r, out.*(std::get<decltype(I)::value>(fields).member));
          })) {
        return false;
      }
    }
    JsonError e;
    if (!finish_object(seen, out, e)) return r.fail_data(std::move(e));
    return true;
  }

  static bool visit_seq(JsonReader& r, R& out) {
    bool first = true;
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return ([&] {
        bool has = false;
        if (!r.has_next_element(first, has)) return false;
        const auto& f = std::get<I>(fields);
        if (!has) {
          if (f.defaulted) {
            set_default<I>(out);
            return true;
          }
          return r.fail_data(invalid_length(I, length_text()));
        }
        return JsonType<FieldType<I>>::read(r, out.*f.member);
      }() && ...);
    }(std::make_index_sequence<N>{});
  }

  static bool read(JsonReader& r, R& out) {
    int c;
    if (!detail::peek_value(r, c)) return false;
    if (c == '{') return detail::read_container(r, '{', "", [&] { return visit_map(r, out); });
    if (c == '[' && !object_only) {
      return detail::read_container(r, '[', "", [&] { return visit_seq(r, out); });
    }
    return r.peek_invalid_type(expecting());
  }

  static bool read_content(ContentReader& c, const JsonValue& v, R& out) {
    if (v.kind == JsonValue::Kind::Object) {
      std::array<bool, N> seen{};
      for (const auto& m : v.members) {
        const int idx = find(m.key);
        if (idx < 0) {
          if constexpr (deny_unknown) return c.fail(unknown(m.key));
          continue;
        }
        if (seen[idx]) {
          return with_field(idx, [&](auto I) {
            return c.fail(duplicate_field(std::get<decltype(I)::value>(fields).name));
          });
        }
        seen[idx] = true;
        if (!with_field(idx, [&](auto I) {
              return JsonType<FieldType<decltype(I)::value>>::read_content(c, m.value,
                                                             out.*(std::get<decltype(I)::value>(fields).member));
            })) {
          return false;
        }
      }
      JsonError e;
      if (!finish_object(seen, out, e)) return c.fail(std::move(e));
      return true;
    }
    if (v.kind == JsonValue::Kind::Array && !object_only) {
      const size_t size = v.items.size();
      const bool ok = [&]<size_t... I>(std::index_sequence<I...>) {
        return ([&] {
          const auto& f = std::get<I>(fields);
          if (I < size) return JsonType<FieldType<I>>::read_content(c, v.items[I], out.*f.member);
          if (f.defaulted) {
            set_default<I>(out);
            return true;
          }
          return c.fail(invalid_length(I, length_text()));
        }() && ...);
      }(std::make_index_sequence<N>{});
      if (!ok) return false;
      if (size > N) {
        return c.fail(invalid_length(
            size, std::to_string(N) + (N == 1 ? " element in sequence" : " elements in sequence")));
      }
      return true;
    }
    return c.fail(invalid_type(describe(v), expecting()));
  }

  // Whether the writers leave out member I of `v`.
  template <size_t I>
  static bool left_out(const R& v) {
    const auto& f = std::get<I>(fields);
    if constexpr (std::get<I>(fields).write == Write::OmitWhenDefault) {
      static_assert(std::equality_comparable<FieldType<I>>,
                    "Write::OmitWhenDefault compares the member with its default");
      return v.*f.member == detail::default_of(f);
    } else {
      return detail::leave_out(f.write, v.*f.member);
    }
  }

  // Writes the members (without braces); `first` says whether none has been written yet in
  // the enclosing object, and is updated.
  template <class S>
  static void write_members(JsonWriter<S>& w, const R& v, bool& first) {
    [&]<size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            static_assert(detail::omission_reads_back(std::get<I>(fields)),
                          "a member left out at its default must be `defaulted`");
            const auto& f = std::get<I>(fields);
            if (!w.ok() || left_out<I>(v)) return;
            if (!first) w.raw(',');
            first = false;
            w.key(f.name);
            w.set_field(f.name);
            JsonType<FieldType<I>>::write(w, v.*f.member);
          }(),
          ...);
    }(std::make_index_sequence<N>{});
  }

  template <class S>
  static void write(JsonWriter<S>& w, const R& v) {
    w.raw('{');
    bool first = true;
    write_members(w, v, first);
    w.raw('}');
  }
};

template <DeclaredRecord R>
struct JsonType<R> {
  static std::string expecting() { return RecordIO<R>::expecting(); }
  static bool read(JsonReader& r, R& out) { return RecordIO<R>::read(r, out); }
  static bool read_content(ContentReader& c, const JsonValue& v, R& out) {
    return RecordIO<R>::read_content(c, v, out);
  }
  template <class S>
  static void write(JsonWriter<S>& w, const R& v) {
    RecordIO<R>::write(w, v);
  }
};

}  // namespace qp::json
