// JSON of targets. Readers take a collected JSON value and refuse anything they do not know:
// every member is required, unknown members and repeated members are refused, and each
// structure may also be given as a positional array. A text target's tag "kind" may stand
// anywhere among its members, or first in the array form.
//
// Writers: the JSON value of an EditTarget (printed with sorted keys), and the compact forms
// measured through a byte-budget sink (no white space, tag first, members in declaration order).
#pragma once

#include "base/result.h"
#include "json/budget_writer.h"
#include "json/json_error.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "requests/targets.h"

namespace qp::requests {

// Appends the member `key`: `v` to the object `obj`.
inline void add_member(json::JsonValue& obj, std::string_view key, json::JsonValue v) {
  // The objects written here hold a handful of members: room for four at once spares the
  // first reallocations (a batch's result writes several objects per step).
  if (obj.members.empty()) obj.members.reserve(4);
  obj.members.push_back(json::JsonMember{std::string(key), std::move(v)});
}

enum class TextTargetKind : uint8_t { Range, Search };

Result<TextTargetKind, json::JsonError> text_target_kind_from_value(const json::JsonValue& v);
Result<TextTarget, json::JsonError> text_target_from_value(const json::JsonValue& v);
// A range target in its usual form (see text_target_from_value) read straight from the text at
// the reader's position into `out`; where the value is anything else, the reader is left where
// it was, with no error, for the general reading (which sets `out` anew), and `out` holds what
// was read of it.
bool text_target_read_plain(json::JsonReader& r, TextTarget& out);
Result<TextRange, json::JsonError> text_range_from_value(const json::JsonValue& v);
Result<StoryTarget, json::JsonError> story_target_from_value(const json::JsonValue& v);
Result<ShapeTarget, json::JsonError> shape_target_from_value(const json::JsonValue& v);

// {"end", "kind", "shapeId", "slideId", "start", "storyId"} and the other forms.
json::JsonValue edit_target_value(const EditTarget& t);
// A range's members; with `tagged`, also "kind": "range".
json::JsonValue text_range_value(const TextRange& r, bool tagged);
// edit_target_value's value as it prints (keys sorted), written straight to text.
void edit_target_write_sorted(json::JsonWriter<json::StringSink>& w, const EditTarget& t);
// `s` written as the writer writes a string, at the end of its text: copied between quotes
// where no byte of it needs escaping (ids and most texts), else through the writer.
void json_string_write(json::JsonWriter<json::StringSink>& w, std::string_view s);

using BudgetStatus = Status<json::JsonWriteError>;

// The compact form of an EditTarget.
BudgetStatus edit_target_budget(json::BudgetWriter& sink, const EditTarget& t);
// `,"target":` and the compact form of a text step's target.
BudgetStatus text_target_budget_field(json::BudgetWriter& sink, const TextTarget& t);
// `,"target":` and the compact form of a shape step's target (no "kind").
BudgetStatus shape_target_budget_field(json::BudgetWriter& sink, const ShapeTarget& t);
// The member `key` holding a story target, with a leading comma unless it is the first member.
BudgetStatus story_target_budget_field(json::BudgetWriter& sink, std::string_view key,
                                       const StoryTarget& t, bool first);
// A range's compact form with the tag member first.
BudgetStatus text_range_budget_tagged(json::BudgetWriter& sink, const TextRange& r,
                                      std::string_view tag_key, std::string_view tag_value);

// The compact forms of a text target (tag first) and of a shape target written by a JSON
// writer over any of its three sinks, for writers of records that hold targets.
void text_target_write(json::JsonWriter<json::StringSink>& w, const TextTarget& t);
void text_target_write(json::JsonWriter<json::CountingSink>& w, const TextTarget& t);
void text_target_write(json::JsonWriter<json::BudgetSink>& w, const TextTarget& t);

}  // namespace qp::requests
