// The JSON forms of Slide and SlideLayout.
//
// Slide, eleven members: "partPath" (required), "name" and "layoutPartPath" (null when
// absent), "showMasterShapes" (required), "background" (null when absent),
// "backgroundPicture" and "backgroundReference" (left out when absent), "shapes" (required,
// [] when empty), "colorMapOverride" (left out when absent; {} for a present override without
// entries), "notes" (empty when missing, left out when empty), "hidden" (left out when
// absent; false is written).
// SlideLayout, ten members: "partPath", "name", "layoutType", "masterPartPath",
// "showMasterShapes", "background", "backgroundPicture", "backgroundReference", "shapes",
// "colorMapOverride", with the same rules.
//
// Positional forms: the members that are left out when absent may be missing from the end
// (slide positions 5, 6, 8, 9, 10; layout 6, 7, 9); every other member must be there, null
// for an absent optional ("struct Slide with 11 elements", "struct SlideLayout with 10
// elements"). Writing stops at the first shape node that cannot be written.
#pragma once

#include <string_view>
#include <tuple>

#include "json/record.h"
#include "model/json/fill_json.h"
#include "model/json/picture_fill_json.h"
#include "model/json/shape_json.h"
#include "model/json/style_json.h"
#include "model/json/text_map_json.h"
#include "model/slide_parts.h"

template <>
struct qp::json::Record<qp::model::Slide> {
  using S = qp::model::Slide;
  static constexpr std::string_view name = "Slide";
  static constexpr auto fields = std::make_tuple(
      field("partPath", &S::partPath),
      field("name", &S::name),
      field("layoutPartPath", &S::layoutPartPath),
      field("showMasterShapes", &S::showMasterShapes),
      field("background", &S::background),
      defaulted("backgroundPicture", &S::backgroundPicture, Write::OmitWhenAbsent),
      defaulted("backgroundReference", &S::backgroundReference, Write::OmitWhenAbsent),
      field("shapes", &S::shapes),
      defaulted("colorMapOverride", &S::colorMapOverride, Write::OmitWhenAbsent),
      defaulted("notes", &S::notes, Write::OmitWhenEmpty),
      defaulted("hidden", &S::hidden, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::SlideLayout> {
  using L = qp::model::SlideLayout;
  static constexpr std::string_view name = "SlideLayout";
  static constexpr auto fields = std::make_tuple(
      field("partPath", &L::partPath),
      field("name", &L::name),
      field("layoutType", &L::layoutType),
      field("masterPartPath", &L::masterPartPath),
      field("showMasterShapes", &L::showMasterShapes),
      field("background", &L::background),
      defaulted("backgroundPicture", &L::backgroundPicture, Write::OmitWhenAbsent),
      defaulted("backgroundReference", &L::backgroundReference, Write::OmitWhenAbsent),
      field("shapes", &L::shapes),
      defaulted("colorMapOverride", &L::colorMapOverride, Write::OmitWhenAbsent));
};
