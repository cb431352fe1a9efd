/*
 * Flattens the parsed chart model into the views that the geometry code reads.
 * chart_geometry_input is the entry: it copies the chart-wide settings, then converts series, plot
 * groups and axes through the smaller functions. The main work is in data labels, where settings
 * from up to four levels are merged and stored as overrides per point. Strings are mostly borrowed
 * as views instead of copied, so the model and the fallback font name must outlive the result.
 */
#include "render/chart/chart_views.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace qp::render::chart {

namespace {

// Point labels considered per list, so a hostile part cannot make the override build quadratic.
constexpr size_t kMaxPointLabels = 4096;

// Keeps a missing string apart from an empty one; the view is good just as long as the model's
// string.
OptText opt_text(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// A missing line and a line marked none stay different, which readers such as the radar web rely
// on.
std::optional<ChartLineView> line_view(const std::optional<model::ChartLine>& line) {
  if (!line) return std::nullopt;
  return ChartLineView{line->widthEmu, opt_text(line->color), line->none};
}

// A point index: finite, not negative, whole and at most 2^32 - 1.
std::optional<uint64_t> valid_index(const std::optional<double>& x) {
  // These tests must come before the cast, because converting NaN or an out-of-range double to an
  // integer is undefined. 3.0 gives 3, while 3.5 and -1 are refused.
  if (!x || !std::isfinite(*x) || *x < 0 || *x != std::trunc(*x) || *x > 4294967295.0) return std::nullopt;
  return static_cast<uint64_t>(*x);
}

// A missing symbol and an unknown one both give kMarkerOther, which is distinct from an explicit
// "auto".
uint8_t marker_symbol(const std::optional<std::string>& s) {
  if (!s) return kMarkerOther;
  const std::string_view v = *s;
  if (v == "auto") return kMarkerAuto;
  if (v == "none") return kMarkerNone;
  if (v == "circle") return kMarkerCircle;
  if (v == "dash") return kMarkerDash;
  if (v == "diamond") return kMarkerDiamond;
  if (v == "dot") return kMarkerDot;
  if (v == "plus") return kMarkerPlus;
  if (v == "square") return kMarkerSquare;
  if (v == "star") return kMarkerStar;
  if (v == "triangle") return kMarkerTriangle;
  if (v == "x") return kMarkerX;
  return kMarkerOther;
}

// A present settings object, unlike the nullopt that merging returns when there are no labels.
ChartLabelSettings all_flags_off() { return ChartLabelSettings{}; }

}  // namespace

ChartTextView chart_text_view(const model::ChartTextProperties& p) {
  ChartTextView v;
  v.sizePt = p.sizePt;
  v.spacingPt = p.spacingPt;
  v.font = opt_text(p.font);
  v.color = opt_text(p.color);
  v.bold = p.bold;
  v.italic = p.italic;
  return v;
}

ChartAxisView chart_axis_geometry_view(const model::ChartAxis& a) {
  ChartAxisView v;
  v.min = a.min;
  v.max = a.max;
  v.logarithmicBase = a.logarithmicBase;
  v.majorUnit = a.majorUnit;
  v.minorUnit = a.minorUnit;
  if (a.text) v.text = chart_text_view(*a.text);
  v.majorGridlineLine = line_view(a.majorGridlineLine);
  v.minorGridlineLine = line_view(a.minorGridlineLine);
  v.line = line_view(a.line);
  v.id = opt_text(a.id);
  v.majorTickMark = opt_text(a.majorTickMark);
  v.minorTickMark = opt_text(a.minorTickMark);
  v.crossBetween = opt_text(a.crossBetween);
  v.numberFormat = opt_text(a.numberFormat);
  v.position = opt_text(a.position);
  v.title = opt_text(a.title);
  v.reversed = a.reversed;
  v.majorGridlines = a.majorGridlines;
  v.minorGridlines = a.minorGridlines;
  v.hidden = a.hidden;
  const std::string_view t = a.axisType;
  // An axis type not named here, whatever its text, is treated as a category axis.
  v.kind = t == "value"    ? ChartAxisKind::Value
           : t == "date"   ? ChartAxisKind::Date
           : t == "series" ? ChartAxisKind::Series
                           : ChartAxisKind::Category;
  return v;
}

// Levels run from most to least specific; the callers pass the series' point label, the series,
// the group's point label and the group, with null for a level that does not apply. A nullopt
// result means no labels at all, while a present result may still have its flags off.
ChartLabels chart_merge_label_settings(const model::ChartDataLabels* l1, const model::ChartDataLabels* l2,
                                       const model::ChartDataLabels* l3, const model::ChartDataLabels* l4) {
  const model::ChartDataLabels* levels[4] = {l1, l2, l3, l4};
  if (!l1 && !l2 && !l3 && !l4) return std::nullopt;
  // The most specific level that states the delete flag decides. A point with delete set to false
  // keeps its labels although its series says true, because the loop stops at the point.
  for (const model::ChartDataLabels* l : levels) {
    if (l && l->delete_) {
      if (*l->delete_) return std::nullopt;
      break;
    }
  }
  ChartLabelSettings out;
  // Text merges field by field, from least to most specific so that later writes win. A group with
  // size 10 and bold under a series with size 12 gives size 12 and bold.
  for (int i = 3; i >= 0; --i) {
    const model::ChartDataLabels* l = levels[i];
    if (!l || !l->text) continue;
    const model::ChartTextProperties& t = *l->text;
    if (t.sizePt) out.text.sizePt = t.sizePt;
    if (t.spacingPt) out.text.spacingPt = t.spacingPt;
    if (t.font) out.text.font = std::string_view(*t.font);
    if (t.color) out.text.color = std::string_view(*t.color);
    if (t.bold) out.text.bold = t.bold;
    if (t.italic) out.text.italic = t.italic;
  }
  // The first level that states the flag wins, even when it says false, and a flag stated nowhere
  // is false. The member pointer lets one lambda serve the six flags.
  auto flag = [&](std::optional<bool> model::ChartDataLabels::*member) {
    for (const model::ChartDataLabels* l : levels) {
      if (l && (l->*member)) return *(l->*member);
    }
    return false;
  };
  out.showValue = flag(&model::ChartDataLabels::showValue);
  out.showCategoryName = flag(&model::ChartDataLabels::showCategoryName);
  out.showSeriesName = flag(&model::ChartDataLabels::showSeriesName);
  out.showPercent = flag(&model::ChartDataLabels::showPercent);
  out.showLegendKey = flag(&model::ChartDataLabels::showLegendKey);
  out.showBubbleSize = flag(&model::ChartDataLabels::showBubbleSize);
  // Same precedence as the flags. An empty string counts as stated and hides the levels below it.
  auto text = [&](std::optional<std::string> model::ChartDataLabels::*member) -> OptText {
    for (const model::ChartDataLabels* l : levels) {
      if (l && (l->*member)) return std::string_view(*(l->*member));
    }
    return std::nullopt;
  };
  out.separator = text(&model::ChartDataLabels::separator);
  out.position = text(&model::ChartDataLabels::position);
  out.numberFormat = text(&model::ChartDataLabels::numberFormat);
  return out;
}

// Builds the overrides in stages: one for each usable model point, then label settings from the
// series' point labels, then those from the group's for indexes the series left alone. g is the
// group's labels, or null for a series outside a group.
ChartSeriesView chart_series_geometry_view(const model::ChartSeries& s, const model::ChartDataLabels* g) {
  ChartSeriesView v;
  const model::ChartDataLabels* sl = s.dataLabels ? &*s.dataLabels : nullptr;
  const OptText value_format = opt_text(s.valueFormat);
  v.labels = chart_merge_label_settings(nullptr, sl, nullptr, g);
  // The series' own value format is a fallback, used when no label level gave a number format.
  if (v.labels && !v.labels->numberFormat) v.labels->numberFormat = value_format;

  // Base overrides, one per point with a usable index or without any.
  std::vector<ChartPointOverride> base;
  if (s.points) {
    for (const model::ChartPoint& p : *s.points) {
      ChartPointOverride o;
      // A point with an unusable index is dropped, but one with no index at all is kept with
      // hasIndex unset.
      if (p.index) {
        auto idx = valid_index(p.index);
        if (!idx) continue;
        o.hasIndex = true;
        o.index = *idx;
      }
      o.explosion = p.explosion;
      o.color = std::string_view(p.color);
      // Points start with the series' labels; apply replaces them where a point label exists.
      o.labels = v.labels;
      base.push_back(std::move(o));
    }
  }
  // Finds the first override without an index. Overrides added later go in front of it, or at the
  // end when there is none.
  size_t insert_at = base.size();
  for (size_t i = 0; i < base.size(); ++i) {
    if (!base[i].hasIndex) {
      insert_at = i;
      break;
    }
  }

  // Group point labels by index, the first for an index winning.
  std::unordered_map<uint64_t, const model::ChartPointLabel*> group_points;
  if (g && g->points) {
    const size_t n = std::min(g->points->size(), kMaxPointLabels);
    for (size_t i = 0; i < n; ++i) {
      const model::ChartPointLabel& pl = (*g->points)[i];
      // emplace does not replace an existing entry, which is what makes the first label for an
      // index win.
      if (auto idx = valid_index(pl.index)) group_points.emplace(*idx, &pl);
    }
  }

  // Overrides by index: the first of the base list, then those added here.
  std::vector<ChartPointOverride> added;
  // Stores positions instead of pointers, because added can reallocate as it grows.
  std::unordered_map<uint64_t, std::pair<bool, size_t>> by_index;  // (in added, position)
  for (size_t i = 0; i < base.size(); ++i) {
    // When the model repeats an index, just the first override is found by apply; a later
    // duplicate keeps the series' labels.
    if (base[i].hasIndex) by_index.emplace(base[i].index, std::make_pair(false, i));
  }
  // Writes label settings to the override of an index, creating it when there is none. An existing
  // override keeps its explosion and colour and has labels, text and runs replaced.
  auto apply = [&](uint64_t index, ChartLabels labels, OptText text, const std::vector<model::ChartLabelRun>* runs) {
    // Merging returns nullopt for deleted labels; a present value is stored instead, so an
    // override written here has settings of its own.
    if (!labels) labels = all_flags_off();
    auto it = by_index.find(index);
    ChartPointOverride* o = nullptr;
    if (it != by_index.end()) {
      o = it->second.first ? &added[it->second.second] : &base[it->second.second];
    } else {
      added.emplace_back();
      // Taken after the append, since growing the vector would make an earlier pointer dangle.
      o = &added.back();
      o->hasIndex = true;
      o->index = index;
      by_index.emplace(index, std::make_pair(true, added.size() - 1));
    }
    o->labels = std::move(labels);
    o->labelText = text;
    o->labelRuns = runs;
  };

  // Indexes handled from the series, so that the group pass below does not overwrite them.
  std::unordered_set<uint64_t> seen;
  // A repeated index is applied again here, so the last series label wins, unlike the group's
  // labels, where the first does.
  if (sl && sl->points) {
    const size_t n = std::min(sl->points->size(), kMaxPointLabels);
    for (size_t i = 0; i < n; ++i) {
      const model::ChartPointLabel& pl = (*sl->points)[i];
      auto idx = valid_index(pl.index);
      if (!idx) continue;
      seen.insert(*idx);
      auto gp = group_points.find(*idx);
      const model::ChartPointLabel* gpl = gp == group_points.end() ? nullptr : gp->second;
      ChartLabels merged = chart_merge_label_settings(&pl.labels, sl, gpl ? &gpl->labels : nullptr, g);
      // Text and runs fall back to the group's point label separately, so a point may take its
      // text from the series and its runs from the group.
      OptText text = pl.text ? opt_text(pl.text) : gpl ? opt_text(gpl->text) : std::nullopt;
      const std::vector<model::ChartLabelRun>* runs =
          pl.runs ? &*pl.runs : (gpl && gpl->runs) ? &*gpl->runs : nullptr;
      apply(*idx, std::move(merged), text, runs);
    }
  }
  if (g && g->points) {
    std::unordered_set<uint64_t> handled;
    const size_t n = std::min(g->points->size(), kMaxPointLabels);
    for (size_t i = 0; i < n; ++i) {
      const model::ChartPointLabel& gpl = (*g->points)[i];
      auto idx = valid_index(gpl.index);
      // The order matters: an index is marked as handled just when it is usable and the series has
      // not dealt with it.
      if (!idx || seen.count(*idx) || !handled.insert(*idx).second) continue;
      ChartLabels merged = chart_merge_label_settings(nullptr, sl, &gpl.labels, g);
      apply(*idx, std::move(merged), opt_text(gpl.text), gpl.runs ? &*gpl.runs : nullptr);
    }
  }

  // Joins the lists around insert_at. Base overrides for 2, none and 5 with an added 7 come out as
  // 2, 7, none, 5. The positions in by_index no longer hold after this, so apply must not be
  // called again.
  v.points.reserve(base.size() + added.size());
  for (size_t i = 0; i < insert_at; ++i) v.points.push_back(std::move(base[i]));
  for (ChartPointOverride& o : added) v.points.push_back(std::move(o));
  for (size_t i = insert_at; i < base.size(); ++i) v.points.push_back(std::move(base[i]));
  // Settings merged per point have not had the value format fallback yet, so it is repeated here
  // for the whole list.
  for (ChartPointOverride& o : v.points) {
    if (o.labels && !o.labels->numberFormat) o.labels->numberFormat = value_format;
  }

  // The marker flag records that the model has a marker entry, even one whose symbol is "none".
  if (s.marker) {
    v.marker = true;
    v.markerSize = s.marker->size;
    v.markerSymbol = marker_symbol(s.marker->symbol);
  }
  v.line = line_view(s.line);
  v.categories = s.categories;
  v.values = s.values;
  if (s.xValues) v.xValues = *s.xValues;
  if (s.bubbleSizes) v.bubbleSizes = *s.bubbleSizes;
  v.name = opt_text(s.name);
  v.color = s.color;
  v.grouping = opt_text(s.grouping);
  v.smooth = s.smooth.value_or(false);
  return v;
}

ChartGeometryInput chart_geometry_input(const model::ChartSpace& space, OptText text_font) {
  ChartGeometryInput in;
  if (space.text) in.text = chart_text_view(*space.text);
  // The fallback font is used when the chart names none or gives an empty name. The view is kept,
  // so the caller's string must outlive the input.
  if (text_font && (!in.text.font || in.text.font->empty())) in.text.font = text_font;
  if (space.titleText) in.titleText = chart_text_view(*space.titleText);
  if (space.legend && space.legend->text) in.legendText = chart_text_view(*space.legend->text);
  if (space.plotLayout) {
    const model::ChartManualLayout& l = *space.plotLayout;
    in.plotLayout = std::array<double, 4>{l.x, l.y, l.w, l.h};
  }
  if (space.axes && space.axes->value) {
    in.valueMin = space.axes->value->min;
    in.valueMax = space.axes->value->max;
  }
  if (space.fill) {
    // Copies just the fields that belong to the fill's own kind; the others keep their defaults,
    // as the whole fill does when the chart has none.
    std::visit(
        [&](const auto& f) {
          using T = std::decay_t<decltype(f)>;
          if constexpr (std::is_same_v<T, model::ChartFill::Solid>) {
            in.fill.kind = ChartFillView::Kind::Solid;
            in.fill.color = f.color;
          } else if constexpr (std::is_same_v<T, model::ChartFill::Pattern>) {
            in.fill.kind = ChartFillView::Kind::Pattern;
            in.fill.foreground = opt_text(f.foreground);
            in.fill.background = opt_text(f.background);
          } else if constexpr (std::is_same_v<T, model::ChartFill::Gradient>) {
            in.fill.kind = ChartFillView::Kind::Gradient;
            in.fill.colors = f.colors;
          } else if constexpr (std::is_same_v<T, model::ChartFill::Unsupported>) {
            in.fill.kind = ChartFillView::Kind::Unsupported;
          }
        },
        space.fill->value);
  }
  // Series listed on the chart itself have no group, so no group labels take part in their merge.
  for (const model::ChartSeries& s : space.series) in.series.push_back(chart_series_geometry_view(s, nullptr));
  for (const model::ChartPlotGroup& pg : space.plotGroups) {
    ChartPlotGroupView gv;
    const model::ChartDataLabels* gl = pg.dataLabels ? &*pg.dataLabels : nullptr;
    for (const model::ChartSeries& s : pg.series) {
      ChartSeriesView sv = chart_series_geometry_view(s, gl);
      // A group that asks for labels without giving settings shows plain values. Settings on the
      // group or the series, even ones that delete the labels, turn this default off.
      if (pg.showDataLabels && !gl && !s.dataLabels) {
        ChartLabelSettings implicit;
        implicit.showValue = true;
        sv.labels = implicit;
      }
      gv.series.push_back(std::move(sv));
    }
    gv.overlap = pg.overlap;
    gv.gapWidth = pg.gapWidth;
    gv.holeSize = pg.holeSize;
    gv.firstSliceAngle = pg.firstSliceAngle;
    gv.bubbleScale = pg.bubbleScale;
    gv.axisIds = pg.axisIds;
    gv.chartType = opt_text(pg.chartType);
    gv.grouping = opt_text(pg.grouping);
    gv.scatterStyle = opt_text(pg.scatterStyle);
    gv.radarStyle = opt_text(pg.radarStyle);
    gv.sizeRepresents = opt_text(pg.sizeRepresents);
    gv.varyColors = pg.varyColors;
    gv.hiLowLines = pg.hiLowLines;
    gv.upDownBars = pg.upDownBars;
    gv.wireframe = pg.wireframe;
    gv.marker = pg.marker;
    in.groups.push_back(std::move(gv));
  }
  if (space.axisList) {
    for (const model::ChartAxis& a : *space.axisList) in.axes.push_back(chart_axis_geometry_view(a));
  }
  // Without a legend these fields keep the defaults of the input type.
  if (space.legend) {
    in.legendPosition = opt_text(space.legend->position);
    in.legendVisible = space.legend->visible;
    in.legendOverlay = space.legend->overlay;
  }
  in.chartType = space.chartType;
  in.title = opt_text(space.title);
  if (space.axes && space.axes->category) in.categoryAxisTitle = opt_text(space.axes->category->title);
  if (space.axes && space.axes->value) in.valueAxisTitle = opt_text(space.axes->value->title);
  return in;
}

}  // namespace qp::render::chart
