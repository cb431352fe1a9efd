// The JSON forms of a theme part: ThemePart, Theme, ThemeColorScheme, ThemeFontScheme,
// ThemeFont and ThemeFormatScheme.
//
// ThemePart: "partPath" and "theme" (required, always written), "formatScheme" (three empty
// lists when missing; left out when all three are empty; null refused) and
// "backgroundPictures" (an array of picture fills or null entries; empty when missing, left
// out when empty; null refused). Positional: the last two may be missing.
// Theme: "name", "colorScheme", "fontScheme" (required) and "colorMap" (an ordered text map;
// empty when missing, left out when empty; null refused).
// ThemeColorScheme: the twelve scheme colours as texts, all required, carried unchanged.
// ThemeFontScheme: "majorFont", "minorFont". ThemeFont: "latin", "ea", "cs" (texts) and
// "fonts" (an ordered text map, written {} when empty), all four required.
// ThemeFormatScheme: "fills", "lines", "backgroundFills", lists whose entries are a fill (an
// outline for "lines") or null for an absent entry that keeps its place; each list empty when
// missing and left out when empty, so a present scheme object holds at least one of them.
#pragma once

#include <string_view>
#include <tuple>

#include "json/record.h"
#include "model/json/fill_json.h"
#include "model/json/outline_json.h"
#include "model/json/picture_fill_json.h"
#include "model/json/text_map_json.h"
#include "model/package.h"
#include "model/theme.h"

template <>
struct qp::json::Record<qp::model::ThemeColorScheme> {
  using C = qp::model::ThemeColorScheme;
  static constexpr std::string_view name = "ThemeColorScheme";
  static constexpr auto fields = std::make_tuple(
      field("dk1", &C::dk1), field("lt1", &C::lt1), field("dk2", &C::dk2), field("lt2", &C::lt2),
      field("accent1", &C::accent1), field("accent2", &C::accent2),
      field("accent3", &C::accent3), field("accent4", &C::accent4),
      field("accent5", &C::accent5), field("accent6", &C::accent6), field("hlink", &C::hlink),
      field("folHlink", &C::folHlink));
};

template <>
struct qp::json::Record<qp::model::ThemeFont> {
  using F = qp::model::ThemeFont;
  static constexpr std::string_view name = "ThemeFont";
  static constexpr auto fields = std::make_tuple(field("latin", &F::latin), field("ea", &F::ea),
                                                 field("cs", &F::cs), field("fonts", &F::fonts));
};

template <>
struct qp::json::Record<qp::model::ThemeFontScheme> {
  using F = qp::model::ThemeFontScheme;
  static constexpr std::string_view name = "ThemeFontScheme";
  static constexpr auto fields =
      std::make_tuple(field("majorFont", &F::majorFont), field("minorFont", &F::minorFont));
};

template <>
struct qp::json::Record<qp::model::Theme> {
  using T = qp::model::Theme;
  static constexpr std::string_view name = "Theme";
  static constexpr auto fields = std::make_tuple(
      field("name", &T::name), field("colorScheme", &T::colorScheme),
      field("fontScheme", &T::fontScheme),
      defaulted("colorMap", &T::colorMap, Write::OmitWhenEmpty));
};

template <>
struct qp::json::Record<qp::model::ThemeFormatScheme> {
  using F = qp::model::ThemeFormatScheme;
  static constexpr std::string_view name = "ThemeFormatScheme";
  static constexpr auto fields =
      std::make_tuple(defaulted("fills", &F::fills, Write::OmitWhenEmpty),
                      defaulted("lines", &F::lines, Write::OmitWhenEmpty),
                      defaulted("backgroundFills", &F::backgroundFills, Write::OmitWhenEmpty));
};

template <>
struct qp::json::Record<qp::model::ThemePart> {
  using P = qp::model::ThemePart;
  static constexpr std::string_view name = "ThemePart";
  static constexpr auto fields = std::make_tuple(
      field("partPath", &P::partPath), field("theme", &P::theme),
      // Left out when all three lists are empty (the default).
      defaulted("formatScheme", &P::formatScheme, Write::OmitWhenDefault),
      defaulted("backgroundPictures", &P::backgroundPictures, Write::OmitWhenEmpty));
};
