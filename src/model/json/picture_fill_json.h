// The JSON forms of PictureCrop, PictureTile and PictureFill.
//
// PictureCrop: "left", "top", "right", "bottom", signed 32-bit, all required and always
// written; positional form of exactly four.
// PictureTile: "scaleX", "scaleY", both required; positional form of exactly two.
// PictureFill: "relationshipId", "mediaPartPath" (texts, null or missing for none), "crop",
// "fillRect" (rectangles, all zero when missing; null refused), "tile" (null or missing for
// none). Every member may be missing, also from the end of the positional form. Written in
// that order, each left out when absent or all zero: a picture fill with nothing set is {}.
// The model holds the relationship id as a text that is empty when there is none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record.h"
#include "model/json/form_helpers.h"
#include "model/picture_fill.h"

namespace qp::model::jsonform {

struct PictureFillForm {
  std::optional<std::string> relationshipId;
  std::optional<std::string> mediaPartPath;
  PictureCrop crop;
  PictureCrop fillRect;
  std::optional<PictureTile> tile;
};

struct PictureFillConv {
  static PictureFillForm to_form(const PictureFill& p) {
    PictureFillForm f;
    if (!p.relationshipId.empty()) f.relationshipId = p.relationshipId;
    f.mediaPartPath = p.mediaPartPath;
    f.crop = p.crop;
    f.fillRect = p.fillRect;
    f.tile = p.tile;
    return f;
  }
  static PictureFill from_form(PictureFillForm&& f) {
    PictureFill p;
    if (f.relationshipId) p.relationshipId = std::move(*f.relationshipId);
    p.mediaPartPath = std::move(f.mediaPartPath);
    p.crop = f.crop;
    p.fillRect = f.fillRect;
    p.tile = f.tile;
    return p;
  }
};

}  // namespace qp::model::jsonform

template <>
struct qp::json::Record<qp::model::PictureCrop> {
  using C = qp::model::PictureCrop;
  static constexpr std::string_view name = "PictureCrop";
  static constexpr auto fields = std::make_tuple(field("left", &C::left), field("top", &C::top),
                                                 field("right", &C::right),
                                                 field("bottom", &C::bottom));
};

template <>
struct qp::json::Record<qp::model::PictureTile> {
  using T = qp::model::PictureTile;
  static constexpr std::string_view name = "PictureTile";
  static constexpr auto fields =
      std::make_tuple(field("scaleX", &T::scaleX), field("scaleY", &T::scaleY));
};

template <>
struct qp::json::Record<qp::model::jsonform::PictureFillForm> {
  using P = qp::model::jsonform::PictureFillForm;
  static constexpr std::string_view name = "PictureFill";
  static constexpr auto fields = std::make_tuple(
      defaulted("relationshipId", &P::relationshipId, Write::OmitWhenAbsent),
      defaulted("mediaPartPath", &P::mediaPartPath, Write::OmitWhenAbsent),
      defaulted("crop", &P::crop, Write::OmitWhenDefault),
      defaulted("fillRect", &P::fillRect, Write::OmitWhenDefault),
      defaulted("tile", &P::tile, Write::OmitWhenAbsent));
};

template <>
struct qp::json::JsonType<qp::model::PictureFill>
    : JsonViaForm<qp::model::PictureFill, qp::model::jsonform::PictureFillForm,
                  qp::model::jsonform::PictureFillConv> {};
