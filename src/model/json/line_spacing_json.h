// The JSON form of LineSpacing: internally tagged on "type", {"type":"percent","value":1.5}
// or {"type":"points","value":12.0}; also the positional ["points",12]. Buffered values may
// name the variant by its index (0 percent, 1 points).
//
// The model holds a kind and a number; the form below is the tagged choice that the JSON
// layer describes, and the model converts to and from it.
#pragma once

#include <array>
#include <string_view>
#include <tuple>
#include <variant>

#include "json/enums.h"
#include "json/record.h"
#include "model/json/form_helpers.h"
#include "model/text.h"

namespace qp::model::jsonform {

struct SpacingPercent {
  double value = 0;
};
struct SpacingPoints {
  double value = 0;
};
struct LineSpacingForm {
  std::variant<SpacingPercent, SpacingPoints> value;
};

struct LineSpacingConv {
  static LineSpacingForm to_form(const LineSpacing& s) {
    if (s.type == LineSpacing::Type::Points) return {SpacingPoints{s.value}};
    return {SpacingPercent{s.value}};
  }
  static LineSpacing from_form(LineSpacingForm&& f) {
    if (const auto* p = std::get_if<SpacingPoints>(&f.value)) {
      return LineSpacing{LineSpacing::Type::Points, p->value};
    }
    return LineSpacing{LineSpacing::Type::Percent, std::get<SpacingPercent>(f.value).value};
  }
};

}  // namespace qp::model::jsonform

template <>
struct qp::json::Record<qp::model::jsonform::SpacingPercent> {
  static constexpr std::string_view name = "variant LineSpacing::Percent";
  static constexpr auto fields =
      std::make_tuple(field("value", &qp::model::jsonform::SpacingPercent::value));
};

template <>
struct qp::json::Record<qp::model::jsonform::SpacingPoints> {
  static constexpr std::string_view name = "variant LineSpacing::Points";
  static constexpr auto fields =
      std::make_tuple(field("value", &qp::model::jsonform::SpacingPoints::value));
};

template <>
struct qp::json::TaggedEnum<qp::model::jsonform::LineSpacingForm> {
  static constexpr std::string_view name = "LineSpacing";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 2> names = {"percent", "points"};
  static constexpr auto value = &qp::model::jsonform::LineSpacingForm::value;
  static constexpr bool variant_index = true;
};

template <>
struct qp::json::JsonType<qp::model::LineSpacing>
    : JsonViaForm<qp::model::LineSpacing, qp::model::jsonform::LineSpacingForm,
                  qp::model::jsonform::LineSpacingConv> {};
