// Theme types: colour scheme, font scheme, format scheme and the colour map that goes with a
// theme when it is used for one slide.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/fill.h"
#include "model/outline.h"

namespace qp::model {

// Insertion-ordered map from a colour-map name ("background1", "text1", "accent1", ...) to the
// scheme slot it stands for ("lt1", "dk1", ...).
using ColorMap = std::vector<std::pair<std::string, std::string>>;

// Twelve colours, each normally six hexadecimal digits without "#".
struct ThemeColorScheme {
  std::string dk1, lt1, dk2, lt2;
  std::string accent1, accent2, accent3, accent4, accent5, accent6;
  std::string hlink, folHlink;

  bool operator==(const ThemeColorScheme&) const = default;
};

struct ThemeFont {
  std::string latin;
  std::string ea;
  std::string cs;
  std::vector<std::pair<std::string, std::string>> fonts;  // script tag -> typeface, in order

  bool operator==(const ThemeFont&) const = default;
};

struct ThemeFontScheme {
  ThemeFont majorFont;
  ThemeFont minorFont;

  bool operator==(const ThemeFontScheme&) const = default;
};

// The style matrix. An entry without a fill/line form (a pattern fill) stays in place as absent.
struct ThemeFormatScheme {
  std::vector<std::optional<ShapeFill>> fills;
  std::vector<std::optional<ShapeOutline>> lines;
  std::vector<std::optional<ShapeFill>> backgroundFills;

  bool operator==(const ThemeFormatScheme&) const = default;
};

struct Theme {
  std::string name;
  ThemeColorScheme colorScheme;
  ThemeFontScheme fontScheme;
  ColorMap colorMap;

  bool operator==(const Theme&) const = default;
};

}  // namespace qp::model
