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

namespace detail {

// What the shared record readers need of one member; `rec` is the record being read.
struct FieldOps {
  bool defaulted;      // takes its default when missing from an object or an ended array
  bool may_be_absent;  // defaulted, or a std::optional: may be missing from an object
  void (*set_default)(void* rec);
};

// One declared record as the shared readers see it: its name, its members in declaration
// order and how it reads.
struct RecordTable {
  std::string_view name;
  const std::string_view* names;
  const FieldOps* fields;
  size_t count;
  bool object_only;
  bool deny_unknown;
};

// A member's reader from text and from a buffered value. They are kept apart from the table
// and made only for the readers a record is read with, since some member types read only one
// way.
using FieldRead = bool (*)(JsonReader& r, void* rec);
using FieldReadContent = bool (*)(ContentReader& c, const JsonValue& v, void* rec);

// The readers of every declared record. They are compiled once (json/record.cpp) and walk
// the record's table, so that a record costs its members' small readers and no more: unrolling
// the members into every record's own reader made the record declarations most of the build.
std::string record_expecting(const RecordTable& t);
std::string record_length_text(const RecordTable& t);
int record_find(const RecordTable& t, std::string_view key);
bool record_visit_map(const RecordTable& t, const FieldRead* readers, JsonReader& r, void* out);
bool record_visit_seq(const RecordTable& t, const FieldRead* readers, JsonReader& r, void* out);
// The rest of an object of which a member has been read already (the reader is after its value),
// up to the closing brace, left unread. A member named `refused` fails the read: the caller takes
// that member to be its own and reads the object again another way (the reader's error is then
// not the one to report).
bool record_visit_rest(const RecordTable& t, const FieldRead* readers, JsonReader& r, void* out,
                       std::string_view refused);
bool record_read(const RecordTable& t, const FieldRead* readers, JsonReader& r, void* out);
bool record_read_content(const RecordTable& t, const FieldReadContent* readers, ContentReader& c,
                         const JsonValue& v, void* out);

// A member's text as written after another member with a null value, `,"name":null`, and one
// byte more, which lets the writer copy either form of the key in one piece of the same length.
template <size_t Chars>
constexpr std::array<char, Chars> member_null_text(std::string_view name) {
  std::array<char, Chars> text{};
  size_t at = 0;
  text[at++] = ',';
  text[at++] = '"';
  for (char c : name) text[at++] = c;
  text[at++] = '"';
  text[at++] = ':';
  for (char c : std::string_view("null")) text[at++] = c;
  return text;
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

  // The member names in declaration order, for "unknown field" messages.
  static constexpr std::array<std::string_view, N> names() {
    return []<size_t... I>(std::index_sequence<I...>) {
      return std::array<std::string_view, N>{std::get<I>(fields).name...};
    }(std::make_index_sequence<N>{});
  }

  template <size_t I>
  static void set_default(R& out) {
    out.*std::get<I>(fields).member = detail::default_of(std::get<I>(fields));
  }

 private:
  template <size_t I>
  static bool read_field(JsonReader& r, void* rec) {
    return JsonType<FieldType<I>>::read(r, static_cast<R*>(rec)->*(std::get<I>(fields).member));
  }
  template <size_t I>
  static bool read_field_content(ContentReader& c, const JsonValue& v, void* rec) {
    return JsonType<FieldType<I>>::read_content(
        c, v, static_cast<R*>(rec)->*(std::get<I>(fields).member));
  }
  template <size_t I>
  static void set_default_of(void* rec) {
    set_default<I>(*static_cast<R*>(rec));
  }
  template <size_t I>
  static constexpr detail::FieldOps field_ops() {
    constexpr const auto& f = std::get<I>(fields);
    return detail::FieldOps{f.defaulted, f.defaulted || detail::IsOptional<FieldType<I>>::value,
                            &set_default_of<I>};
  }

  // Whether the writers leave out member I of `v`.
  template <size_t I>
  static bool left_out(const void* rec) {
    const R& v = *static_cast<const R*>(rec);
    const auto& f = std::get<I>(fields);
    if constexpr (std::get<I>(fields).write == Write::OmitWhenDefault) {
      static_assert(std::equality_comparable<FieldType<I>>,
                    "Write::OmitWhenDefault compares the member with its default");
      return v.*f.member == detail::default_of(f);
    } else {
      return detail::leave_out(f.write, v.*f.member);
    }
  }
  static constexpr std::array<std::string_view, N> kNames = names();
  // Each member's `,"name":null` and one byte more.
  template <size_t I>
  static constexpr auto kNullText = detail::member_null_text<kNames[I].size() + 9>(kNames[I]);

  // Writes member I of `rec` with its key: an absent optional as its key and null at once.
  template <class S, size_t I>
  static void write_member(JsonWriter<S>& w, const void* rec, bool& first) {
    static_assert(detail::omission_reads_back(std::get<I>(fields)),
                  "a member left out at its default must be `defaulted`");
    if constexpr (std::get<I>(fields).write != Write::Always) {
      if (left_out<I>(rec)) return;
    }
    constexpr size_t key_chars = kNames[I].size() + 4;  // `,"name":`
    const bool at_start = first;
    first = false;
    w.set_field(kNames[I]);
    const FieldType<I>& value = static_cast<const R*>(rec)->*(std::get<I>(fields).member);
    if constexpr (detail::IsOptional<FieldType<I>>::value) {
      if (!value) return w.member_key_null(kNullText<I>.data(), key_chars, at_start);
    }
    w.member_key(kNullText<I>.data(), key_chars, at_start);
    JsonType<FieldType<I>>::write(w, value);
  }

  static constexpr std::array<detail::FieldOps, N> kOps =
      []<size_t... I>(std::index_sequence<I...>) {
        return std::array<detail::FieldOps, N>{field_ops<I>()...};
      }(std::make_index_sequence<N>{});
  static constexpr std::array<detail::FieldRead, N> kReaders =
      []<size_t... I>(std::index_sequence<I...>) {
        return std::array<detail::FieldRead, N>{&read_field<I>...};
      }(std::make_index_sequence<N>{});
  static constexpr std::array<detail::FieldReadContent, N> kContentReaders =
      []<size_t... I>(std::index_sequence<I...>) {
        return std::array<detail::FieldReadContent, N>{&read_field_content<I>...};
      }(std::make_index_sequence<N>{});
 public:
  static constexpr detail::RecordTable table{Record<R>::name, kNames.data(), kOps.data(), N,
                                             object_only, deny_unknown};

  static std::string expecting() { return detail::record_expecting(table); }
  static std::string length_text() { return detail::record_length_text(table); }
  static JsonError unknown(std::string_view key) { return unknown_field(key, kNames.data(), N); }

  // The position of the member named `key`, or -1.
  static int find(std::string_view key) { return detail::record_find(table, key); }

  static bool visit_map(JsonReader& r, R& out) {
    return detail::record_visit_map(table, kReaders.data(), r, &out);
  }
  static bool visit_rest(JsonReader& r, R& out, std::string_view refused) {
    return detail::record_visit_rest(table, kReaders.data(), r, &out, refused);
  }
  static bool visit_seq(JsonReader& r, R& out) {
    return detail::record_visit_seq(table, kReaders.data(), r, &out);
  }
  static bool read(JsonReader& r, R& out) {
    return detail::record_read(table, kReaders.data(), r, &out);
  }
  static bool read_content(ContentReader& c, const JsonValue& v, R& out) {
    return detail::record_read_content(table, kContentReaders.data(), c, v, &out);
  }

  // Writes the members (without braces); `first` says whether none has been written yet in
  // the enclosing object, and is updated. The members are written one after another in one
  // function, each at its own offset and with its own key text, until a write fails.
  template <class S>
  static void write_members(JsonWriter<S>& w, const R& v, bool& first) {
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((w.ok() ? write_member<S, I>(w, &v, first) : void()), ...);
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
  // Read as the record's members say, from text and from buffered values alike (a type with a
  // reader of its own lacks this).
  static constexpr bool kReadsAsRecord = true;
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
