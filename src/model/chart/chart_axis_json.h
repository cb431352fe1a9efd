// JSON form of axes, the primary-axis pair and lines, declared once.
#pragma once

#include <tuple>

#include "model/chart/chart_axis.h"
#include "model/chart/chart_labels_json.h"
#include "json/record.h"

// Maps the chart's axis types to JSON: each Record specialisation pairs a key with a pointer to
// the member it stands for, and the record mapping works from that table when it reads or writes
// the type. The tables nest, since the axes pair holds axes and an axis holds line settings, so a
// change to the line table shows in each of those places. Table order is also the positional
// order, so a member inserted in the middle shifts the ones after it.
template <>
struct qp::json::Record<qp::model::ChartLine> {
  using T = qp::model::ChartLine;
  static constexpr std::string_view name = "ChartLine";
  // Only `none` is a plain entry, so a positional line may stop after its first element, leaving
  // colour and width absent.
  static constexpr auto fields = std::make_tuple(
      field("none", &T::none),
      defaulted("color", &T::color, Write::OmitWhenAbsent),
      defaulted("widthEmu", &T::widthEmu, Write::OmitWhenAbsent));
};

// At least the first 20 members (through `hidden`) in the positional form.
template <>
struct qp::json::Record<qp::model::ChartAxis> {
  using T = qp::model::ChartAxis;
  static constexpr std::string_view name = "ChartAxis";
  // The six defaulted entries close the list, which is what lets a positional axis stop early. A
  // new member belongs after them and should be defaulted too, or shorter positional text stops
  // reading.
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id, Write::OmitWhenAbsent),
      field("title", &T::title, Write::OmitWhenAbsent),
      field("min", &T::min, Write::OmitWhenAbsent),
      field("max", &T::max, Write::OmitWhenAbsent),
      field("labels", &T::labels, Write::OmitWhenAbsent),
      field("axisType", &T::axisType),
      field("position", &T::position, Write::OmitWhenAbsent),
      field("crossAxisId", &T::crossAxisId, Write::OmitWhenAbsent),
      field("crosses", &T::crosses, Write::OmitWhenAbsent),
      field("crossesAt", &T::crossesAt, Write::OmitWhenAbsent),
      field("crossBetween", &T::crossBetween, Write::OmitWhenAbsent),
      field("majorUnit", &T::majorUnit, Write::OmitWhenAbsent),
      field("minorUnit", &T::minorUnit, Write::OmitWhenAbsent),
      field("logarithmicBase", &T::logarithmicBase, Write::OmitWhenAbsent),
      field("reversed", &T::reversed),
      field("numberFormat", &T::numberFormat, Write::OmitWhenAbsent),
      field("majorTickMark", &T::majorTickMark, Write::OmitWhenAbsent),
      field("minorTickMark", &T::minorTickMark, Write::OmitWhenAbsent),
      field("tickLabelPosition", &T::tickLabelPosition, Write::OmitWhenAbsent),
      field("hidden", &T::hidden),
      defaulted("majorGridlines", &T::majorGridlines),
      defaulted("minorGridlines", &T::minorGridlines),
      defaulted("majorGridlineLine", &T::majorGridlineLine, Write::OmitWhenAbsent),
      defaulted("minorGridlineLine", &T::minorGridlineLine, Write::OmitWhenAbsent),
      defaulted("text", &T::text, Write::OmitWhenAbsent),
      defaulted("line", &T::line, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::ChartAxes> {
  using T = qp::model::ChartAxes;
  static constexpr std::string_view name = "ChartAxes";
  // Neither axis is defaulted, unlike the tail of ChartAxis; an absent one is left out of the
  // written object.
  static constexpr auto fields = std::make_tuple(
      field("category", &T::category, Write::OmitWhenAbsent),
      field("value", &T::value, Write::OmitWhenAbsent));
};
