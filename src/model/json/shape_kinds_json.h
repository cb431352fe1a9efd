// The JSON forms of the two leaf kinds of the shape tree, Shape and Picture, and the reading
// and writing that every node kind shares.
//
// A node kind is one object: the common members (ShapeCommon) flattened into it, then the
// kind's own members. Reading takes a buffered object: the kind's own members are read first,
// in the order their keys appear (a repeated key refused, then a missing required own member
// reported), then the common members from the same entries; keys that neither claims are
// skipped. Any value other than an object fails with "struct Shape" (or the kind's name).
//
// Shape, own members in write order: "geometry" (required), "hasPresetGeometry" (true when
// missing, written only when false), "paths" (only when not empty), "style" (only when
// present), "adjustValues" (always, {} when empty), "fill" (null when none), "pictureFill"
// (only when present), "outline" (null when none), "effects" (only when present), "text" (null
// when none).
// Picture: "relationshipId", "mediaPartPath" (null when none), "crop" (required), "fillRect"
// (all zero when missing, left out when all zero), "effects"
// (the colour effects, only when not empty), "geometry" ("rect" when missing, left out when
// exactly "rect"), "adjustValues" (only when not empty), "fill", "outline" (null when none),
// "shapeEffects", "style" (only when present).
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "json/record.h"
#include "json/types.h"
#include "model/json/blip_effect_json.h"
#include "model/json/color_json.h"
#include "model/json/effects_json.h"
#include "model/json/fill_json.h"
#include "model/json/geometry_json.h"
#include "model/json/named_kind_json.h"
#include "model/json/outline_json.h"
#include "model/json/picture_fill_json.h"
#include "model/json/shape_common_json.h"
#include "model/json/style_json.h"
#include "model/json/text_body_json.h"
#include "model/shape_tree.h"

// Adjust values: an object of guide name to number. Read in any order (a repeated name keeps
// its last value; every value must be a number, "f64" otherwise); written in ascending byte
// order of the names. In stored model text a non-finite value is refused; output text writes
// null.
template <>
struct qp::json::JsonType<qp::model::AdjustValueMap> {
  using M = qp::model::AdjustValueMap;
  static std::string expecting() { return "a map"; }
  static bool read(JsonReader& r, M& out) {
    out.clear();
    return detail::read_map_text<M, double>(
        r, [&](std::string k, double v) { out.insert_or_assign(std::move(k), v); });
  }
  static bool read_content(ContentReader& c, const JsonValue& v, M& out) {
    out.clear();
    return detail::read_map_content<double>(
        c, v, [&](const std::string& k, double val) { out.insert_or_assign(k, val); });
  }
  template <class S>
  static void write(JsonWriter<S>& w, const M& v) {
    detail::write_map(w, v);
  }
};

namespace qp::model::jsonio {

// Reading and writing of a node kind K whose Record lists its own members only.
template <class K>
struct NodeKindJson {
  static std::string expecting() { return json::RecordIO<K>::expecting(); }

  static bool read_content(json::ContentReader& c, const json::JsonValue& v, K& out) {
    if (v.kind != json::JsonValue::Kind::Object) {
      return c.fail(json::invalid_type(json::describe(v), expecting()));
    }
    return json::RecordIO<K>::read_content(c, v, out) &&
           json::RecordIO<ShapeCommon>::read_content(c, v, out.common);
  }
  static bool read(json::JsonReader& r, K& out) {
    json::JsonValue v;
    if (!r.read_value(v)) return false;
    json::ContentReader c;
    if (read_content(c, v, out)) return true;
    r.fail_data(c.take_error());
    r.fix_position();
    return false;
  }

  // The common members then the own members, into an object the caller has opened.
  template <class S>
  static void write_members(json::JsonWriter<S>& w, const K& v, bool& first) {
    json::RecordIO<ShapeCommon>::write_members(w, v.common, first);
    json::RecordIO<K>::write_members(w, v, first);
  }
  template <class S>
  static void write(json::JsonWriter<S>& w, const K& v) {
    w.raw('{');
    bool first = true;
    write_members(w, v, first);
    w.raw('}');
  }
};

}  // namespace qp::model::jsonio

template <>
struct qp::json::Record<qp::model::Shape> {
  using S = qp::model::Shape;
  static bool true_default() { return true; }
  static constexpr std::string_view name = "Shape";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(
      field("geometry", &S::geometry),
      defaulted("hasPresetGeometry", &S::hasPresetGeometry, Write::OnlyWhenFalse, &true_default),
      defaulted("paths", &S::paths, Write::OmitWhenEmpty),
      defaulted("style", &S::style, Write::OmitWhenAbsent),
      defaulted("adjustValues", &S::adjustValues),
      field("fill", &S::fill),
      defaulted("pictureFill", &S::pictureFill, Write::OmitWhenAbsent),
      field("outline", &S::outline),
      defaulted("effects", &S::effects, Write::OmitWhenAbsent),
      field("text", &S::text));
};

template <>
struct qp::json::JsonType<qp::model::Shape> : qp::model::jsonio::NodeKindJson<qp::model::Shape> {};

template <>
struct qp::json::Record<qp::model::Picture> {
  using P = qp::model::Picture;
  static qp::model::ShapeGeometry rect() { return qp::model::ShapeGeometry::from_text("rect"); }
  static constexpr std::string_view name = "Picture";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(
      field("relationshipId", &P::relationshipId),
      field("mediaPartPath", &P::mediaPartPath),
      field("crop", &P::crop),
      defaulted("fillRect", &P::fillRect, Write::OmitWhenDefault),
      defaulted("effects", &P::effects, Write::OmitWhenEmpty),
      defaulted("geometry", &P::geometry, Write::OmitWhenDefault, &rect),
      defaulted("adjustValues", &P::adjustValues, Write::OmitWhenEmpty),
      field("fill", &P::fill),
      field("outline", &P::outline),
      defaulted("shapeEffects", &P::shapeEffects, Write::OmitWhenAbsent),
      defaulted("style", &P::style, Write::OmitWhenAbsent));
};

template <>
struct qp::json::JsonType<qp::model::Picture>
    : qp::model::jsonio::NodeKindJson<qp::model::Picture> {};
