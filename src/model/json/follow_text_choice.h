// FollowTextChoiceIO<T, Decl>: the JSON form of the adjacently tagged bullet appearances
// (BulletFont, BulletColor, BulletSize): "followText", or a variant with one value, as
// {"type":name,"value":data} or [name, data].
//
// Written here rather than through the layer's adjacent tagging, whose form differs in three
// places: the "type" member may also be a one-member object {"typeface":null}; an array must
// hold both elements (["followText"] and ["points"] are refused with "invalid length 1");
// and a value beside "followText" is refused expecting "unit variant BulletFont::FollowText".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "json/enums.h"
#include "json/types.h"

namespace qp::json {

// T holds `Variant value;` whose alternative 0 is the unit "followText" and whose other
// alternatives each hold one member `value`. Decl gives:
//   static constexpr std::string_view name;       // "BulletFont"
//   static constexpr std::array<std::string_view, K> names;
//   using Tag = ...;                              // a UnitEnum over the same names, without
//                                                 // variant indexes (the "type" member's form)
template <class T, class Decl>
struct FollowTextChoiceIO {
  using Variant = typename T::Variant;
  static constexpr size_t K = std::variant_size_v<Variant>;
  using Tag = typename Decl::Tag;
  template <size_t I>
  using ValueType =
      std::decay_t<decltype(std::declval<std::variant_alternative_t<I, Variant>&>().value)>;

  static std::string expecting() { return "adjacently tagged enum " + std::string(Decl::name); }
  static std::string unit_expecting() {
    return "unit variant " + std::string(Decl::name) + "::FollowText";
  }

  template <class F>
  static bool with_data_variant(int idx, F&& f) {
    bool ok = true;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)(((I + 1) == static_cast<size_t>(idx)
                  ? (ok = f(std::integral_constant<size_t, I + 1>{}), true)
                  : false) ||
             ...);
    }(std::make_index_sequence<K - 1>{});
    return ok;
  }

  // The content of variant `idx` at the reader's position.
  static bool read_data_text(JsonReader& r, int idx, T& out) {
    if (idx == 0) {
      int c;
      if (!detail::peek_value(r, c)) return false;
      if (c != 'n') return r.peek_invalid_type(unit_expecting());
      r.eat();
      if (!r.parse_ident("ull")) return false;
      out.value.template emplace<0>();
      return true;
    }
    return with_data_variant(idx, [&](auto I) {
      auto& alt = out.value.template emplace<decltype(I)::value>();
      return JsonType<ValueType<decltype(I)::value>>::read(r, alt.value);
    });
  }

  // The content of variant `idx` from a buffered value; `data` is null when there was none.
  static bool read_data_content(ContentReader& c, int idx, const JsonValue* data, T& out) {
    if (idx == 0) {
      if (data && !data->is_null()) return c.fail(invalid_type(describe(*data), unit_expecting()));
      out.value.template emplace<0>();
      return true;
    }
    if (!data) return c.fail(missing_field("value"));
    return with_data_variant(idx, [&](auto I) {
      auto& alt = out.value.template emplace<decltype(I)::value>();
      return JsonType<ValueType<decltype(I)::value>>::read_content(c, *data, alt.value);
    });
  }

  static bool read_object_text(JsonReader& r, T& out) {
    int idx = -1;
    bool done = false;      // the content has been read
    bool holding = false;   // "value" came before "type" and waits in `held`
    JsonValue held;
    bool first = true, has = false;
    std::string_view key;
    for (;;) {
      if (!r.next_key(first, has, key)) return false;
      if (!has) break;
      if (key == "type") {
        if (idx >= 0) return r.fail_data(duplicate_field("type"));
        if (!r.parse_colon()) return false;
        Tag tag{};
        if (!JsonType<Tag>::read(r, tag)) return false;
        idx = static_cast<int>(tag);
        if (holding) {
          ContentReader c;
          if (!read_data_content(c, idx, &held, out)) return r.fail_data(c.take_error());
          holding = false;
          done = true;
        }
      } else if (key == "value") {
        if (done || holding) return r.fail_data(duplicate_field("value"));
        if (!r.parse_colon()) return false;
        if (idx >= 0) {
          if (!read_data_text(r, idx, out)) return false;
          done = true;
        } else {
          if (!r.read_value(held)) return false;
          holding = true;
        }
      } else {
        if (!r.parse_colon() || !r.skip_value()) return false;
      }
    }
    if (idx < 0) return r.fail_data(missing_field("type"));
    if (done) return true;
    ContentReader c;
    if (!read_data_content(c, idx, nullptr, out)) return r.fail_data(c.take_error());
    return true;
  }

  static bool read_array_text(JsonReader& r, T& out) {
    bool first = true, has = false;
    if (!r.has_next_element(first, has)) return false;
    if (!has) return r.fail_data(invalid_length(0, expecting()));
    int idx = -1;
    if (!detail::read_variant_name(r, Decl::names, idx)) return false;
    if (!r.has_next_element(first, has)) return false;
    if (!has) return r.fail_data(invalid_length(1, expecting()));
    return read_data_text(r, idx, out);
  }

  static bool read(JsonReader& r, T& out) {
    int c;
    if (!detail::peek_value(r, c)) return false;
    if (c == '{') return detail::read_container(r, '{', "", [&] { return read_object_text(r, out); });
    if (c == '[') return detail::read_container(r, '[', "", [&] { return read_array_text(r, out); });
    return r.peek_invalid_type(expecting());
  }

  static bool read_content(ContentReader& c, const JsonValue& v, T& out) {
    if (v.kind == JsonValue::Kind::Object) {
      int idx = -1;
      bool done = false;
      const JsonValue* held = nullptr;
      for (const auto& m : v.members) {
        if (m.key == "type") {
          if (idx >= 0) return c.fail(duplicate_field("type"));
          Tag tag{};
          if (!JsonType<Tag>::read_content(c, m.value, tag)) return false;
          idx = static_cast<int>(tag);
          if (held) {
            if (!read_data_content(c, idx, held, out)) return false;
            held = nullptr;
            done = true;
          }
        } else if (m.key == "value") {
          if (done || held) return c.fail(duplicate_field("value"));
          if (idx >= 0) {
            if (!read_data_content(c, idx, &m.value, out)) return false;
            done = true;
          } else {
            held = &m.value;
          }
        }
      }
      if (idx < 0) return c.fail(missing_field("type"));
      return done || read_data_content(c, idx, nullptr, out);
    }
    if (v.kind == JsonValue::Kind::Array) {
      const size_t n = v.items.size();
      if (n == 0) return c.fail(invalid_length(0, expecting()));
      int idx = -1;
      if (!detail::content_variant_id(c, v.items[0], Decl::names, true, idx)) return false;
      if (n == 1) return c.fail(invalid_length(1, expecting()));
      if (!read_data_content(c, idx, &v.items[1], out)) return false;
      if (n > 2) return c.fail(invalid_length(n, "2 elements in sequence"));
      return true;
    }
    return c.fail(invalid_type(describe(v), expecting()));
  }

  template <class S>
  static void write(JsonWriter<S>& w, const T& v) {
    const size_t idx = v.value.index();
    w.raw('{');
    w.key("type");
    w.string(Decl::names[idx]);
    if (idx != 0) {
      with_data_variant(static_cast<int>(idx), [&](auto I) {
        w.raw(',');
        w.key("value");
        JsonType<ValueType<decltype(I)::value>>::write(w, std::get<decltype(I)::value>(v.value).value);
        return true;
      });
    }
    w.raw('}');
  }
};

}  // namespace qp::json
