// The JSON forms of Presentation and SlideReference.
//
// Presentation: "partPath", "widthEmu", "heightEmu" (i64), "firstSlideNum" (i32; 1 when
// missing, left out when 1), "slides" (always, [] when empty), "masterPartPaths" (always),
// "defaultTextStyle" (a list style; empty when missing, left out when empty) and
// "defaultTextParagraph" (null or missing for none, left out when absent). In the positional
// form the three defaulted members may be missing, the others must be there
// ("struct Presentation with 8 elements").
// SlideReference: "id" (u32), "relationshipId", "partPath", all required and always written;
// positional form of exactly three.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "json/record.h"
#include "model/json/text_json.h"
#include "model/presentation.h"

template <>
struct qp::json::Record<qp::model::SlideReference> {
  using S = qp::model::SlideReference;
  static constexpr std::string_view name = "SlideReference";
  static constexpr auto fields =
      std::make_tuple(field("id", &S::id), field("relationshipId", &S::relationshipId),
                      field("partPath", &S::partPath));
};

template <>
struct qp::json::Record<qp::model::Presentation> {
  using P = qp::model::Presentation;
  static int32_t first_slide_default() { return 1; }
  static constexpr std::string_view name = "Presentation";
  static constexpr auto fields = std::make_tuple(
      field("partPath", &P::partPath),
      field("widthEmu", &P::widthEmu),
      field("heightEmu", &P::heightEmu),
      defaulted("firstSlideNum", &P::firstSlideNum, Write::OmitWhenDefault, &first_slide_default),
      field("slides", &P::slides),
      field("masterPartPaths", &P::masterPartPaths),
      defaulted("defaultTextStyle", &P::defaultTextStyle, Write::OmitWhenEmpty),
      defaulted("defaultTextParagraph", &P::defaultTextParagraph, Write::OmitWhenAbsent));
};
