/*
 * Reads paragraph properties and list styles into records that hold what the element states. The
 * paragraph reader takes attributes first, then hands the child elements to small helpers for
 * bullets, spacing and tab stops. The list-style reader runs that same reader once for each level
 * element and files the result by level. Values that cannot be used are dropped or replaced by a
 * default, so nothing here reports an error.
 */
#include "parse/text/paragraph_properties_parse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/number_readers.h"
#include "parse/attr_readers.h"
#include "parse/drawing/color_parse.h"
#include "parse/text/run_properties_parse.h"

namespace qp::parse {

namespace {

// Precedence is fixed by the order of these lookups, not by document order: buNone, then buChar,
// then buAutoNum. An explicit None differs from no value, which means the element says nothing
// about bullets.
std::optional<model::Bullet> parse_bullet(const xml::XmlElement& e) {
  if (e.first_child("buNone")) return model::Bullet{model::Bullet::None{}};
  if (const xml::XmlElement* ch = e.first_child("buChar")) {
    // A character bullet without its character is no bullet; auto-numbering is not consulted.
    auto c = ch->attribute("char");
    if (!c) return std::nullopt;
    return model::Bullet{model::Bullet::Character{std::string(*c)}};
  }
  if (const xml::XmlElement* num = e.first_child("buAutoNum")) {
    model::Bullet::AutoNumber a;
    auto type = num->attribute("type");
    a.scheme = type ? std::string(*type) : std::string("arabicPeriod");
    auto start = num->attribute("startAt");
    // Records that startAt was written, even when its number cannot be read: startAt="x" gives
    // restart true with a start of 1.
    a.restart = start.has_value();
    a.startAt = 1;
    if (start) {
      if (auto v = parse_u32(*start)) a.startAt = *v;
    }
    return model::Bullet{std::move(a)};
  }
  return std::nullopt;
}

// Following the text wins over a named font; a buFont without a typeface counts as not stated.
std::optional<model::BulletFont> parse_bullet_font(const xml::XmlElement& e) {
  if (e.first_child("buFontTx")) return model::BulletFont{model::BulletFont::FollowText{}};
  if (const xml::XmlElement* font = e.first_child("buFont")) {
    if (auto face = font->attribute("typeface"))
      return model::BulletFont{model::BulletFont::Typeface{std::string(*face)}};
  }
  return std::nullopt;
}

std::optional<model::BulletColor> parse_bullet_color(const xml::XmlElement& e) {
  if (e.first_child("buClrTx")) return model::BulletColor{model::BulletColor::FollowText{}};
  if (const xml::XmlElement* clr = e.first_child("buClr")) {
    if (auto c = drawing_first_color(clr->children))
      return model::BulletColor{model::BulletColor::Color{std::move(*c)}};
  }
  return std::nullopt;
}

std::optional<model::BulletSize> parse_bullet_size(const xml::XmlElement& e) {
  if (e.first_child("buSzTx")) return model::BulletSize{model::BulletSize::FollowText{}};
  if (const xml::XmlElement* pct = e.first_child("buSzPct")) {
    // An unusable percentage ends the search: buSzPts is not consulted.
    auto val = pct->attribute("val");
    if (!val) return std::nullopt;
    auto v = parse_f64(*val);
    if (!v) return std::nullopt;
    // The value is in thousandths of a percent, so 45000 becomes 0.45 and the accepted range runs
    // from 25 % to 400 %. The finite check is needed because NaN would pass both comparisons.
    double f = *v / 100000.0;
    if (!std::isfinite(f) || f < 0.25 || f > 4.0) return std::nullopt;
    return model::BulletSize{model::BulletSize::Percent{f}};
  }
  if (const xml::XmlElement* pts = e.first_child("buSzPts")) {
    auto v = xml_attr_emu(*pts, "val");
    // Hundredths of a point: 1200 becomes 12.0, and the limits are 1 and 4000 points.
    if (v && *v >= 100 && *v <= 400000) return model::BulletSize{model::BulletSize::Points{*v / 100.0}};
  }
  return std::nullopt;
}

std::optional<model::LineSpacing> spacing_child(const xml::XmlElement& e, std::string_view name) {
  const xml::XmlElement* s = e.first_child(name);
  if (!s) return std::nullopt;
  return drawing_parse_spacing(s->children);
}

// The middle of "lvl{n}pPr" as a level number 1..9; none for anything else.
std::optional<size_t> list_level_index(std::string_view local) {
  constexpr std::string_view head = "lvl";
  constexpr std::string_view tail = "pPr";
  // Leaves at least one character for the number and keeps the size subtractions below from
  // wrapping; "lvlpPr" is refused here.
  if (local.size() <= head.size() + tail.size()) return std::nullopt;
  if (local.substr(0, head.size()) != head) return std::nullopt;
  if (local.substr(local.size() - tail.size()) != tail) return std::nullopt;
  std::string_view middle = local.substr(head.size(), local.size() - head.size() - tail.size());
  const std::optional<uint64_t> level = parse_u64(middle);
  if (!level) return std::nullopt;
  const uint64_t n = *level;
  if (n < 1 || n > kListStyleLevels) return std::nullopt;
  // The result is a zero-based index: lvl1pPr gives 0 and lvl9pPr gives 8. The range check above
  // has already ruled out 0, which would wrap.
  return static_cast<size_t>(n - 1);
}

}  // namespace

std::optional<model::LineSpacing> drawing_parse_spacing(const xml::XmlNodes& children) {
  if (const xml::XmlElement* pct = xml::xml_child_by_local_name(children, "spcPct")) {
    auto val = pct->attribute("val");
    if (!val) return std::nullopt;
    std::optional<double> fraction;
    // Two notations are accepted: "90%" is divided by 100 and "90000" by 100000, and both give
    // 0.9.
    if (!val->empty() && val->back() == '%') {
      if (auto v = parse_f64(val->substr(0, val->size() - 1))) fraction = *v / 100.0;
    } else if (auto v = parse_f64(*val)) {
      fraction = *v / 100000.0;
    }
    if (!fraction || !std::isfinite(*fraction) || *fraction < 0.0 || *fraction > 132.0)
      return std::nullopt;
    return model::LineSpacing{model::LineSpacing::Type::Percent, *fraction};
  }
  if (const xml::XmlElement* pts = xml::xml_child_by_local_name(children, "spcPts")) {
    auto v = xml_attr_emu(*pts, "val");
    if (v && *v >= 0 && *v <= 158400)
      return model::LineSpacing{model::LineSpacing::Type::Points, *v / 100.0};
  }
  return std::nullopt;
}

std::vector<int64_t> drawing_collect_tab_stops(const xml::XmlNodes& children) {
  std::vector<int64_t> stops;
  for (const xml::XmlNode& node : children) {
    const xml::XmlElement* tab = node.element();
    if (!tab || tab->local_name() != "tab") continue;
    auto algn = tab->attribute("algn");
    // A tab without algn counts as left-aligned.
    if (algn && *algn != "l") continue;
    auto pos = xml_attr_emu(*tab, "pos");
    if (!pos || *pos < 0) continue;
    stops.push_back(*pos);
  }
  // Sorting comes first because unique removes only neighbouring duplicates, and the cut comes
  // last so that duplicates use up none of the kept places. Positions 900, 400, 900 become 400,
  // 900.
  std::sort(stops.begin(), stops.end());
  stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
  if (stops.size() > kMaxTabStops) stops.resize(kMaxTabStops);
  return stops;
}

model::ParagraphProperties drawing_parse_paragraph_properties(const xml::XmlElement& e) {
  model::ParagraphProperties pp;

  // Every paragraph has its properties read: its attributes are found in one pass, and the
  // children searched only when it has any (most paragraphs have none).
  static constexpr std::array<std::string_view, 7> kNames = {"algn", "lvl", "marL", "marR", "indent", "defTabSz", "rtl"};
  // The results are bound by position, so this list and kNames must keep the same order and
  // length.
  const auto [algn, lvl, mar_l, mar_r, indent, def_tab, rtl] = attributes_named(e, kNames);
  if (algn) pp.alignment = std::string(*algn);
  // An unreadable level becomes 0; a readable one is stored as written, without a cap at
  // kListStyleLevels.
  if (lvl) pp.level = parse_u32(*lvl).value_or(0);
  pp.marginLeft = emu_of(mar_l);
  pp.marginRight = emu_of(mar_r);
  pp.indent = emu_of(indent);
  if (auto tab = emu_of(def_tab); tab && *tab > 0) pp.defaultTabSize = *tab;
  // Three outcomes: true, false, or left unset for any other spelling, so that an unknown value
  // does not pass for an explicit false.
  if (rtl) {
    if (*rtl == "true" || *rtl == "1") pp.rtl = true;
    else if (*rtl == "false" || *rtl == "0") pp.rtl = false;
  }
  // Everything below reads child elements only; a property read from an attribute has to be
  // handled above this return.
  if (e.children.empty()) return pp;
  pp.bullet = parse_bullet(e);
  pp.lineSpacing = spacing_child(e, "lnSpc");
  pp.spaceBefore = spacing_child(e, "spcBef");
  pp.spaceAfter = spacing_child(e, "spcAft");
  pp.bulletFont = parse_bullet_font(e);
  pp.bulletColor = parse_bullet_color(e);
  pp.bulletSize = parse_bullet_size(e);
  if (const xml::XmlElement* tabs = e.first_child("tabLst")) pp.tabStops = drawing_collect_tab_stops(tabs->children);
  if (const xml::XmlElement* def = e.first_child("defRPr")) pp.defaultRun = drawing_parse_run_properties(def);
  return pp;
}

std::vector<model::ParagraphProperties> drawing_parse_list_style(const xml::XmlElement& element) {
  if (element.children.empty()) return {};
  // All nine records exist from the start, so levels the element does not mention stay at their
  // defaults and the index still matches the level.
  std::vector<model::ParagraphProperties> levels(kListStyleLevels);
  bool taken = false;
  for (const xml::XmlNode& node : element.children) {
    const xml::XmlElement* child = node.element();
    if (!child) continue;
    auto index = list_level_index(child->local_name());
    if (!index) continue;
    // A repeated level replaces the earlier record completely; the two are not merged.
    levels[*index] = drawing_parse_paragraph_properties(*child);
    taken = true;
  }
  // Children that name no level, such as defPPr alone, give the empty list, whereas a level
  // element without any content still yields nine records.
  if (!taken) return {};
  return levels;
}

}  // namespace qp::parse
