// The JSON of edit requests: the envelope, the nine steps (tagged by "op"), the guards, the
// insertion position and the value records, each declared once as a record of the JSON layer.
//
// Reading. Structural records (the envelope, the steps, the targets and the guards) refuse
// member names they do not have and repeated members, and also read as positional arrays.
// Value records (run style, style patch, rectangle, stroke) skip members they do not know. A
// step is read in two phases: "op" is taken where it stands, the other members are collected
// as JSON values and typed once the step has ended, so an error inside them is reported at
// the position just past that step. Integers stay apart from floats: a rectangle takes only
// integers, a float member also takes integers.
//
// Writing. The compact measuring form writes tags first, members in declaration order, an
// absent guard left out and every other member written (null when it holds none); floats in
// the short notation ("2.0", "1e16", "1.5e-7").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/result.h"
#include "json/budget_writer.h"
#include "json/enums.h"
#include "json/json_error.h"
#include "json/record.h"
#include "json/writer.h"
#include "model/json/fill_json.h"
#include "model/json/outline_json.h"
#include "model/json/text_enums_json.h"
#include "requests/request.h"
#include "requests/target_records.h"
#include "requests/targets_json.h"

namespace qp::json {

// A text target read from a collected value (targets_json.h) and written in its compact form.
template <>
struct JsonType<requests::TextTarget> {
  static std::string expecting() { return "internally tagged enum TextTarget"; }
  static bool read(JsonReader& r, requests::TextTarget& out) {
    if (requests::text_target_read_plain(r, out)) return true;
    JsonValue v;
    if (!r.read_value(v)) return false;
    ContentReader c;
    if (!read_content(c, v, out)) return r.fail_data(c.take_error());
    return true;
  }
  static bool read_content(ContentReader& c, const JsonValue& v, requests::TextTarget& out) {
    auto t = requests::text_target_from_value(v);
    if (!t) return c.fail(std::move(t).error());
    out = std::move(*t);
    return true;
  }
  template <class S>
  static void write(JsonWriter<S>& w, const requests::TextTarget& v) {
    requests::text_target_write(w, v);
  }
};

// A member that must be given and may be null.
template <class T>
struct JsonType<requests::Nullable<T>> {
  static std::string expecting() { return JsonType<T>::expecting(); }
  static bool read(JsonReader& r, requests::Nullable<T>& out) {
    return JsonType<std::optional<T>>::read(r, out.value);
  }
  static bool read_content(ContentReader& c, const JsonValue& v, requests::Nullable<T>& out) {
    return JsonType<std::optional<T>>::read_content(c, v, out.value);
  }
  template <class S>
  static void write(JsonWriter<S>& w, const requests::Nullable<T>& v) {
    JsonType<std::optional<T>>::write(w, v.value);
  }
};

template <>
struct UnitEnum<requests::InsertPosition> {
  static constexpr std::string_view name = "InsertPosition";
  static constexpr std::array<std::string_view, 2> names = {"start", "end"};
};
template <>
struct UnitEnum<requests::EditSource> {
  static constexpr std::string_view name = "EditSource";
  static constexpr std::array<std::string_view, 2> names = {"host", "agent"};
};
template <>
struct UnitEnum<requests::EditHistory> {
  static constexpr std::string_view name = "EditHistory";
  static constexpr std::array<std::string_view, 2> names = {"separate", "none"};
};

// ---- Value records: unknown members skipped ----

// Six members required in the positional form, the last three optional there; in an object
// every member is optional. The view form writes the first six always (null when not given)
// and the last three only when given.
template <>
struct Record<deck::TextStyle> {
  using R = deck::TextStyle;
  static constexpr std::string_view name = "TextStyle";
  static constexpr auto fields = std::make_tuple(
      field("bold", &R::bold), field("italic", &R::italic), field("fontSizePt", &R::fontSizePt),
      field("color", &R::color), field("fontFamily", &R::fontFamily), field("underline", &R::underline),
      defaulted("spacingPt", &R::spacingPt, Write::OmitWhenAbsent),
      defaulted("baselinePct", &R::baselinePct, Write::OmitWhenAbsent),
      defaulted("caps", &R::caps, Write::OmitWhenAbsent));
};

template <>
struct Record<deck::TextStylePatch> {
  using R = deck::TextStylePatch;
  static constexpr std::string_view name = "TextStylePatch";
  static constexpr auto fields = std::make_tuple(
      field("bold", &R::bold), field("italic", &R::italic), field("fontSizePt", &R::fontSizePt),
      field("color", &R::color), field("fontFamily", &R::fontFamily), field("underline", &R::underline),
      defaulted("spacingPt", &R::spacingPt, Write::OmitWhenAbsent),
      defaulted("baselinePct", &R::baselinePct, Write::OmitWhenAbsent));
};

template <>
struct Record<deck::ShapeRect> {
  using R = deck::ShapeRect;
  static constexpr std::string_view name = "ShapeRect";
  static constexpr auto fields = std::make_tuple(field("x", &R::x), field("y", &R::y), field("width", &R::width),
                                                 field("height", &R::height));
};

template <>
struct Record<deck::ShapeStroke> {
  using R = deck::ShapeStroke;
  static constexpr std::string_view name = "ShapeStroke";
  static constexpr auto fields = std::make_tuple(field("color", &R::color), field("widthPt", &R::widthPt));
};

// ---- Guards: one required member each ----

template <>
struct Record<requests::TextGuard> {
  using R = requests::TextGuard;
  static constexpr std::string_view name = "TextGuard";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(field("text", &R::text));
};
template <>
struct Record<requests::RectGuard> {
  using R = requests::RectGuard;
  static constexpr std::string_view name = "RectGuard";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(field("rect", &R::rect));
};
template <>
struct Record<requests::FillGuard> {
  using R = requests::FillGuard;
  static constexpr std::string_view name = "FillGuard";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(field("fill", &R::fill));
};
template <>
struct Record<requests::OutlineGuard> {
  using R = requests::OutlineGuard;
  static constexpr std::string_view name = "OutlineGuard";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(field("outline", &R::outline));
};

// ---- Steps ----

#define QP_STEP_RECORD(Type, Name, ...)                                     \
  template <>                                                               \
  struct Record<requests::Type> {                                           \
    using R = requests::Type;                                               \
    static constexpr std::string_view name = "variant EditStep::" Name;    \
    static constexpr bool deny_unknown = true;                              \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__);            \
  }

QP_STEP_RECORD(InsertTextStep, "InsertText", field("target", &R::target), field("at", &R::at),
               field("text", &R::text), field("expect", &R::expect, Write::OmitWhenAbsent));
QP_STEP_RECORD(ReplaceTextStep, "ReplaceText", field("target", &R::target), field("text", &R::text),
               field("expect", &R::expect, Write::OmitWhenAbsent));
QP_STEP_RECORD(DeleteTextStep, "DeleteText", field("target", &R::target),
               field("expect", &R::expect, Write::OmitWhenAbsent));
QP_STEP_RECORD(FormatTextStep, "FormatText", field("target", &R::target), field("patch", &R::patch),
               field("expect", &R::expect, Write::OmitWhenAbsent));
QP_STEP_RECORD(SetParagraphAlignmentStep, "SetParagraphAlignment", field("target", &R::target),
               field("alignment", &R::alignment), field("expect", &R::expect, Write::OmitWhenAbsent));
QP_STEP_RECORD(SetSlideNotesStep, "SetSlideNotes", field("target", &R::target), field("text", &R::text),
               field("expect", &R::expect, Write::OmitWhenAbsent));
QP_STEP_RECORD(SetShapeRectStep, "SetShapeRect", field("target", &R::target), field("rect", &R::rect),
               field("expect", &R::expect, Write::OmitWhenAbsent));
QP_STEP_RECORD(SetShapeFillStep, "SetShapeFill", field("target", &R::target), field("color", &R::color),
               field("expect", &R::expect, Write::OmitWhenAbsent));
QP_STEP_RECORD(SetShapeStrokeStep, "SetShapeStroke", field("target", &R::target), field("stroke", &R::stroke),
               field("expect", &R::expect, Write::OmitWhenAbsent));

#undef QP_STEP_RECORD

template <>
struct TaggedEnum<requests::EditStep> {
  static constexpr std::string_view name = "EditStep";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "op";
  static constexpr std::array<std::string_view, 9> names = {
      "insertText",      "replaceText",  "deleteText",   "formatText",    "setParagraphAlignment",
      "setSlideNotes",   "setShapeRect", "setShapeFill", "setShapeStroke"};
  static constexpr auto value = &requests::EditStep::value;
};

template <>
struct Record<requests::EditRequest> {
  using R = requests::EditRequest;
  static constexpr std::string_view name = "EditRequest";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("expectVersion", &R::expectVersion), defaulted("source", &R::source),
                      defaulted("history", &R::history), field("steps", &R::steps));
};

// ---- Story snapshots (written only) ----

// A snapshot's shared lists read and write as the plain ones do.
template <class T>
struct JsonType<deck::SharedList<T>> {
  using Plain = std::vector<T>;
  static std::string expecting() { return JsonType<Plain>::expecting(); }
  static bool read(JsonReader& r, deck::SharedList<T>& out) { return read_with(out, [&](Plain& v) { return JsonType<Plain>::read(r, v); }); }
  static bool read_content(ContentReader& c, const JsonValue& v, deck::SharedList<T>& out) {
    return read_with(out, [&](Plain& plain) { return JsonType<Plain>::read_content(c, v, plain); });
  }
  template <class S>
  static void write(JsonWriter<S>& w, const deck::SharedList<T>& v) {
    w.raw('[');
    for (size_t k = 0; k < v.size() && w.ok(); ++k) {
      if (k) w.raw(',');
      JsonType<T>::write(w, v[k]);
    }
    w.raw(']');
  }

 private:
  template <class Read>
  static bool read_with(deck::SharedList<T>& out, Read&& read) {
    Plain plain;
    if (!read(plain)) return false;
    out = deck::SharedList<T>(std::move(plain));
    return true;
  }
};

// A text held in shared storage (a run's characters, a shape's id) reads and writes as the
// string it stands for.
template <class Text>
struct JsonTextAsString {
  static std::string expecting() { return JsonType<std::string>::expecting(); }
  static bool read(JsonReader& r, Text& out) {
    std::string plain;
    if (!JsonType<std::string>::read(r, plain)) return false;
    out = std::move(plain);
    return true;
  }
  static bool read_content(ContentReader& c, const JsonValue& v, Text& out) {
    std::string plain;
    if (!JsonType<std::string>::read_content(c, v, plain)) return false;
    out = std::move(plain);
    return true;
  }
  template <class S>
  static void write(JsonWriter<S>& w, const Text& v) {
    JsonType<std::string>::write(w, v.str());
  }
};
template <>
struct JsonType<deck::RunText> : JsonTextAsString<deck::RunText> {};

// A member held in shared storage is read and written as the std::optional it stands for: a
// missing member reads as absent, and OmitWhenAbsent leaves an absent one out.
namespace detail {
template <class T>
struct IsOptional<deck::SharedOptional<T>> : std::true_type {};
}  // namespace detail

template <class T>
struct JsonType<deck::SharedOptional<T>> {
  using Plain = std::optional<T>;
  static std::string expecting() { return JsonType<Plain>::expecting(); }
  static bool read(JsonReader& r, deck::SharedOptional<T>& out) { return read_with(out, [&](Plain& v) { return JsonType<Plain>::read(r, v); }); }
  static bool read_content(ContentReader& c, const JsonValue& v, deck::SharedOptional<T>& out) {
    return read_with(out, [&](Plain& plain) { return JsonType<Plain>::read_content(c, v, plain); });
  }
  template <class S>
  static void write(JsonWriter<S>& w, const deck::SharedOptional<T>& v) {
    if (!v) return w.null();
    JsonType<T>::write(w, *v);
  }

 private:
  template <class Read>
  static bool read_with(deck::SharedOptional<T>& out, Read&& read) {
    Plain plain;
    if (!read(plain)) return false;
    out = plain ? deck::SharedOptional<T>(std::move(*plain)) : deck::SharedOptional<T>();
    return true;
  }
};

template <>
struct JsonType<deck::SharedText> : JsonTextAsString<deck::SharedText> {};

template <class T>
struct JsonType<deck::SharedValue<T>> {
  static std::string expecting() { return JsonType<T>::expecting(); }
  static bool read(JsonReader& r, deck::SharedValue<T>& out) {
    T plain;
    if (!JsonType<T>::read(r, plain)) return false;
    out = std::move(plain);
    return true;
  }
  static bool read_content(ContentReader& c, const JsonValue& v, deck::SharedValue<T>& out) {
    T plain;
    if (!JsonType<T>::read_content(c, v, plain)) return false;
    out = std::move(plain);
    return true;
  }
  template <class S>
  static void write(JsonWriter<S>& w, const deck::SharedValue<T>& v) {
    JsonType<T>::write(w, v.get());
  }
};

template <>
struct Record<deck::RunSnapshot> {
  using R = deck::RunSnapshot;
  static constexpr std::string_view name = "RunSnapshot";
  static constexpr auto fields = std::make_tuple(field("text", &R::text), field("style", &R::style));
};
template <>
struct Record<deck::ParagraphSnapshot> {
  using R = deck::ParagraphSnapshot;
  static constexpr std::string_view name = "ParagraphSnapshot";
  static constexpr auto fields =
      std::make_tuple(field("id", &R::id), field("alignment", &R::alignment), field("level", &R::level),
                      field("bulletJson", &R::bulletJson), field("runs", &R::runs));
};
template <>
struct Record<deck::StorySnapshot> {
  using R = deck::StorySnapshot;
  static constexpr std::string_view name = "StorySnapshot";
  static constexpr auto fields =
      std::make_tuple(field("id", &R::id), field("length", &R::length), field("paragraphs", &R::paragraphs));
};

}  // namespace qp::json

namespace qp::requests {

// Reads a whole request text: nesting of at most 127 levels, only whitespace after it. The
// error's text() carries " at line {} column {}".
Result<EditRequest, json::JsonError> edit_request_read(std::string_view text);

// Writes the compact form into the sink; fails with the sink's error once a write no longer
// fits.
Status<json::JsonWriteError> edit_request_budget(json::BudgetWriter& sink, const EditRequest& request);
// The compact form's length, counted without building it.
uint64_t edit_request_compact_length(const EditRequest& request);
// A bound the compact form's length cannot pass, found without writing it, for a request whose
// steps all insert, replace or delete text (the usual request); none for any other.
std::optional<uint64_t> edit_request_length_bound(const EditRequest& request);
// The compact form itself, for tests and tools that compare it with a measure.
std::string edit_request_compact_text(const EditRequest& request);
// One step's compact form.
std::string edit_step_compact_text(const EditStep& step);

// View forms (compact; floats in the short notation, non-finite ones as null).
std::string text_style_view(const TextStyle& style);
std::string story_snapshot_view(const deck::StorySnapshot& story);

// "ShapeRect { x: 0, y: -5, width: 100, height: 50 }", for messages.
std::string shape_rect_debug_text(const ShapeRect& rect);

// "insertText", …, "setShapeStroke".
std::string_view step_kind_name(StepKind kind);

}  // namespace qp::requests
