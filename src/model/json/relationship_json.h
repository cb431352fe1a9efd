// The JSON forms of Relationship, TargetMode and the package's relationship map.
//
// Relationship: "id", "relationshipType", "target" (texts), "targetMode" ("internal" or
// "external") and "resolvedTarget" (a text, or null when absent: always written). The first
// four are required in an object; the positional form needs all five.
// The map: an object of source part path to an array of relationships. Its keys come out in
// ascending byte order of their UTF-8 text whatever the order of the text ("slide10.xml"
// before "slide2.xml"); a path given twice keeps only its last list.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/enums.h"
#include "json/record.h"
#include "model/package.h"
#include "model/relationship.h"

template <>
struct qp::json::UnitEnum<qp::model::TargetMode> {
  static constexpr std::string_view name = "TargetMode";
  static constexpr std::array<std::string_view, 2> names = {"internal", "external"};
};

template <>
struct qp::json::Record<qp::model::Relationship> {
  using R = qp::model::Relationship;
  static constexpr std::string_view name = "Relationship";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("relationshipType", &R::relationshipType),
      field("target", &R::target), field("targetMode", &R::targetMode),
      field("resolvedTarget", &R::resolvedTarget));
};

template <>
struct qp::json::JsonType<qp::model::RelationshipMap> {
  using M = qp::model::RelationshipMap;
  using List = std::vector<qp::model::Relationship>;
  static std::string expecting() { return "a map"; }
  static bool read(JsonReader& r, M& out) {
    out.clear();
    return detail::read_map_text<M, List>(
        r, [&](std::string k, List v) { out.insert_or_assign(std::move(k), std::move(v)); });
  }
  static bool read_content(ContentReader& c, const JsonValue& v, M& out) {
    out.clear();
    return detail::read_map_content<List>(
        c, v, [&](const std::string& k, List val) { out.insert_or_assign(k, std::move(val)); });
  }
  template <class S>
  static void write(JsonWriter<S>& w, const M& v) {
    detail::write_map(w, v);
  }
};
