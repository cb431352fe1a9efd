/*
 * Builds the text of a data label and places it beside its point. Settings come from the point's
 * override or else the series, and the text from custom runs, a custom text or the settings'
 * switches, in that order. chart_draw_point_label turns a label position into coordinates and
 * hands over to chart_draw_data_label, which emits one text per line. The total for percentages is
 * passed in by the caller, and chart_label_total computes it only where a label may need it.
 */
#include "render/chart/chart_data_labels.h"

#include <cmath>

#include "render/chart/chart_axes.h"
#include "render/chart/chart_number_format.h"

namespace qp::render::chart {

namespace {

// Falls back to the general format when there is no number format or it yields no text.
std::string value_text(OptText nf, double v) {
  if (nf) {
    if (auto t = chart_format_number(*nf, v)) return std::move(*t);
  }
  return chart_format_general(v);
}

// The label's own text settings go over those of the plot; the static empty view stands in when
// the plot has none.
ChartTextStyle label_style(const ChartPlotContext& c, const ChartLabelSettings* settings) {
  static const ChartTextView kEmpty;
  const ChartTextView& base = c.text ? *c.text : kEmpty;
  const ChartTextView merged = settings ? chart_merge_text_view(settings->text, base) : base;
  return chart_text_style(&merged, 400, 10);
}

}  // namespace

// A point's settings replace the series settings as a whole; the two are not merged.
const ChartLabelSettings* chart_resolved_label_settings(const ChartPlottedSeries& s, uint64_t i) {
  const ChartPointOverride* o = chart_point_override(s, i);
  if (o && o->labels) return &*o->labels;
  if (s.view->labels) return &*s.view->labels;
  return nullptr;
}

double chart_point_total(const ChartPlotContext& c, uint64_t i) {
  double total = 0;
  for (const ChartPlottedSeries& s : c.series) {
    if (auto v = chart_point_value(s, i)) total += std::fabs(*v);
  }
  return total;
}

// Returns 0 without visiting the series when the point has neither custom text nor settings, which
// spares a pass over all series per unlabelled point.
double chart_label_total(const ChartPlotContext& c, const ChartPlottedSeries& s, uint64_t i) {
  const ChartPointOverride* o = chart_point_override(s, i);
  const bool custom = o && (o->labelRuns || o->labelText);
  if (!custom && !chart_resolved_label_settings(s, i)) return 0;
  return chart_point_total(c, i);
}

// Field names must match exactly, and an unknown one adds nothing to the label. A percentage
// reaches the number format as a fraction: 5 of 20 is passed as 0.25.
std::string chart_label_field_text(std::string_view field, const std::vector<ChartPlottedSeries>& context_series,
                                   const ChartPlottedSeries& s, uint64_t i, double v, double total, OptText nf) {
  if (field == "VALUE") return value_text(nf, v);
  if (field == "PERCENTAGE") {
    const double q = total > 0 ? v / total : 0;
    if (nf) {
      if (auto t = chart_format_number(*nf, q)) return std::move(*t);
    }
    return chart_format_percent(q);
  }
  if (field == "SERIESNAME") return s.view->name ? std::string(*s.view->name) : std::string();
  if (field == "CATEGORYNAME") return chart_category_label(context_series, i);
  return {};
}

// A point without a finite value gets no label, not even a custom one.
void chart_draw_data_label(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlottedSeries& s, uint64_t pos,
                           uint64_t i, uint8_t mode, double x, double y, double max_width, double total) {
  const std::optional<double> value = chart_point_value(s, i);
  if (!value) return;
  const double v = *value;
  const ChartPointOverride* o = chart_point_override(s, i);
  const ChartLabelSettings* settings = chart_resolved_label_settings(s, i);
  const OptText nf = settings ? settings->numberFormat : std::nullopt;

  std::string text;
  if (o && o->labelRuns) {
    for (const model::ChartLabelRun& run : *o->labelRuns) {
      if (run.kind == model::ChartLabelRun::Kind::Text) {
        text += run.value;
      } else {
        text += chart_label_field_text(run.value, c.series, s, i, v, total, nf);
      }
    }
  } else if (o && o->labelText) {
    text = std::string(*o->labelText);
  } else if (settings && (settings->showValue || settings->showCategoryName || settings->showSeriesName ||
                          settings->showPercent || settings->showBubbleSize)) {
    std::vector<std::string> parts;
    if (settings->showSeriesName && s.view->name) parts.emplace_back(*s.view->name);
    if (settings->showCategoryName) parts.push_back(chart_category_label(c.series, i));
    if (settings->showValue) parts.push_back(value_text(nf, v));
    if (settings->showPercent) parts.push_back(chart_format_percent(total > 0 ? v / total : 0));
    if (settings->showBubbleSize) {
      double b = 0;
      if (i < s.view->bubbleSizes.size() && std::isfinite(s.view->bubbleSizes[i]) && s.view->bubbleSizes[i] > 0) {
        b = s.view->bubbleSizes[i];
      }
      parts.push_back(chart_format_general(b));
    }
    // This happens when only the series name is asked for and the series has none; returning here
    // also leaves out the legend key.
    if (parts.empty()) return;
    const std::string_view sep = settings->separator ? *settings->separator : std::string_view(", ");
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k) text += sep;
      text += parts[k];
    }
  } else {
    return;
  }

  // The key is a 7 px square from x - 10 to x - 3, so it ends 3 px before the text's x.
  if (settings && settings->showLegendKey) chart_emit_rect(canvas, chart_series_color(s, i, pos), x - 10, y - 7, 7, 7);
  const ChartTextStyle style = label_style(c, settings);
  const double lh = 1.2 * style.sizePx;
  const std::vector<std::string_view> lines = chart_split_lines(text);
  const double n = static_cast<double>(lines.size());
  for (size_t j = 0; j < lines.size(); ++j) {
    // Spreads the baselines evenly around y: at size 10 the line height is 12, so two lines sit at
    // y - 6 and y + 6. Blank lines emit nothing but keep their height.
    chart_emit_text(canvas, chart_trim(lines[j]), style, mode, x, y - (n - 1) * lh / 2 + static_cast<double>(j) * lh,
                    max_width, 0);
  }
}

void chart_draw_point_label(ChartCanvas& canvas, const ChartPlotContext& c, const ChartPlottedSeries& s, uint64_t pos,
                            uint64_t i, double x, double y, double offset, double total) {
  const ChartLabelSettings* settings = chart_resolved_label_settings(s, i);
  const double fs = label_style(c, settings).sizePx;
  const OptText position = settings ? settings->position : std::nullopt;
  // The gap from the point's centre is half the offset plus 3 px, so an offset of 8 gives 7.
  const double g = offset * 0.5 + 3;
  uint8_t mode = 0;
  // The default, also for an unset or unlisted position, is right of the point and not centred.
  // The baseline lies 0.35 of the font size below y, so that the glyphs sit roughly level with the
  // point.
  double ax = x + g, ay = y + 0.35 * fs;
  if (position == "ctr") {
    mode = 1, ax = x - 24;
  } else if (position == "l") {
    // The centred box is 48 px wide, the width passed on below; with a gap of 7 it runs from x -
    // 55 to x - 7. Change the 48 and the 24 used for centring together.
    mode = 1, ax = x - g - 48;
  } else if (position == "t") {
    mode = 1, ax = x - 24, ay = y - g - 0.25 * fs;
  } else if (position == "b") {
    mode = 1, ax = x - 24, ay = y + g + 0.75 * fs;
  }
  chart_draw_data_label(canvas, c, s, pos, i, mode, ax, ay, 48, total);
}

}  // namespace qp::render::chart
