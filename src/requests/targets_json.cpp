#include "requests/targets_json.h"

#include <array>
#include <cstring>

#include "json/json.h"
#include "json/string_scan.h"
#include "requests/target_records.h"
#include "requests/text_range_json.h"

// The content of a search target once "kind" is taken out.
template <>
struct qp::json::Record<qp::requests::SearchTarget> {
  using R = qp::requests::SearchTarget;
  static constexpr std::string_view name = "variant TextTarget::Search";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("within", &R::within), field("text", &R::text));
};

namespace qp::requests {

using json::JsonError;
using json::JsonValue;

namespace {

constexpr std::array<std::string_view, 2> kKindNames = {"range", "search"};

JsonValue text(std::string_view s) { return JsonValue::make_string(std::string(s)); }

// Tag first, then the members in declaration order, never leaving one out.
template <class S>
void write_story_members(json::JsonWriter<S>& w, const StoryTarget& t) {
  w.key("slideId"), w.string(t.slideId);
  w.raw(','), w.key("shapeId"), w.string(t.shapeId);
  w.raw(','), w.key("storyId"), w.string(t.storyId);
}

template <class S>
void write_range_tagged(json::JsonWriter<S>& w, const TextRange& r, std::string_view tag_key,
                        std::string_view tag_value) {
  w.raw('{');
  w.string(tag_key), w.raw(':'), w.string(tag_value), w.raw(',');
  w.key("slideId"), w.string(r.slideId);
  w.raw(','), w.key("shapeId"), w.string(r.shapeId);
  w.raw(','), w.key("storyId"), w.string(r.storyId);
  w.raw(','), w.key("start"), w.u64(r.start);
  w.raw(','), w.key("end"), w.u64(r.end);
  w.raw('}');
}

template <class S>
void write_story(json::JsonWriter<S>& w, const StoryTarget& t) {
  w.raw('{');
  write_story_members(w, t);
  w.raw('}');
}

template <class S>
void write_search(json::JsonWriter<S>& w, const SearchTarget& t) {
  w.raw("{\"kind\":\"search\",\"within\":");
  write_story(w, t.within);
  w.raw(','), w.key("text"), w.string(t.text);
  w.raw('}');
}

template <class S>
void write_edit_target(json::JsonWriter<S>& w, const EditTarget& t) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, TextRange>) {
          write_range_tagged(w, v, "kind", "range");
        } else if constexpr (std::is_same_v<V, SearchTarget>) {
          write_search(w, v);
        } else if constexpr (std::is_same_v<V, StoryTarget>) {
          w.raw("{\"kind\":\"story\",");
          write_story_members(w, v);
          w.raw('}');
        } else if constexpr (std::is_same_v<V, ShapeTarget>) {
          w.raw("{\"kind\":\"shape\",");
          w.key("slideId"), w.string(v.slideId);
          w.raw(','), w.key("shapeId"), w.string(v.shapeId);
          w.raw('}');
        } else {
          w.raw("{\"kind\":\"slide\",");
          w.key("slideId"), w.string(v.slideId);
          w.raw('}');
        }
      },
      t.value);
}

// Runs `body` against a writer over the budget sink and reports whether every write fitted.
template <class F>
BudgetStatus with_budget(json::BudgetWriter& sink, F&& body) {
  json::BudgetSink s{&sink};
  json::JsonWriter<json::BudgetSink> w(s);
  body(w);
  return w.finish();
}

}  // namespace

Result<TextTargetKind, JsonError> text_target_kind_from_value(const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::String:
      if (v.str == "range") return TextTargetKind::Range;
      if (v.str == "search") return TextTargetKind::Search;
      return err(json::unknown_variant(v.str, kKindNames.data(), kKindNames.size()));
    case JsonValue::Kind::U64:
      if (v.u == 0) return TextTargetKind::Range;
      if (v.u == 1) return TextTargetKind::Search;
      return err(json::invalid_value(json::unexpected_unsigned(v.u), "variant index 0 <= i < 2"));
    default:
      return err(json::invalid_type(json::describe(v), "variant identifier"));
  }
}

namespace {

// A range target given as its usual object: "kind": "range" and the five members of the range,
// each once and of its type. Anything else is left to the general reader, which gives what this
// gives where it applies and the reason where it does not. Fed member by member, from a
// buffered object or straight from the text.
class PlainRange {
 public:
  // Fills `range`, member by member as they come.
  explicit PlainRange(TextRange& range) : range_(range) {}

  // The member `key`, marked as given: -1 where it is none of the six or was given before.
  int take(std::string_view key) {
    // Told apart by length first: each name is then compared with one only.
    int k = -1;
    switch (key.size()) {
      case 3: k = key == "end" ? 5 : -1; break;
      case 4: k = key == "kind" ? 0 : -1; break;
      case 5: k = key == "start" ? 4 : -1; break;
      case 7:
        k = key == "slideId" ? 1 : key == "shapeId" ? 2 : key == "storyId" ? 3 : -1;
        break;
      default: break;
    }
    if (k < 0 || (seen_ & (1u << k))) return -1;
    seen_ |= 1u << k;
    return k;
  }
  // The value of member `m` as a string (the kind, which is "range", and the three ids).
  bool text(int m, std::string_view s) {
    switch (m) {
      case 0: return s == "range";
      case 1: range_.slideId.assign(s); return true;
      case 2: range_.shapeId.assign(s); return true;
      case 3: range_.storyId.assign(s); return true;
      default: return false;
    }
  }
  // The value of member `m` as an unsigned integer (start and end, of 32 bits).
  bool unit(int m, uint64_t u) {
    if (u > UINT32_MAX || (m != 4 && m != 5)) return false;
    (m == 4 ? range_.start : range_.end) = static_cast<uint32_t>(u);
    return true;
  }
  bool complete() const { return seen_ == 63u; }

 private:
  TextRange& range_;
  unsigned seen_ = 0;  // a bit per member given
};

std::optional<TextRange> plain_range_object(const JsonValue& v) {
  if (v.kind != JsonValue::Kind::Object || v.members.size() != 6) return std::nullopt;
  TextRange range;
  PlainRange p(range);
  for (const auto& m : v.members) {
    const JsonValue& x = m.value;
    const int member = p.take(m.key);
    bool ok = false;
    if (member < 0) {
      ok = false;
    } else if (x.kind == JsonValue::Kind::String) {
      ok = p.text(member, x.str);
    } else if (x.kind == JsonValue::Kind::U64) {
      ok = p.unit(member, x.u);
    }
    if (!ok) return std::nullopt;
  }
  return range;
}

// The same usual form read straight from the text into `out`: false (the reader failed or not,
// `out` holding what was read of it) where the object at the reader's position is not of that
// form.
bool plain_range_text(json::JsonReader& r, TextRange& out) {
  if (r.peek_ws() != '{' || !r.enter()) return false;
  r.eat();
  PlainRange p(out);
  bool first = true, has = false;
  std::string_view key;
  for (;;) {
    if (!r.next_key(first, has, key)) return false;
    if (!has) break;
    const int member = p.take(key);
    if (member < 0 || !r.parse_colon()) return false;
    const int c = r.peek_ws();
    if (c == '"') {
      r.eat();
      std::string_view s;
      if (!r.parse_string(s) || !p.text(member, s)) return false;
    } else if (c >= '0' && c <= '9') {
      json::Number n;
      if (!r.parse_number(true, n) || n.kind != json::Number::Kind::U64 || !p.unit(member, n.u)) return false;
    } else {
      return false;
    }
  }
  if (!p.complete() || !r.end_map()) return false;
  r.leave();
  return true;
}

}  // namespace

Result<TextTarget, JsonError> text_target_from_value(const JsonValue& v) {
  // The usual form is read without copying the object's members first.
  if (auto range = plain_range_object(v)) return TextTarget{std::move(*range)};
  std::optional<TextTargetKind> kind;
  JsonValue rest;
  if (v.kind == JsonValue::Kind::Object) {
    rest = JsonValue::make_object();
    for (const auto& m : v.members) {
      if (m.key != "kind") {
        rest.members.push_back(m);
        continue;
      }
      if (kind) return err(json::duplicate_field("kind"));
      auto k = text_target_kind_from_value(m.value);
      if (!k) return err(std::move(k).error());
      kind = *k;
    }
  } else if (v.kind == JsonValue::Kind::Array) {
    if (!v.items.empty()) {
      auto k = text_target_kind_from_value(v.items[0]);
      if (!k) return err(std::move(k).error());
      kind = *k;
      rest = JsonValue::make_array();
      rest.items.assign(v.items.begin() + 1, v.items.end());
    }
  } else {
    return err(json::invalid_type(json::describe(v), "internally tagged enum TextTarget"));
  }
  if (!kind) return err(json::missing_field("kind"));
  if (*kind == TextTargetKind::Range) {
    auto r = json::deserialize_content<TextRange>(rest);
    if (!r) return err(std::move(r).error());
    return TextTarget{std::move(*r)};
  }
  auto s = json::deserialize_content<SearchTarget>(rest);
  if (!s) return err(std::move(s).error());
  return TextTarget{std::move(*s)};
}

bool text_target_read_plain(json::JsonReader& r, TextTarget& out) {
  const json::JsonReader::Mark at = r.mark();
  // Read in place, into the range the target already holds where it holds one.
  auto* range = std::get_if<TextRange>(&out.value);
  if (range == nullptr) range = &out.value.emplace<TextRange>();
  if (plain_range_text(r, *range)) return true;
  r.rewind(at);
  return false;
}

Result<TextRange, JsonError> text_range_from_value(const JsonValue& v) {
  return json::deserialize_content<TextRange>(v);
}

Result<StoryTarget, JsonError> story_target_from_value(const JsonValue& v) {
  return json::deserialize_content<StoryTarget>(v);
}

Result<ShapeTarget, JsonError> shape_target_from_value(const JsonValue& v) {
  return json::deserialize_content<ShapeTarget>(v);
}

// In ascending key order, as edit_target_value.
JsonValue text_range_value(const TextRange& r, bool tagged) {
  JsonValue o = JsonValue::make_object();
  o.members.reserve(6);
  add_member(o, "end", JsonValue::make_u64(r.end));
  if (tagged) add_member(o, "kind", text("range"));
  add_member(o, "shapeId", text(r.shapeId));
  add_member(o, "slideId", text(r.slideId));
  add_member(o, "start", JsonValue::make_u64(r.start));
  add_member(o, "storyId", text(r.storyId));
  return o;
}

// Members go in ascending key order, the order they are printed in, so that printing them sorts
// nothing.
JsonValue edit_target_value(const EditTarget& t) {
  auto story = [](const StoryTarget& s, JsonValue& o) {
    add_member(o, "shapeId", text(s.shapeId));
    add_member(o, "slideId", text(s.slideId));
    add_member(o, "storyId", text(s.storyId));
  };
  return std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, TextRange>) {
          return text_range_value(v, true);
        } else {
          JsonValue o = JsonValue::make_object();
          if constexpr (std::is_same_v<V, SearchTarget>) {
            add_member(o, "kind", text("search"));
            add_member(o, "text", text(v.text));
            JsonValue within = JsonValue::make_object();
            story(v.within, within);
            add_member(o, "within", std::move(within));
          } else if constexpr (std::is_same_v<V, StoryTarget>) {
            add_member(o, "kind", text("story"));
            story(v, o);
          } else if constexpr (std::is_same_v<V, ShapeTarget>) {
            add_member(o, "kind", text("shape"));
            add_member(o, "shapeId", text(v.shapeId));
            add_member(o, "slideId", text(v.slideId));
          } else {
            add_member(o, "kind", text("slide"));
            add_member(o, "slideId", text(v.slideId));
          }
          return o;
        }
      },
      t.value);
}

namespace {

void write_story_sorted(json::JsonWriter<json::StringSink>& w, const StoryTarget& t) {
  w.key("shapeId"), w.string(t.shapeId);
  w.raw(','), w.key("slideId"), w.string(t.slideId);
  w.raw(','), w.key("storyId"), w.string(t.storyId);
}

}  // namespace

void json_string_write(json::JsonWriter<json::StringSink>& w, std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (json::detail::has_string_special(word)) return w.string(s);
  }
  for (; p < end; ++p) {
    if (json::detail::kEscapeClass[static_cast<uint8_t>(*p)] != 0) return w.string(s);
  }
  std::string& out = *w.sink().out;
  // A short one goes in with its quotes as one append.
  constexpr size_t kShort = 62;
  if (s.size() <= kShort) {
    char quoted[kShort + 2];
    quoted[0] = '"';
    std::memcpy(quoted + 1, s.data(), s.size());
    quoted[s.size() + 1] = '"';
    out.append(quoted, s.size() + 2);
    return;
  }
  out += '"';
  out.append(s);
  out += '"';
}

void edit_target_write_sorted(json::JsonWriter<json::StringSink>& w, const EditTarget& t) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, TextRange>) {
          // The usual receipt: keys and punctuation straight into the text, ids and numbers through the
          // writer.
          std::string& out = *w.sink().out;
          out += "{\"end\":", w.u64(v.end);
          out += ",\"kind\":\"range\",\"shapeId\":", json_string_write(w, v.shapeId);
          out += ",\"slideId\":", json_string_write(w, v.slideId);
          out += ",\"start\":", w.u64(v.start);
          out += ",\"storyId\":", json_string_write(w, v.storyId);
          out += '}';
        } else if constexpr (std::is_same_v<V, SearchTarget>) {
          w.raw("{\"kind\":\"search\",");
          w.key("text"), w.string(v.text);
          w.raw(','), w.key("within"), w.raw('{');
          write_story_sorted(w, v.within);
          w.raw("}}");
        } else if constexpr (std::is_same_v<V, StoryTarget>) {
          w.raw("{\"kind\":\"story\",");
          write_story_sorted(w, v);
          w.raw('}');
        } else if constexpr (std::is_same_v<V, ShapeTarget>) {
          w.raw("{\"kind\":\"shape\",");
          w.key("shapeId"), w.string(v.shapeId);
          w.raw(','), w.key("slideId"), w.string(v.slideId);
          w.raw('}');
        } else {
          w.raw("{\"kind\":\"slide\",");
          w.key("slideId"), w.string(v.slideId);
          w.raw('}');
        }
      },
      t.value);
}

BudgetStatus edit_target_budget(json::BudgetWriter& sink, const EditTarget& t) {
  return with_budget(sink, [&](auto& w) { write_edit_target(w, t); });
}

namespace {

template <class S>
void write_text_target(json::JsonWriter<S>& w, const TextTarget& t) {
  std::visit(
      [&](const auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, TextRange>) {
          write_range_tagged(w, v, "kind", "range");
        } else {
          write_search(w, v);
        }
      },
      t.value);
}

}  // namespace

BudgetStatus text_target_budget_field(json::BudgetWriter& sink, const TextTarget& t) {
  return with_budget(sink, [&](auto& w) {
    w.raw(",\"target\":");
    write_text_target(w, t);
  });
}

void text_target_write(json::JsonWriter<json::StringSink>& w, const TextTarget& t) { write_text_target(w, t); }
void text_target_write(json::JsonWriter<json::CountingSink>& w, const TextTarget& t) { write_text_target(w, t); }
void text_target_write(json::JsonWriter<json::BudgetSink>& w, const TextTarget& t) { write_text_target(w, t); }

BudgetStatus shape_target_budget_field(json::BudgetWriter& sink, const ShapeTarget& t) {
  return with_budget(sink, [&](auto& w) {
    w.raw(",\"target\":{");
    w.key("slideId"), w.string(t.slideId);
    w.raw(','), w.key("shapeId"), w.string(t.shapeId);
    w.raw('}');
  });
}

BudgetStatus story_target_budget_field(json::BudgetWriter& sink, std::string_view key,
                                       const StoryTarget& t, bool first) {
  return with_budget(sink, [&](auto& w) {
    if (!first) w.raw(',');
    w.string(key), w.raw(':');
    write_story(w, t);
  });
}

BudgetStatus text_range_budget_tagged(json::BudgetWriter& sink, const TextRange& r,
                                      std::string_view tag_key, std::string_view tag_value) {
  return with_budget(sink, [&](auto& w) { write_range_tagged(w, r, tag_key, tag_value); });
}

}  // namespace qp::requests
