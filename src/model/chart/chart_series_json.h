// JSON form of series, points, markers and number lists, declared once. Number lists write
// NaN and infinities as null and read null back as NaN, so a missing point survives storage.
#pragma once

#include <cmath>
#include <tuple>

#include "model/chart/chart_axis_json.h"
#include "model/chart/chart_labels_json.h"
#include "model/chart/chart_series.h"
#include "json/record.h"

// Gives chart series their JSON form. Number lists have hand-written code because a gap is NaN in
// memory but null in JSON; it reads from text or from an already buffered value, and both paths
// must accept the same input. Points, markers and series are plain field tables, and the series
// table reaches the number list code through its values, xValues and bubbleSizes members.
template <>
struct qp::json::JsonType<qp::model::ChartNumbers> {
  using List = qp::model::ChartNumbers;
  static std::string expecting() { return "a sequence"; }

  // Replaces whatever the list held. For example [1,null,3] gives three elements with NaN in the
  // middle, so positions still line up with the categories.
  static bool read(JsonReader& r, List& out) {
    out.clear();
    return detail::read_container(r, '[', "a sequence", [&] {
      bool first = true, has = false;
      for (;;) {
        if (!r.has_next_element(first, has)) return false;
        if (!has) return true;
        // No JSON number starts with n, so one character is enough to tell null from a number.
        // Anything other than the full word fails the read.
        if (r.peek_ws() == 'n') {
          r.eat();
          if (!r.parse_ident("ull")) return false;
          out.push_back(NAN);
          continue;
        }
        // The slot is added first and filled in place, so a failed read leaves a partial list
        // behind; callers must check the result.
        if (!JsonType<double>::read(r, out.emplace_back())) return false;
      }
    });
  }

  // Same mapping as read, for a value buffered earlier; a non-array is refused before the list is
  // touched.
  static bool read_content(ContentReader& c, const JsonValue& v, List& out) {
    if (v.kind != JsonValue::Kind::Array) return c.fail(invalid_type(describe(v), "a sequence"));
    out.clear();
    out.reserve(v.items.size());
    for (const JsonValue& item : v.items) {
      if (item.is_null()) {
        out.push_back(NAN);
      } else if (!JsonType<double>::read_content(c, item, out.emplace_back())) {
        return false;
      }
    }
    return true;
  }

  template <class S>
  static void write(JsonWriter<S>& w, const List& list) {
    w.raw('[');
    // Stops early once the writer has failed. An infinity is written as null too, so it comes back
    // as NaN.
    for (size_t k = 0; k < list.size() && w.ok(); ++k) {
      if (k) w.raw(',');
      w.optional_f64(list[k]);
    }
    w.raw(']');
  }
};

template <>
struct qp::json::Record<qp::model::ChartPoint> {
  using T = qp::model::ChartPoint;
  static constexpr std::string_view name = "ChartPoint";
  static constexpr auto fields = std::make_tuple(
      field("index", &T::index, Write::OmitWhenAbsent),
      field("explosion", &T::explosion, Write::OmitWhenAbsent),
      field("color", &T::color));
};

template <>
struct qp::json::Record<qp::model::ChartMarker> {
  using T = qp::model::ChartMarker;
  static constexpr std::string_view name = "ChartMarker";
  // A positional marker has two or three elements, since only the trailing color may be left out.
  static constexpr auto fields = std::make_tuple(
      field("symbol", &T::symbol, Write::OmitWhenAbsent),
      field("size", &T::size, Write::OmitWhenAbsent),
      defaulted("color", &T::color, Write::OmitWhenAbsent));
};

// `valueFormat` is defaulted but followed by members that are not, so a positional series has
// 14 to 18 elements.
template <>
struct qp::json::Record<qp::model::ChartSeries> {
  using T = qp::model::ChartSeries;
  static constexpr std::string_view name = "ChartSeries";
  static constexpr auto fields = std::make_tuple(
      field("name", &T::name, Write::OmitWhenAbsent),
      field("categories", &T::categories),
      field("values", &T::values),
      field("color", &T::color),
      field("index", &T::index, Write::OmitWhenAbsent),
      field("order", &T::order, Write::OmitWhenAbsent),
      field("categoryFormula", &T::categoryFormula, Write::OmitWhenAbsent),
      field("valueFormula", &T::valueFormula, Write::OmitWhenAbsent),
      defaulted("valueFormat", &T::valueFormat, Write::OmitWhenAbsent),
      field("axisIds", &T::axisIds, Write::OmitWhenAbsent),
      field("points", &T::points, Write::OmitWhenAbsent),
      field("grouping", &T::grouping, Write::OmitWhenAbsent),
      field("marker", &T::marker, Write::OmitWhenAbsent),
      field("smooth", &T::smooth, Write::OmitWhenAbsent),
      defaulted("xValues", &T::xValues, Write::OmitWhenAbsent),
      defaulted("bubbleSizes", &T::bubbleSizes, Write::OmitWhenAbsent),
      defaulted("dataLabels", &T::dataLabels, Write::OmitWhenAbsent),
      defaulted("line", &T::line, Write::OmitWhenAbsent));
};
