#include "svg/cascade.h"

#include <algorithm>

#include "svg/values.h"

namespace qp::svg {
namespace {

std::optional<BlendMode> blend_value(std::string_view v) {
  static constexpr std::pair<const char*, BlendMode> kModes[] = {
      {"normal", BlendMode::Normal},         {"multiply", BlendMode::Multiply},
      {"screen", BlendMode::Screen},         {"overlay", BlendMode::Overlay},
      {"darken", BlendMode::Darken},         {"lighten", BlendMode::Lighten},
      {"color-dodge", BlendMode::ColorDodge}, {"color-burn", BlendMode::ColorBurn},
      {"hard-light", BlendMode::HardLight},  {"soft-light", BlendMode::SoftLight},
      {"difference", BlendMode::Difference}, {"exclusion", BlendMode::Exclusion},
      {"hue", BlendMode::Hue},               {"saturation", BlendMode::Saturation},
      {"color", BlendMode::Color},           {"luminosity", BlendMode::Luminosity}};
  for (auto& [n, m] : kModes) {
    if (v == n) return m;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> svg_opacity_value(std::string_view v) {
  auto len = read_length_text(v);
  if (!len) return std::nullopt;
  double x = len->number;
  if (len->unit == LengthUnit::Percent) x /= 100;
  else if (len->unit != LengthUnit::None) return std::nullopt;
  return std::clamp(x, 0.0, 1.0);
}

std::optional<std::string_view> svg_attribute(const xml::XmlNsDocument& doc, uint32_t node, std::string_view local) {
  for (const auto& a : doc.attrs(node)) {
    if (!a.has_ns && a.local == local) return std::string_view(a.value);
  }
  return std::nullopt;
}

SvgCascade::SvgCascade(const xml::XmlNsDocument& doc, const SvgBuildOptions& options) : doc_(doc), options_(options) {
  auto sheet = svg_parse_style_sheets(doc);
  if (std::holds_alternative<SvgStyleSheet>(sheet)) sheet_ = std::move(std::get<SvgStyleSheet>(sheet));
}

double SvgCascade::to_user(const SvgLength& len, double font_size, double percent_base) const {
  switch (len.unit) {
    case LengthUnit::None:
    case LengthUnit::Px: return len.number;
    case LengthUnit::Em: return len.number * font_size;
    case LengthUnit::Ex: return len.number * font_size / 2;
    case LengthUnit::In: return len.number * options_.dpi;
    case LengthUnit::Cm: return len.number * options_.dpi / 2.54;
    case LengthUnit::Mm: return len.number * options_.dpi / 25.4;
    case LengthUnit::Pt: return len.number * options_.dpi / 72;
    case LengthUnit::Pc: return len.number * options_.dpi / 6;
    case LengthUnit::Percent: return len.number / 100 * percent_base;
  }
  return 0;
}


// The declarations of an element in ascending priority.
std::vector<SvgDeclared> SvgCascade::declarations(uint32_t node) const {
  std::vector<SvgDeclared> out;
  for (const auto& a : doc_.attrs(node)) {
    if (!a.has_ns && a.local != "style" && a.local != "class" && a.local != "id") out.push_back({a.local, a.value});
  }
  struct Match {
    uint32_t specificity;
    uint32_t order;
    uint32_t rule;
  };
  std::vector<Match> matches;
  if (!sheet_.selectors.empty()) {
    std::string_view local = doc_.nodes[node].local;
    std::optional<std::string_view> id = attr(node, "id");
    std::string_view classes = attr(node, "class").value_or("");
    auto has_class = [&](std::string_view c) {
      size_t i = 0;
      while (i < classes.size()) {
        while (i < classes.size() && svg_is_space(classes[i])) ++i;
        size_t s = i;
        while (i < classes.size() && !svg_is_space(classes[i])) ++i;
        if (classes.substr(s, i - s) == c) return true;
      }
      return false;
    };
    for (uint32_t i = 0; i < sheet_.selectors.size(); ++i) {
      const SvgSelector& sel = sheet_.selectors[i];
      if (sel.element_name && *sel.element_name != local) continue;
      bool ok = true;
      for (const auto& c : sel.classes) ok = ok && has_class(c);
      for (const auto& d : sel.ids) ok = ok && id && *id == d;
      if (!ok) continue;
      uint32_t weight = static_cast<uint32_t>(sel.ids.size() * 10000 + sel.classes.size() * 100 +
                                            (sel.element_name ? 1 : 0));
      matches.push_back({weight, i, sel.rule});
    }
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
      return a.specificity != b.specificity ? a.specificity < b.specificity : a.order < b.order;
    });
  }
  std::vector<SvgDeclared> important;
  for (const Match& m : matches) {
    CssDeclarationReader reader(sheet_.rules[m.rule].declarations);
    while (auto d = reader.next()) (d->important ? important : out).push_back({d->name, d->value});
  }
  std::vector<SvgDeclared> style_important;
  if (auto style = attr(node, "style")) {
    CssDeclarationReader reader(*style);
    while (auto d = reader.next()) (d->important ? style_important : out).push_back({d->name, d->value});
  }
  out.insert(out.end(), important.begin(), important.end());
  out.insert(out.end(), style_important.begin(), style_important.end());
  return out;
}

SvgStyle SvgCascade::compute(uint32_t node, const SvgStyle& parent) const {
  SvgStyle st = parent;
  // Properties that are not inherited start at their initial values.
  st.opacity = 1;
  st.display = true;
  st.overflow_visible = false;
  st.clip_path.reset();
  st.has_mask = st.has_filter = st.isolate = false;
  st.blend = BlendMode::Normal;
  st.transform = SvgMatrix{};
  std::vector<SvgDeclared> decls = declarations(node);
  // font-size first: em lengths of the other properties depend on it.
  auto last_valid = [&](std::string_view name, auto&& apply) {
    for (size_t i = decls.size(); i-- > 0;) {
      if (decls[i].name != name) continue;
      if (decls[i].value == "inherit") {
        apply(std::string_view{}, true);
        return;
      }
      if (apply(decls[i].value, false)) return;
    }
  };
  last_valid("font-size", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    auto len = read_length_text(v);
    if (!len) return false;
    st.font_size = to_user(*len, parent.font_size, parent.font_size);
    return true;
  });
  last_valid("color", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    auto c = read_color(v);
    if (c) st.color = *c;
    return c.has_value();
  });
  for (std::string_view name : {"fill", "stroke"}) {
    SvgPaintValue& target = name == "fill" ? st.fill : st.stroke;
    last_valid(name, [&](std::string_view v, bool inherit) {
      if (inherit) return true;
      auto p = read_paint(v);
      if (!p || p->kind == SvgPaintValue::Kind::ContextFill || p->kind == SvgPaintValue::Kind::ContextStroke) {
        return false;
      }
      target = *p;
      if (target.kind == SvgPaintValue::Kind::CurrentColor) {
        target.kind = SvgPaintValue::Kind::Color;
        target.color = st.color;
      }
      return true;
    });
  }
  auto opacity_prop = [&](std::string_view name, double& target, double initial) {
    bool found = false;
    last_valid(name, [&](std::string_view v, bool inherit) {
      found = true;
      if (inherit) return true;
      auto o = svg_opacity_value(v);
      if (o) target = *o;
      else found = false;
      return o.has_value();
    });
    (void)initial;
  };
  opacity_prop("fill-opacity", st.fill_opacity, 1);
  opacity_prop("stroke-opacity", st.stroke_opacity, 1);
  opacity_prop("opacity", st.opacity, 1);
  auto rule_prop = [&](std::string_view name, FillRule& target) {
    last_valid(name, [&](std::string_view v, bool inherit) {
      if (inherit) return true;
      if (v == "nonzero") target = FillRule::NonZero;
      else if (v == "evenodd") target = FillRule::EvenOdd;
      else return false;
      return true;
    });
  };
  rule_prop("fill-rule", st.fill_rule);
  rule_prop("clip-rule", st.clip_rule);
  last_valid("stroke-width", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    auto len = read_length_text(v);
    if (!len || len->number < 0) return false;
    st.stroke_width = *len;
    return true;
  });
  last_valid("stroke-linecap", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    if (v == "butt") st.cap = LineCap::Butt;
    else if (v == "round") st.cap = LineCap::Round;
    else if (v == "square") st.cap = LineCap::Square;
    else return false;
    return true;
  });
  last_valid("stroke-linejoin", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    if (v == "miter" || v == "arcs") st.join = LineJoin::Miter;
    else if (v == "miter-clip") st.join = LineJoin::MiterClip;
    else if (v == "round") st.join = LineJoin::Round;
    else if (v == "bevel") st.join = LineJoin::Bevel;
    else return false;
    return true;
  });
  last_valid("stroke-miterlimit", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    auto n = read_number(v);
    if (!n || *n < 1) return false;
    st.miter = *n;
    return true;
  });
  last_valid("stroke-dasharray", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    if (v == "none") {
      st.dash.clear();
      return true;
    }
    std::vector<SvgLength> list;
    size_t pos = 0;
    while (pos < v.size()) {
      auto len = read_length_at(v, pos);
      if (!len) return false;
      list.push_back(*len);
      skip_comma_space(v, pos);
    }
    st.dash = std::move(list);
    return true;
  });
  last_valid("stroke-dashoffset", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    auto len = read_length_text(v);
    if (len) st.dash_offset = *len;
    return len.has_value();
  });
  last_valid("shape-rendering", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    if (v == "optimizeSpeed") st.rendering = ShapeRendering::OptimizeSpeed;
    else if (v == "crispEdges") st.rendering = ShapeRendering::CrispEdges;
    else if (v == "geometricPrecision") st.rendering = ShapeRendering::GeometricPrecision;
    else if (v == "auto") st.rendering = options_.shape_rendering;
    else return false;
    return true;
  });
  last_valid("visibility", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    if (v == "visible") st.visible = true;
    else if (v == "hidden" || v == "collapse") st.visible = false;
    else return false;
    return true;
  });
  last_valid("paint-order", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    auto order = read_paint_order(v);
    if (!order) return false;
    // The stroke is painted first when it comes before the fill.
    st.stroke_first = std::find(order->begin(), order->end(), 1) < std::find(order->begin(), order->end(), 0);
    return true;
  });
  last_valid("display", [&](std::string_view v, bool inherit) {
    if (inherit) {
      st.display = parent.display;
      return true;
    }
    st.display = v != "none";
    return true;
  });
  last_valid("overflow", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    if (v == "visible" || v == "auto") st.overflow_visible = true;
    else if (v == "hidden" || v == "scroll") st.overflow_visible = false;
    else return false;
    return true;
  });
  last_valid("clip-path", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    if (v == "none") return true;
    auto id = read_functional_reference(v);
    if (id) st.clip_path = *id;
    return id.has_value();
  });
  last_valid("mask", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    if (v == "none") return true;
    st.has_mask = read_functional_reference(v).has_value();
    return st.has_mask;
  });
  last_valid("filter", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    if (v == "none") return true;
    st.has_filter = read_functional_reference(v).has_value();
    return st.has_filter;
  });
  last_valid("isolation", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    if (v == "isolate") st.isolate = true;
    else if (v != "auto") return false;
    return true;
  });
  last_valid("mix-blend-mode", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    auto m = blend_value(v);
    if (m) st.blend = *m;
    return m.has_value();
  });
  last_valid("transform", [&](std::string_view v, bool inherit) {
    if (inherit) return true;
    auto m = read_transform(v);
    if (m) st.transform = *m;
    return m.has_value();
  });
  return st;
}


}  // namespace qp::svg
