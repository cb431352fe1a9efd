// JSON form of data labels, point labels, label runs and chart text properties, declared once;
// the record mapping derives the object and positional readers and the writers.
//
// Every member of ChartDataLabels and ChartTextProperties is defaulted (any prefix of the
// positional form reads); a point label needs `labels`. A run is a one-member object,
// {"text": ...} or {"field": ...}, read by a reader of its own.
#pragma once

#include <tuple>

#include "model/chart/chart_labels.h"
#include "json/record.h"

// Declares how label settings, point labels, runs and text properties appear in JSON. Three of the
// types are plain member tables, while a run has hand-written readers and a writer because its key
// carries the kind and so is data rather than a fixed member name. The tables for point labels and
// data labels refer to each other: data labels hold points, and each point holds data labels of
// its own.
template <>
struct qp::json::Record<qp::model::ChartTextProperties> {
  using T = qp::model::ChartTextProperties;
  static constexpr std::string_view name = "ChartTextProperties";
  static constexpr auto fields = std::make_tuple(
      defaulted("font", &T::font, Write::OmitWhenAbsent),
      defaulted("sizePt", &T::sizePt, Write::OmitWhenAbsent),
      defaulted("bold", &T::bold, Write::OmitWhenAbsent),
      defaulted("italic", &T::italic, Write::OmitWhenAbsent),
      defaulted("color", &T::color, Write::OmitWhenAbsent),
      defaulted("spacingPt", &T::spacingPt, Write::OmitWhenAbsent));
};

// A run: exactly one member whose key names the kind and whose value is a string.
template <>
struct qp::json::JsonType<qp::model::ChartLabelRun> {
  using Run = qp::model::ChartLabelRun;
  // The order matters: kind_of() returns an index into this array, and both readers take 0 as Text
  // and 1 as Field.
  static constexpr std::string_view kNames[2] = {"text", "field"};

  static std::string expecting() { return "enum ChartLabelRun"; }

  // Reads a run straight from the text. `out` may already be changed when this returns false,
  // since the value is stored before the closing brace is checked.
  static bool read(JsonReader& r, Run& out) {
    int c;
    if (!detail::peek_value(r, c)) return false;
    if (c == '"') {
      // A bare name is a kind without its text.
      r.eat();
      std::string_view s;
      if (!r.parse_string(s)) return false;
      // Both branches fail, with different messages: "text" names a kind but lacks its content,
      // while "bold" names no kind at all.
      if (kind_of(s) < 0) {
        r.fail_data(unknown_variant(s, kNames, 2));
      } else {
        r.fail_data(invalid_type("unit variant", "newtype variant"));
      }
      r.fix_position();
      return false;
    }
    if (c != '{') return r.fail_peek(JsonErrorCode::ExpectedSomeValue);
    if (!r.enter()) return false;
    r.eat();
    c = r.peek_ws();
    // An empty object is refused here, before the key test, so `{}` gets a different error from
    // `{1`.
    if (c == '}') return r.fail_peek(JsonErrorCode::ExpectedSomeValue);
    if (c < 0) return r.fail_peek(JsonErrorCode::EofWhileParsingValue);
    if (c != '"') return r.fail_peek(JsonErrorCode::KeyMustBeAString);
    r.eat();
    std::string_view key;
    if (!r.parse_string(key)) return false;
    // The kind is settled before the value is read, so `{"bold": 5}` is reported as an unknown
    // kind and not as a wrong value.
    const int kind = kind_of(key);
    if (kind < 0) {
      r.fail_data(unknown_variant(key, kNames, 2));
      r.fix_position();
      return false;
    }
    if (!r.parse_colon() || !JsonType<std::string>::read(r, out.value)) return false;
    out.kind = kind == 0 ? Run::Kind::Text : Run::Kind::Field;
    c = r.peek_ws();
    // Only a closing brace may follow the value. A comma fails like any other character, so
    // `{"text":"a","field":"b"}` is refused at the comma; leave() pairs with the enter() above.
    if (c == '}') {
      r.eat();
      r.leave();
      return true;
    }
    return r.fail(c < 0 ? JsonErrorCode::EofWhileParsingObject : JsonErrorCode::ExpectedSomeValue);
  }

  // The same rules as read(), applied to a value that is already parsed: a bare string always
  // fails, and the object must have exactly one member.
  static bool read_content(ContentReader& c, const JsonValue& v, Run& out) {
    if (v.kind == JsonValue::Kind::String) {
      if (kind_of(v.str) < 0) return c.fail(unknown_variant(v.str, kNames, 2));
      return c.fail(invalid_type("unit variant", "newtype variant"));
    }
    // Once this passes, taking `members[0]` below needs no further test.
    if (v.kind != JsonValue::Kind::Object || v.members.size() != 1) {
      return c.fail(JsonError::data(JsonErrorCode::ExpectedSomeValue, ""));
    }
    const JsonMember& m = v.members[0];
    const int kind = kind_of(m.key);
    if (kind < 0) return c.fail(unknown_variant(m.key, kNames, 2));
    if (!JsonType<std::string>::read_content(c, m.value, out.value)) return false;
    out.kind = kind == 0 ? Run::Kind::Text : Run::Kind::Field;
    return true;
  }

  template <class S>
  static void write(JsonWriter<S>& w, const Run& run) {
    w.raw('{');
    // These two literals repeat kNames; changing one without the other would write runs that
    // read() refuses.
    w.key(run.kind == Run::Kind::Text ? "text" : "field");
    w.string(run.value);
    w.raw('}');
  }

 private:
  // Matches the whole name, case included; -1 means no such kind, which callers test before using
  // the result.
  static int kind_of(std::string_view s) {
    if (s == kNames[0]) return 0;
    if (s == kNames[1]) return 1;
    return -1;
  }
};

template <>
struct qp::json::Record<qp::model::ChartPointLabel> {
  using T = qp::model::ChartPointLabel;
  static constexpr std::string_view name = "ChartPointLabel";
  // `labels` is the one required member and comes last, so the positional form must run through
  // all four elements, although the first three are defaulted.
  static constexpr auto fields = std::make_tuple(
      defaulted("index", &T::index, Write::OmitWhenAbsent),
      defaulted("text", &T::text, Write::OmitWhenAbsent),
      defaulted("runs", &T::runs, Write::OmitWhenAbsent),
      field("labels", &T::labels));
};

template <>
struct qp::json::Record<qp::model::ChartDataLabels> {
  using T = qp::model::ChartDataLabels;
  static constexpr std::string_view name = "ChartDataLabels";
  // Omitting only absent members keeps the three states of a flag apart: a `showValue` of false is
  // written as false, and an unset one leaves no key.
  static constexpr auto fields = std::make_tuple(
      defaulted("delete", &T::delete_, Write::OmitWhenAbsent),
      defaulted("showValue", &T::showValue, Write::OmitWhenAbsent),
      defaulted("showCategoryName", &T::showCategoryName, Write::OmitWhenAbsent),
      defaulted("showSeriesName", &T::showSeriesName, Write::OmitWhenAbsent),
      defaulted("showPercent", &T::showPercent, Write::OmitWhenAbsent),
      defaulted("showLegendKey", &T::showLegendKey, Write::OmitWhenAbsent),
      defaulted("showBubbleSize", &T::showBubbleSize, Write::OmitWhenAbsent),
      defaulted("separator", &T::separator, Write::OmitWhenAbsent),
      defaulted("position", &T::position, Write::OmitWhenAbsent),
      defaulted("numberFormat", &T::numberFormat, Write::OmitWhenAbsent),
      defaulted("text", &T::text, Write::OmitWhenAbsent),
      defaulted("points", &T::points, Write::OmitWhenAbsent));
};
