// The JSON forms of a paragraph's bullet settings.
//
// Bullet: internally tagged on "type" — {"type":"character","value":"•"},
// {"type":"autoNumber","scheme":"arabicPeriod","startAt":1} (then "restart":true only when
// set; a missing "restart" reads as false), {"type":"none"}; positional forms ["character","•"],
// ["autoNumber","arabicPeriod",1] or with the flag, ["none"]. Only buffered values may give
// the tag as its index (0 character, 1 autoNumber, 2 none).
//
// BulletFont, BulletColor, BulletSize: adjacently tagged on "type" and "value" —
// {"type":"followText"}, {"type":"typeface","value":"Arial"}, {"type":"color","value":{…}},
// {"type":"percent","value":0.5}, {"type":"points","value":12.0}; positional [tag, value]
// with ["followText",null]. The "type" member may also be a one-member object
// {"typeface":null}; an array needs both elements; the variant index stands for the tag only
// as the first element of an array in a buffered value.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "json/enums.h"
#include "json/record.h"
#include "model/json/color_json.h"
#include "model/text.h"

template <>
struct qp::json::Record<qp::model::Bullet::Character> {
  static constexpr std::string_view name = "variant Bullet::Character";
  static constexpr auto fields =
      std::make_tuple(field("value", &qp::model::Bullet::Character::value));
};

template <>
struct qp::json::Record<qp::model::Bullet::AutoNumber> {
  using A = qp::model::Bullet::AutoNumber;
  static constexpr std::string_view name = "variant Bullet::AutoNumber";
  static constexpr auto fields =
      std::make_tuple(field("scheme", &A::scheme), field("startAt", &A::startAt),
                      defaulted("restart", &A::restart, Write::OnlyWhenTrue));
};

// No data: other keys of an object are skipped, and ["none",x] is refused.
template <>
inline constexpr bool qp::json::is_unit_variant<qp::model::Bullet::None> = true;

template <>
struct qp::json::TaggedEnum<qp::model::Bullet> {
  static constexpr std::string_view name = "Bullet";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 3> names = {"character", "autoNumber", "none"};
  static constexpr auto value = &qp::model::Bullet::value;
  static constexpr bool variant_index = true;
};

template <>
inline constexpr bool qp::json::is_unit_variant<qp::model::BulletFont::FollowText> = true;
template <>
inline constexpr bool qp::json::is_unit_variant<qp::model::BulletColor::FollowText> = true;
template <>
inline constexpr bool qp::json::is_unit_variant<qp::model::BulletSize::FollowText> = true;

template <>
struct qp::json::JsonType<qp::model::BulletFont::Typeface>
    : NewtypeJson<&qp::model::BulletFont::Typeface::value> {};
template <>
struct qp::json::JsonType<qp::model::BulletColor::Color>
    : NewtypeJson<&qp::model::BulletColor::Color::value> {};
template <>
struct qp::json::JsonType<qp::model::BulletSize::Percent>
    : NewtypeJson<&qp::model::BulletSize::Percent::value> {};
template <>
struct qp::json::JsonType<qp::model::BulletSize::Points>
    : NewtypeJson<&qp::model::BulletSize::Points::value> {};

template <>
struct qp::json::TaggedEnum<qp::model::BulletFont> {
  static constexpr std::string_view name = "BulletFont";
  static constexpr Tagging tagging = Tagging::Adjacent;
  static constexpr AdjacentForm adjacent_form = AdjacentForm::EnumTag;
  static constexpr std::array<std::string_view, 2> names = {"followText", "typeface"};
  static constexpr auto value = &qp::model::BulletFont::value;
  static constexpr bool variant_index = true;
};
template <>
struct qp::json::TaggedEnum<qp::model::BulletColor> {
  static constexpr std::string_view name = "BulletColor";
  static constexpr Tagging tagging = Tagging::Adjacent;
  static constexpr AdjacentForm adjacent_form = AdjacentForm::EnumTag;
  static constexpr std::array<std::string_view, 2> names = {"followText", "color"};
  static constexpr auto value = &qp::model::BulletColor::value;
  static constexpr bool variant_index = true;
};
template <>
struct qp::json::TaggedEnum<qp::model::BulletSize> {
  static constexpr std::string_view name = "BulletSize";
  static constexpr Tagging tagging = Tagging::Adjacent;
  static constexpr AdjacentForm adjacent_form = AdjacentForm::EnumTag;
  static constexpr std::array<std::string_view, 3> names = {"followText", "percent", "points"};
  static constexpr auto value = &qp::model::BulletSize::value;
  static constexpr bool variant_index = true;
};
