// Example records and enumerations declared for the tests of the record mapping. They are
// shaped like model types (required, optional and defaulted members, nested lists, tags)
// without being any of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json.h"

namespace qp::json::test {

// Two required members.
struct Stop {
  double position = 0;
  std::string color;
  bool operator==(const Stop&) const = default;
};

enum class Align : uint8_t { Left, Center, Right };
enum class Side : uint8_t { Top, Bottom };

// Every presence and write rule, with a defaulted member before a required one.
struct Part {
  std::string path;                       // required
  std::optional<std::string> theme;       // optional, written as null
  uint32_t count = 7;                     // defaulted to 7
  bool hidden = false;                    // defaulted, written only when true
  std::vector<Stop> stops;                // defaulted, left out when empty
  std::string kind;                       // required
  std::optional<double> scale;            // optional, left out when absent
  Align align = Align::Left;              // defaulted unit enumeration
  int64_t offset = 0;                     // defaulted signed integer
  bool operator==(const Part&) const = default;
};

struct Solid {
  std::string color;
  std::optional<double> alpha;
  bool operator==(const Solid&) const = default;
};

struct Gradient {
  std::vector<Stop> stops;
  double angle = 0;
  bool operator==(const Gradient&) const = default;
};

// Internally tagged, with a unit variant.
struct Fill {
  std::variant<UnitVariant, Solid, Gradient> value;
  bool operator==(const Fill&) const = default;
};

// Adjacently tagged.
struct Setting {
  std::variant<std::string, double, UnitVariant> value;
  bool operator==(const Setting&) const = default;
};

// Untagged.
struct Size {
  std::variant<double, std::string, Stop> value;
  bool operator==(const Size&) const = default;
};

// Members left out at their defaults: a stated default, value-initialised ones, a record.
struct Cell {
  uint32_t span = 1;             // defaulted to 1, left out when 1
  bool visible = true;           // defaulted to true, written only when false
  std::string label;             // defaulted to "", left out when ""
  Stop anchor;                   // defaulted record, left out when equal to Stop{}
  std::optional<double> weight;  // defaulted optional, left out when absent
  bool operator==(const Cell&) const = default;
};

// An empty type of the model's own, declared a unit variant.
struct Blank {
  bool operator==(const Blank&) const = default;
};

// A variant's data held as the single member of its own type.
struct Glyph {
  std::string value;
  bool operator==(const Glyph&) const = default;
};

// Internally tagged on "kind", with a declared unit variant.
struct Brush {
  std::variant<Blank, Solid> value;
  bool operator==(const Brush&) const = default;
};

// Adjacently tagged, the tag read like a unit enumeration.
struct Marker {
  std::variant<Blank, Glyph, double> value;
  bool operator==(const Marker&) const = default;
};

struct Pen {
  Marker marker;
  bool operator==(const Pen&) const = default;
};

// A closed record: its readers refuse member names it does not have.
struct Limits {
  std::optional<uint32_t> max_bytes;
  bool operator==(const Limits&) const = default;
};

struct Span {
  uint32_t start = 0;
  uint32_t end = 0;
  std::string label;
  bool operator==(const Span&) const = default;
};

struct Holder {
  Fill fill;
  std::optional<Setting> setting;
  std::vector<Size> sizes;
  Bytes bytes;
  bool operator==(const Holder&) const = default;
};

}  // namespace qp::json::test

namespace qp::json {

template <>
struct Record<test::Stop> {
  static constexpr std::string_view name = "GradientStop";
  static constexpr auto fields =
      std::make_tuple(field("position", &test::Stop::position), field("color", &test::Stop::color));
};

template <>
struct Record<test::Limits> {
  static constexpr std::string_view name = "Limits";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(defaulted("maxBytes", &test::Limits::max_bytes));
};

template <>
struct Record<test::Span> {
  static constexpr std::string_view name = "Span";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(field("start", &test::Span::start),
                                                 field("end", &test::Span::end),
                                                 field("label", &test::Span::label));
};

template <>
struct Record<test::Part> {
  static constexpr std::string_view name = "Part";
  static constexpr auto fields = std::make_tuple(
      field("path", &test::Part::path), field("theme", &test::Part::theme),
      defaulted("count", &test::Part::count, Write::Always, [] { return uint32_t{7}; }),
      defaulted("hidden", &test::Part::hidden, Write::OnlyWhenTrue),
      defaulted("stops", &test::Part::stops, Write::OmitWhenEmpty),
      field("kind", &test::Part::kind),
      field("scale", &test::Part::scale, Write::OmitWhenAbsent),
      defaulted("align", &test::Part::align), defaulted("offset", &test::Part::offset));
};

template <>
struct UnitEnum<test::Align> {
  static constexpr std::string_view name = "Align";
  static constexpr std::array<std::string_view, 3> names = {"left", "center", "right"};
};

template <>
struct UnitEnum<test::Side> {
  static constexpr std::string_view name = "Side";
  static constexpr std::array<std::string_view, 2> names = {"top", "bottom"};
  static constexpr bool variant_index = true;
};

template <>
struct Record<test::Solid> {
  static constexpr std::string_view name = "Solid";
  static constexpr auto fields = std::make_tuple(field("color", &test::Solid::color),
                                                 field("alpha", &test::Solid::alpha, Write::OmitWhenAbsent));
};

template <>
struct Record<test::Gradient> {
  static constexpr std::string_view name = "Gradient";
  static constexpr auto fields = std::make_tuple(field("stops", &test::Gradient::stops),
                                                 defaulted("angle", &test::Gradient::angle));
};

template <>
struct TaggedEnum<test::Fill> {
  static constexpr std::string_view name = "ShapeFill";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 3> names = {"none", "solid", "gradient"};
  static constexpr auto value = &test::Fill::value;
  static constexpr bool variant_index = true;
};

template <>
struct TaggedEnum<test::Setting> {
  static constexpr std::string_view name = "Setting";
  static constexpr Tagging tagging = Tagging::Adjacent;
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 3> names = {"text", "number", "empty"};
  static constexpr auto value = &test::Setting::value;
};

template <>
struct TaggedEnum<test::Size> {
  static constexpr std::string_view name = "Size";
  static constexpr Tagging tagging = Tagging::Untagged;
  static constexpr auto value = &test::Size::value;
};

template <>
struct Record<test::Cell> {
  static uint32_t one() { return 1; }
  static bool yes() { return true; }
  static constexpr std::string_view name = "Cell";
  static constexpr auto fields = std::make_tuple(
      defaulted("span", &test::Cell::span, Write::OmitWhenDefault, &one),
      defaulted("visible", &test::Cell::visible, Write::OnlyWhenFalse, &yes),
      defaulted("label", &test::Cell::label, Write::OmitWhenDefault),
      defaulted("anchor", &test::Cell::anchor, Write::OmitWhenDefault),
      defaulted("weight", &test::Cell::weight, Write::OmitWhenDefault));
};

template <>
inline constexpr bool is_unit_variant<test::Blank> = true;

template <>
struct JsonType<test::Glyph> : NewtypeJson<&test::Glyph::value> {};

template <>
struct TaggedEnum<test::Brush> {
  static constexpr std::string_view name = "Brush";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 2> names = {"blank", "solid"};
  static constexpr auto value = &test::Brush::value;
};

template <>
struct TaggedEnum<test::Marker> {
  static constexpr std::string_view name = "Marker";
  static constexpr Tagging tagging = Tagging::Adjacent;
  static constexpr AdjacentForm adjacent_form = AdjacentForm::EnumTag;
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 3> names = {"inherit", "glyph", "scale"};
  static constexpr auto value = &test::Marker::value;
  static constexpr bool variant_index = true;
};

template <>
struct Record<test::Pen> {
  static constexpr std::string_view name = "Pen";
  static constexpr auto fields = std::make_tuple(field("marker", &test::Pen::marker));
};

template <>
struct Record<test::Holder> {
  static constexpr std::string_view name = "Holder";
  static constexpr auto fields = std::make_tuple(
      field("fill", &test::Holder::fill), field("setting", &test::Holder::setting),
      defaulted("sizes", &test::Holder::sizes), defaulted("bytes", &test::Holder::bytes));
};

}  // namespace qp::json
