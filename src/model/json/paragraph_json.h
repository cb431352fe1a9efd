// The JSON forms of ParagraphProperties and TextParagraph.
//
// ParagraphProperties: sixteen members; "level" is the only one required in an object.
// "alignment", "marginLeft", "indent", "bullet" and "defaultRun" are always written (null when
// absent) and hold their place in the positional form; the other optional members are left
// out when absent and may be missing there, so only a full 16-element array reads (the last
// member is one of the held places). An empty tab-stop list is written "[]" and stays apart
// from an absent one.
//
// TextParagraph: "properties", "runs" (required, both) and "endProperties" (null when absent);
// all three always written and all three needed in the positional form.
#pragma once

#include <string_view>
#include <tuple>

#include "json/compiled.h"
#include "json/record.h"
#include "model/json/bullet_json.h"
#include "model/json/line_spacing_json.h"
#include "model/json/run_json.h"
#include "model/text.h"

template <>
struct qp::json::Record<qp::model::ParagraphProperties> {
  using P = qp::model::ParagraphProperties;
  static constexpr std::string_view name = "ParagraphProperties";
  static constexpr auto fields = std::make_tuple(
      field("alignment", &P::alignment),
      field("level", &P::level),
      field("marginLeft", &P::marginLeft),
      defaulted("marginRight", &P::marginRight, Write::OmitWhenAbsent),
      field("indent", &P::indent),
      field("bullet", &P::bullet),
      defaulted("lineSpacing", &P::lineSpacing, Write::OmitWhenAbsent),
      defaulted("spaceBefore", &P::spaceBefore, Write::OmitWhenAbsent),
      defaulted("spaceAfter", &P::spaceAfter, Write::OmitWhenAbsent),
      defaulted("bulletFont", &P::bulletFont, Write::OmitWhenAbsent),
      defaulted("bulletColor", &P::bulletColor, Write::OmitWhenAbsent),
      defaulted("bulletSize", &P::bulletSize, Write::OmitWhenAbsent),
      defaulted("defaultTabSize", &P::defaultTabSize, Write::OmitWhenAbsent),
      defaulted("tabStops", &P::tabStops, Write::OmitWhenAbsent),
      defaulted("rtl", &P::rtl, Write::OmitWhenAbsent),
      field("defaultRun", &P::defaultRun));
};

// Compiled once, in paragraph_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::ParagraphProperties>
    : qp::json::CompiledJson<qp::model::ParagraphProperties> {};
extern template struct qp::json::CompiledJson<qp::model::ParagraphProperties>;

template <>
struct qp::json::Record<qp::model::TextParagraph> {
  using T = qp::model::TextParagraph;
  static constexpr std::string_view name = "TextParagraph";
  static constexpr auto fields =
      std::make_tuple(field("properties", &T::properties), field("runs", &T::runs),
                      field("endProperties", &T::endProperties));
};

// Compiled once, in paragraph_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::TextParagraph>
    : qp::json::CompiledJson<qp::model::TextParagraph> {};
extern template struct qp::json::CompiledJson<qp::model::TextParagraph>;
