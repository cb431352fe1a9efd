// The JSON form of TextStyleSet (a master's text styles): "title", "body" and "other", each a
// list style (an array of ParagraphProperties, one per level), all three always written and
// all three required; the positional form is exactly three arrays.
//
// A list style on its own is a std::vector<ParagraphProperties> (any number of entries; a
// value that is not an array, null included, is refused with "expected a sequence"), and an
// optional single ParagraphProperties reads null as absent.
#pragma once

#include <string_view>
#include <tuple>

#include "json/record.h"
#include "model/json/paragraph_json.h"
#include "model/text.h"

template <>
struct qp::json::Record<qp::model::TextStyleSet> {
  using S = qp::model::TextStyleSet;
  static constexpr std::string_view name = "TextStyleSet";
  static constexpr auto fields = std::make_tuple(
      field("title", &S::title), field("body", &S::body), field("other", &S::other));
};
