// The unit enumerations of text: the capitals of a run and the overflow modes of a body.
// Written as their names; read from a name or from a one-member object {"name":null}, and in
// buffered values also from the variant index.
#pragma once

#include <array>
#include <string_view>

#include "json/enums.h"
#include "model/text.h"

template <>
struct qp::json::UnitEnum<qp::model::TextCaps> {
  static constexpr std::string_view name = "TextCaps";
  static constexpr std::array<std::string_view, 3> names = {"none", "small", "all"};
  static constexpr bool variant_index = true;
};

template <>
struct qp::json::UnitEnum<qp::model::TextOverflow> {
  static constexpr std::string_view name = "TextOverflow";
  static constexpr std::array<std::string_view, 3> names = {"overflow", "clip", "ellipsis"};
  static constexpr bool variant_index = true;
};
