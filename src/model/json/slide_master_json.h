// The JSON form of SlideMaster, ten members: "partPath" (required), "name" and
// "themePartPath" (null when absent), "layoutPartPaths" (required, [] when empty; repeated
// paths kept), "background" (null when absent), "backgroundPicture" and "backgroundReference"
// (left out when absent), "shapes" (required), "textStyles" (required: "title", "body" and
// "other", each a list style) and "colorMap" (empty when missing, left out when empty; null
// fails with "expected a map").
//
// Positional form: positions 5, 6 and 9 may be missing, every other member must be there, so
// a positional master has 9 or 10 elements ("struct SlideMaster with 10 elements"). Writing
// stops at the first shape node that cannot be written.
#pragma once

#include <string_view>
#include <tuple>

#include "json/record.h"
#include "model/json/fill_json.h"
#include "model/json/picture_fill_json.h"
#include "model/json/shape_json.h"
#include "model/json/style_json.h"
#include "model/json/text_json.h"
#include "model/json/text_map_json.h"
#include "model/slide_parts.h"

template <>
struct qp::json::Record<qp::model::SlideMaster> {
  using M = qp::model::SlideMaster;
  static constexpr std::string_view name = "SlideMaster";
  static constexpr auto fields = std::make_tuple(
      field("partPath", &M::partPath),
      field("name", &M::name),
      field("themePartPath", &M::themePartPath),
      field("layoutPartPaths", &M::layoutPartPaths),
      field("background", &M::background),
      defaulted("backgroundPicture", &M::backgroundPicture, Write::OmitWhenAbsent),
      defaulted("backgroundReference", &M::backgroundReference, Write::OmitWhenAbsent),
      field("shapes", &M::shapes),
      field("textStyles", &M::textStyles),
      defaulted("colorMap", &M::colorMap, Write::OmitWhenEmpty));
};
