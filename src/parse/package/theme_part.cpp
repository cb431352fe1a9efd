/*
 * Builds a theme record from a theme part: colours, major and minor fonts, and the format scheme's
 * fills, lines and background fills. `theme_part_parse` reads the required part and can fail;
 * `theme_part_from_tree` does the rest and returns no errors. Missing colours and fonts are filled
 * from the default theme, while format lists are kept as found. Those lists hold one entry per
 * child element, with an empty one where a child can't be read, so positions stay true to the
 * document.
 */
#include "parse/package/theme_part.h"

#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "parse/drawing/color_parse.h"
#include "parse/drawing/fill_parse.h"
#include "parse/drawing/line_parse.h"
#include "parse/drawing/picture_fill_parse.h"
#include "style/default_theme.h"

namespace qp::parse {
namespace {

// The scheme's slots in document order, each with its member.
constexpr std::array<std::pair<std::string_view, std::string model::ThemeColorScheme::*>, 12>
    kSchemeSlots{{
        {"dk1", &model::ThemeColorScheme::dk1},
        {"lt1", &model::ThemeColorScheme::lt1},
        {"dk2", &model::ThemeColorScheme::dk2},
        {"lt2", &model::ThemeColorScheme::lt2},
        {"accent1", &model::ThemeColorScheme::accent1},
        {"accent2", &model::ThemeColorScheme::accent2},
        {"accent3", &model::ThemeColorScheme::accent3},
        {"accent4", &model::ThemeColorScheme::accent4},
        {"accent5", &model::ThemeColorScheme::accent5},
        {"accent6", &model::ThemeColorScheme::accent6},
        {"hlink", &model::ThemeColorScheme::hlink},
        {"folHlink", &model::ThemeColorScheme::folHlink},
    }};

// Steps over text nodes such as the whitespace of indented XML, which would otherwise hide the
// colour element.
const xml::XmlElement* first_child_element(const xml::XmlElement& el) {
  for (const xml::XmlNode& node : el.children) {
    if (const xml::XmlElement* child = node.element()) return child;
  }
  return nullptr;
}

// The colour a slot element gives, or none to keep the default.
std::optional<std::string> slot_color(const xml::XmlElement& slot) {
  const xml::XmlElement* color = first_child_element(slot);
  if (!color) return std::nullopt;
  const std::string_view local = color->local_name();
  if (local == "sysClr") {
    // The stored lastClr wins over a lookup by name: val="windowText" with lastClr="000000" gives
    // "000000". Only without lastClr is the system colour name looked up, and an unknown name
    // leaves the default in place.
    if (auto last = color->attribute("lastClr")) return std::string(*last);
    if (auto val = color->attribute("val")) {
      if (auto sys = theme_system_color(*val)) return std::string(*sys);
    }
    return std::nullopt;
  }
  // The value is copied as written, without checking its digits. Other colour kinds fall through
  // to none.
  if (local == "srgbClr") {
    if (auto val = color->attribute("val")) return std::string(*val);
  }
  return std::nullopt;
}

model::ThemeColorScheme parse_color_scheme(const xml::XmlElement& scheme) {
  // Starts from the full default scheme and overwrites only the slots that give a colour, so a
  // partial or missing clrScheme still yields twelve usable colours.
  model::ThemeColorScheme colors = style::theme_color_scheme_default();
  for (const auto& [name, member] : kSchemeSlots) {
    const xml::XmlElement* slot = scheme.first_child(name);
    if (!slot) continue;
    if (auto c = slot_color(*slot)) colors.*member = std::move(*c);
  }
  return colors;
}

}  // namespace

model::ThemeFont theme_parse_font(const xml::XmlNodes& children) {
  model::ThemeFont font;
  auto typeface = [&](std::string_view local) {
    const xml::XmlElement* el = xml::xml_child_by_local_name(children, local);
    return el ? std::string(el->attribute("typeface").value_or("")) : std::string();
  };
  font.latin = typeface("latin");
  font.ea = typeface("ea");
  font.cs = typeface("cs");
  // Position of each script in `fonts`, so that a theme with very many font entries stays linear.
  std::unordered_map<std::string_view, size_t> index;
  for (const xml::XmlNode& node : children) {
    const xml::XmlElement* el = node.element();
    if (!el || el->local_name() != "font") continue;
    auto script = el->attribute("script");
    auto face = el->attribute("typeface");
    // An entry needs both attributes; one without a script or a typeface is dropped.
    if (!script || !face) continue;
    // The candidate position is the current list size, which is where a new entry lands. The map's
    // keys view the attribute text in the tree and not the strings in `font.fonts`, so growth of
    // that list can't invalidate them.
    auto [it, inserted] = index.try_emplace(*script, font.fonts.size());
    if (inserted) {
      font.fonts.emplace_back(std::string(*script), std::string(*face));
    } else {
      // A repeated script keeps its first position but takes the last typeface: Jpan=A, Hang=B,
      // Jpan=C gives Jpan=C, Hang=B.
      font.fonts[it->second].second = std::string(*face);
    }
  }
  return font;
}

std::vector<std::optional<model::ShapeFill>> theme_fill_style_list(const xml::XmlElement& list) {
  std::vector<std::optional<model::ShapeFill>> fills;
  for (const xml::XmlNode& node : list.children) {
    // A child that is no readable fill must keep its place, because shape styles refer to these
    // lists by index and dropping it would shift every later fill.
    if (const xml::XmlElement* el = node.element()) fills.push_back(drawing_parse_fill(*el));
  }
  return fills;
}

model::ThemePart theme_part_from_tree(std::string_view path, const xml::XmlElement& root,
                                      std::span<const model::Relationship> relationships) {
  model::ThemePart part;
  part.partPath = std::string(path);
  model::Theme& theme = part.theme;
  theme.name = std::string(root.attribute("name").value_or("Office Theme"));

  const xml::XmlElement* elements = root.first_child("themeElements");
  // Without themeElements the theme gets default colours and fonts, and its format scheme stays
  // empty.
  if (!elements) {
    theme.colorScheme = style::theme_color_scheme_default();
    theme.fontScheme.majorFont = style::theme_font_default_major();
    theme.fontScheme.minorFont = style::theme_font_default_minor();
    return part;
  }
  theme.colorScheme = parse_color_scheme(elements->child("clrScheme"));
  const xml::XmlElement& major = elements->child("fontScheme").child("majorFont");
  const xml::XmlElement& minor = elements->child("fontScheme").child("minorFont");
  // Defaults replace only an absent font element. One that is present is taken as it is, even if
  // it names few typefaces.
  theme.fontScheme.majorFont =
      major.present() ? theme_parse_font(major.children) : style::theme_font_default_major();
  theme.fontScheme.minorFont =
      minor.present() ? theme_parse_font(minor.children) : style::theme_font_default_minor();

  const xml::XmlElement& format = elements->child("fmtScheme");
  part.formatScheme.fills = theme_fill_style_list(format.child("fillStyleLst"));
  for (const xml::XmlNode& node : format.child("lnStyleLst").children) {
    const xml::XmlElement* el = node.element();
    if (!el) continue;
    if (el->local_name() == "ln") {
      part.formatScheme.lines.emplace_back(drawing_parse_line(*el));
    } else {
      // An unexpected element holds its place with an empty entry, for the same reason as in the
      // fill lists.
      part.formatScheme.lines.emplace_back(std::nullopt);
    }
  }
  const xml::XmlElement& backgrounds = format.child("bgFillStyleLst");
  part.formatScheme.backgroundFills = theme_fill_style_list(backgrounds);
  bool any_picture = false;
  // Walks the same children as the background fills above and adds one entry for each element, so
  // index i means the same background in both lists.
  for (const xml::XmlNode& node : backgrounds.children) {
    const xml::XmlElement* el = node.element();
    if (!el) continue;
    auto picture = drawing_parse_blip_fill(*el, relationships);
    any_picture = any_picture || picture.has_value();
    part.backgroundPictures.push_back(std::move(picture));
  }
  // The picture list is either empty or as long as the fill list. With a picture only in the third
  // of three fills it is none, none, picture; with no pictures it is cleared, so readers must
  // check its size before indexing.
  if (!any_picture) part.backgroundPictures.clear();
  return part;
}

Result<model::ThemePart, PptxParseError> theme_part_parse(
    std::string_view path, const PartMap& parts, const model::RelationshipMap& relationships,
    xml::ParseBudget& budget) {
  auto root = package_parse_required_part(parts, path, budget);
  if (!root) return err(std::move(root).error());
  // The theme's own relationships go along because background pictures refer to their images
  // through them.
  return theme_part_from_tree(path, *root, package_part_relationships(relationships, path));
}

}  // namespace qp::parse
