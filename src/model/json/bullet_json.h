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
// {"typeface":null}.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "json/enums.h"
#include "json/record.h"
#include "model/json/color_json.h"
#include "model/json/follow_text_choice.h"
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

// No members: other keys of an object are skipped, and ["none",x] is refused.
template <>
struct qp::json::Record<qp::model::Bullet::None> {
  static constexpr std::string_view name = "variant Bullet::None";
  static constexpr auto fields = std::make_tuple();
};

template <>
struct qp::json::TaggedEnum<qp::model::Bullet> {
  static constexpr std::string_view name = "Bullet";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 3> names = {"character", "autoNumber", "none"};
  static constexpr auto value = &qp::model::Bullet::value;
  static constexpr bool variant_index = true;
};

namespace qp::model::jsonform {

// The tags of the three appearance choices, as read from a "type" member.
enum class BulletFontTag : uint8_t { FollowText, Typeface };
enum class BulletColorTag : uint8_t { FollowText, Color };
enum class BulletSizeTag : uint8_t { FollowText, Percent, Points };

struct BulletFontChoice {
  static constexpr std::string_view name = "BulletFont";
  static constexpr std::array<std::string_view, 2> names = {"followText", "typeface"};
  using Tag = BulletFontTag;
};
struct BulletColorChoice {
  static constexpr std::string_view name = "BulletColor";
  static constexpr std::array<std::string_view, 2> names = {"followText", "color"};
  using Tag = BulletColorTag;
};
struct BulletSizeChoice {
  static constexpr std::string_view name = "BulletSize";
  static constexpr std::array<std::string_view, 3> names = {"followText", "percent", "points"};
  using Tag = BulletSizeTag;
};

}  // namespace qp::model::jsonform

template <>
struct qp::json::UnitEnum<qp::model::jsonform::BulletFontTag> {
  static constexpr std::string_view name = qp::model::jsonform::BulletFontChoice::name;
  static constexpr auto names = qp::model::jsonform::BulletFontChoice::names;
};
template <>
struct qp::json::UnitEnum<qp::model::jsonform::BulletColorTag> {
  static constexpr std::string_view name = qp::model::jsonform::BulletColorChoice::name;
  static constexpr auto names = qp::model::jsonform::BulletColorChoice::names;
};
template <>
struct qp::json::UnitEnum<qp::model::jsonform::BulletSizeTag> {
  static constexpr std::string_view name = qp::model::jsonform::BulletSizeChoice::name;
  static constexpr auto names = qp::model::jsonform::BulletSizeChoice::names;
};

template <>
struct qp::json::JsonType<qp::model::BulletFont>
    : FollowTextChoiceIO<qp::model::BulletFont, qp::model::jsonform::BulletFontChoice> {};
template <>
struct qp::json::JsonType<qp::model::BulletColor>
    : FollowTextChoiceIO<qp::model::BulletColor, qp::model::jsonform::BulletColorChoice> {};
template <>
struct qp::json::JsonType<qp::model::BulletSize>
    : FollowTextChoiceIO<qp::model::BulletSize, qp::model::jsonform::BulletSizeChoice> {};
