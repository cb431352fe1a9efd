// The declared JSON records of the story and shape targets: closed records (a member name they
// do not have is refused), every member required, also read as positional arrays.
#pragma once

#include <string_view>
#include <tuple>

#include "json/record.h"
#include "requests/targets.h"

template <>
struct qp::json::Record<qp::requests::StoryTarget> {
  using R = qp::requests::StoryTarget;
  static constexpr std::string_view name = "StoryTarget";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(
      field("slideId", &R::slideId), field("shapeId", &R::shapeId), field("storyId", &R::storyId));
};

template <>
struct qp::json::Record<qp::requests::ShapeTarget> {
  using R = qp::requests::ShapeTarget;
  static constexpr std::string_view name = "ShapeTarget";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("slideId", &R::slideId), field("shapeId", &R::shapeId));
};

// The slide of a notes step: {"slideId": text}, or a one-element array.
template <>
struct qp::json::Record<qp::requests::SlideTarget> {
  using R = qp::requests::SlideTarget;
  static constexpr std::string_view name = "SlideTarget";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(field("slideId", &R::slideId));
};
