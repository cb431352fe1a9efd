// The JSON form of BlipEffect, one colour effect of a picture.
//
// Internally tagged on "type": "biLevel" (threshold), "grayscale" (nothing), "alpha" (amount),
// "luminance" (brightness, contrast), "duotone" (shadow, highlight), "colorChange" (from, to,
// useAlpha). The numbers are required 64-bit floats; the colours are optional, absent when
// missing or null, and always written (null when absent); "useAlpha" is true when missing and
// written only when false. Positional form [tag, members…]: every member present (null for an
// absent colour) except "useAlpha". Buffered values may give the tag as its index 0..5; a
// stored text only as a name.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "json/compiled.h"
#include "json/enums.h"
#include "json/record.h"
#include "model/effects.h"
#include "model/json/color_json.h"

template <>
struct qp::json::Record<qp::model::BlipEffect::BiLevel> {
  using E = qp::model::BlipEffect::BiLevel;
  static constexpr std::string_view name = "variant BlipEffect::BiLevel";
  static constexpr auto fields = std::make_tuple(field("threshold", &E::threshold));
};

// No data: other keys of an object are skipped, and ["grayscale",x] is refused.
template <>
inline constexpr bool qp::json::is_unit_variant<qp::model::BlipEffect::Grayscale> = true;

template <>
struct qp::json::Record<qp::model::BlipEffect::Alpha> {
  using E = qp::model::BlipEffect::Alpha;
  static constexpr std::string_view name = "variant BlipEffect::Alpha";
  static constexpr auto fields = std::make_tuple(field("amount", &E::amount));
};

template <>
struct qp::json::Record<qp::model::BlipEffect::Luminance> {
  using E = qp::model::BlipEffect::Luminance;
  static constexpr std::string_view name = "variant BlipEffect::Luminance";
  static constexpr auto fields =
      std::make_tuple(field("brightness", &E::brightness), field("contrast", &E::contrast));
};

template <>
struct qp::json::Record<qp::model::BlipEffect::Duotone> {
  using E = qp::model::BlipEffect::Duotone;
  static constexpr std::string_view name = "variant BlipEffect::Duotone";
  static constexpr auto fields =
      std::make_tuple(field("shadow", &E::shadow), field("highlight", &E::highlight));
};

template <>
struct qp::json::Record<qp::model::BlipEffect::ColorChange> {
  using E = qp::model::BlipEffect::ColorChange;
  static bool use_alpha_default() { return true; }
  static constexpr std::string_view name = "variant BlipEffect::ColorChange";
  static constexpr auto fields = std::make_tuple(
      field("from", &E::from), field("to", &E::to),
      defaulted("useAlpha", &E::useAlpha, Write::OnlyWhenFalse, &use_alpha_default));
};

template <>
struct qp::json::TaggedEnum<qp::model::BlipEffect> {
  static constexpr std::string_view name = "BlipEffect";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 6> names = {
      "biLevel", "grayscale", "alpha", "luminance", "duotone", "colorChange"};
  static constexpr auto value = &qp::model::BlipEffect::value;
  static constexpr bool variant_index = true;
};

// Compiled once, in blip_effect_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::BlipEffect>
    : qp::json::CompiledJson<qp::model::BlipEffect> {};
extern template struct qp::json::CompiledJson<qp::model::BlipEffect>;
