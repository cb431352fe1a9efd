// The JSON form of TextRange: "slideId", "shapeId", "storyId" (texts), "start", "end" (u32),
// in this declaration order, all required. The record is closed: a member name outside these
// five is refused ("unknown field `x`, expected one of `slideId`, `shapeId`, `storyId`,
// `start`, `end`") rather than skipped, because a range that carries a member it does not
// understand is more likely a mistyped target than an extension. Positional form: the five
// values in order.
#pragma once

#include <string_view>
#include <tuple>

#include "json/record.h"
#include "requests/text_range.h"

template <>
struct qp::json::Record<qp::requests::TextRange> {
  using R = qp::requests::TextRange;
  static constexpr std::string_view name = "TextRange";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("slideId", &R::slideId), field("shapeId", &R::shapeId),
                      field("storyId", &R::storyId), field("start", &R::start), field("end", &R::end));
};
