/*
 * Builds, places and draws the legend. Layout collects the entries, wraps each label to the width
 * left beside its colour key, and packs the results into centred rows for top and bottom positions
 * or into one column for the others. It then reports the room to take from the plot as L, R or Lh.
 * Drawing happens later, from the stored lines and sizes alone, so both phases must use the same
 * spacing factors of the legend size.
 */
#include "render/chart/chart_legend.h"

#include <algorithm>
#include <cmath>

#include "base/utf.h"
#include "render/chart/chart_axes.h"

namespace qp::render::chart {

namespace {

// The distance from the left edge of a key square to its text, in legend sizes: one unit in the
// last place above 0.85.
constexpr double k085 = 0.8500000000000001;
constexpr size_t kMaxCategoryEntries = 8;

// Advance widths of printable ASCII (U+0020 .. U+007E) in thousandths of an em.
constexpr uint16_t kAsciiAdvance[95] = {
    226, 326, 401, 498, 507, 715, 682, 220, 303, 303, 498, 498, 250, 306, 252, 386,  // space .. /
    507, 507, 507, 507, 507, 507, 507, 507, 507, 507, 268, 268, 498, 498, 498, 463,  // 0 .. ?
    894, 578, 544, 533, 615, 488, 459, 631, 623, 252, 319, 520, 420, 855, 646, 662,  // @ .. O
    517, 673, 543, 459, 487, 642, 567, 890, 519, 487, 468, 307, 386, 307, 498, 498,  // P .. _
    291, 479, 525, 423, 525, 498, 305, 471, 525, 230, 239, 455, 230, 799, 525, 527,  // ` .. o
    525, 525, 349, 391, 335, 525, 452, 715, 433, 453, 395, 314, 460, 314, 498};      // p .. ~

bool is_wide(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

double wrap_width(ChartSceneSink& sink, std::string_view text, const ChartTextStyle& style) {
  return chart_label_width(sink, text, style);
}

// A legend line's width: measured, else the table estimate plus `extra`.
double legend_line_width(ChartSceneSink& sink, std::string_view line, const ChartTextStyle& style, double extra) {
  std::optional<double> w = chart_measure_label(sink, line, style);
  if (w && std::isfinite(*w) && *w >= 0) return *w;
  return chart_estimate_legend_width(line, style) + extra;
}

// An entry's wrapped lines, colour and width (its widest line, plus the key's room); unmeasured
// lines are estimated, plus `extra`.
ChartLegendItem legend_item(const ChartLegendEntry& e, const ChartTextStyle& style, ChartSceneSink& sink,
                            double max_width, double extra) {
  ChartLegendItem item;
  item.lines = chart_wrap_label(e.label, style, sink, max_width);
  double tw = 0;
  for (const std::string& l : item.lines) tw = std::max(tw, legend_line_width(sink, l, style, extra));
  // The key's room is part of the width, which is why callers wrap at their limit less 0.85 *
  // size: an item whose lines fit then fits as a whole.
  item.width = tw + k085 * style.sizePx;
  item.color = e.color;
  return item;
}

bool is_sector_type(std::string_view t) { return t == "pie" || t == "doughnut" || t == "ofPie"; }

std::string_view group_type(const ChartGeometryInput& in, const ChartPlotGroupView& g) {
  return g.chartType ? *g.chartType : in.chartType;
}

}  // namespace

// Adds a share of the font size per character: the table value but at least 0.5 for printable
// ASCII, 1 for wide characters and 0.5 for the rest. "Wi" at size 10 gives (0.890 + 0.5) * 10 =
// 13.9, plus one letter spacing, which counts only between characters.
double chart_estimate_legend_width(std::string_view text, const ChartTextStyle& style) {
  double sum = 0;
  double chars = 0;
  for (size_t i = 0; i < text.size();) {
    const uint32_t c = utf8_next_lossy(text, i);
    double f = 0.5;
    if (c >= 0x20 && c <= 0x7E) {
      f = std::max(kAsciiAdvance[c - 0x20] / 1000.0, 0.5);
    } else if (is_wide(c)) {
      f = 1.0;
    }
    sum += f;
    chars += 1;
  }
  return std::max(0.0, sum * style.sizePx + std::max(chars - 1, 0.0) * style.letterSpacingPx);
}

// Lists either every series or the categories of the first one. The budget is taken by value, so
// building entries leaves the caller's budget unchanged.
std::vector<ChartLegendEntry> chart_legend_entries(const ChartGeometryInput& in, ChartBudget budget) {
  std::vector<const ChartSeriesView*> series;
  if (!in.groups.empty()) {
    for (const ChartPlotGroupView& g : in.groups) {
      for (const ChartSeriesView& s : g.series) series.push_back(&s);
    }
  } else {
    for (const ChartSeriesView& s : in.series) series.push_back(&s);
  }
  bool per_category = is_sector_type(in.chartType);
  for (const ChartPlotGroupView& g : in.groups) {
    if (g.chartType && is_sector_type(*g.chartType)) per_category = true;
  }
  // When the chart has one series in total and a column or bar group varies its colours, the
  // points differ in colour, so the legend names categories here too.
  if (!per_category && series.size() == 1) {
    for (const ChartPlotGroupView& g : in.groups) {
      const std::string_view t = group_type(in, g);
      if (g.varyColors && (t == "column" || t == "bar")) per_category = true;
    }
  }
  std::vector<ChartLegendEntry> out;
  if (!per_category) {
    for (size_t i = 0; i < series.size(); ++i) {
      const ChartSeriesView& s = *series[i];
      ChartLegendEntry e;
      // Numbering runs across groups, so the chart's third series is "Series 3" even if it opens a
      // second group. The palette index wraps after eight: i = 8 takes entry 0.
      e.label = s.name ? std::string(*s.name) : "Series " + std::to_string(i + 1);
      e.color = s.color.empty() ? std::string(kChartDefaultPalette[i & 7]) : chart_color_text(s.color);
      out.push_back(std::move(e));
    }
    return out;
  }
  if (series.empty()) return out;
  std::vector<ChartPlottedSeries> plotted = chart_budget_series(std::span<const ChartSeriesView>(series[0], 1), budget);
  if (plotted.empty()) return out;
  const ChartPlottedSeries& ps = plotted[0];
  const uint64_t n = chart_series_length(*ps.view);
  for (uint64_t k = 0; k < std::min<uint64_t>(n, kMaxCategoryEntries); ++k) {
    ChartLegendEntry e;
    e.label = k < ps.view->categories.size() ? ps.view->categories[k] : std::to_string(k + 1);
    e.color = chart_series_color(ps, k, k);
    out.push_back(std::move(e));
  }
  return out;
}

// Takes the longest prefix that fits, moves the cut back to white space if the prefix has some,
// and repeats on the remainder. It steps by whole characters, so a cut never falls inside a valid
// UTF-8 sequence.
std::vector<std::string> chart_wrap_label(std::string_view label, const ChartTextStyle& style, ChartSceneSink& sink,
                                          double max_width) {
  std::string_view rest = chart_cut_label(label);
  std::vector<std::string> lines;
  while (!rest.empty() && wrap_width(sink, rest, style) > max_width) {
    // Byte ends of each character of the rest.
    std::vector<size_t> ends;
    for (size_t i = 0; i < rest.size();) {
      utf8_next_lossy(rest, i);
      ends.push_back(i);
    }
    // One character is taken even if it is wider than max_width, so each pass consumes something
    // and the loop ends.
    size_t fit = 1;
    for (size_t k = 2; k <= ends.size(); ++k) {
      if (wrap_width(sink, rest.substr(0, ends[k - 1]), style) > max_width) break;
      fit = k;
    }
    size_t cut = ends[fit - 1];
    // Searches backwards and cuts behind the white space, which stays on the finished line. If
    // "Net sales t" is what fits of "Net sales total", the line is "Net sales " and "total"
    // remains. Without white space the cut stays after the last fitting character.
    for (size_t k = fit; k-- > 0;) {
      const size_t begin = k == 0 ? 0 : ends[k - 1];
      size_t i = begin;
      if (chart_is_white_space(utf8_next_lossy(rest, i))) {
        cut = ends[k];
        break;
      }
    }
    lines.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
  }
  lines.emplace_back(rest);
  return lines;
}

ChartLegend chart_legend_layout(const ChartGeometryInput& input, const ChartLegendInputs& in, const ChartTextStyle& style,
                                ChartSceneSink& sink) {
  ChartLegend lg;
  if (!input.legendVisible) return lg;
  lg.visible = true;
  lg.position = input.legendPosition ? std::string(*input.legendPosition) : "right";
  lg.takesRoom = !input.legendOverlay;
  const double s = style.sizePx;
  lg.size = s;
  const double M = in.plotTakesAxes ? 24 + in.A + in.top + in.bottom : 33.5;
  lg.horizontal = lg.position == "top" || lg.position == "bottom";
  const std::vector<ChartLegendEntry> entries = chart_legend_entries(input);

  if (lg.horizontal) {
    const double V = std::max(in.W - 19, 0.0);
    lg.availableWidth = V;
    if (!(V <= k085 * s)) {
      std::vector<ChartLegendRow> rows;
      for (const ChartLegendEntry& e : entries) {
        if (sink.error) break;
        ChartLegendItem item = legend_item(e, style, sink, V - k085 * s, 13);
        item.height = ((static_cast<double>(item.lines.size()) - 1) * 1.22 + 1.4) * s;
        // The gap counts towards the fit. With V = 200 and s = 10, items of 120 and 80 need 120 +
        // 6.5 + 80 = 206.5, so the second opens a new row.
        if (rows.empty() || (!rows.back().items.empty() && rows.back().width + 0.65 * s + item.width > V)) {
          rows.emplace_back();
        }
        ChartLegendRow& row = rows.back();
        if (!row.items.empty()) row.width += 0.65 * s;
        row.width += item.width;
        row.height = std::max(row.height, item.height);
        row.items.push_back(std::move(item));
      }
      // A legend that takes room leaves M and a gap of 12 for the plot and its axes, while an
      // overlay leaves only a margin of 9.5. The first row over this limit ends the list, even if
      // a later one is lower.
      const double limit = std::max(in.H - in.band - (lg.takesRoom ? 12 + M : 9.5), 0.0);
      double sum = 0;
      for (ChartLegendRow& row : rows) {
        if (sum + row.height > limit) break;
        sum += row.height;
        lg.rows.push_back(std::move(row));
      }
      lg.height = sum;
    }
    lg.x = in.X + 9.5;
    lg.width = V;
    lg.y = lg.position == "top" ? in.Y + in.band : in.Y + in.H - 9.5 - lg.height;
    lg.Lh = lg.takesRoom ? lg.height : 0;
    return lg;
  }

  const double t = in.hasTitle ? in.Y + in.band : in.Y;
  const double list_top = lg.position == "topRight" ? t + 13 : t;
  // The column gets a third of the frame but at least 1.85 * s, so the text keeps a width of s
  // beside the key. W = 45 with s = 10 gives 18.5 instead of 15.
  const double C = in.W / 3 < s + k085 * s ? s + k085 * s : in.W / 3;
  std::vector<ChartLegendItem> items;
  for (const ChartLegendEntry& e : entries) {
    if (sink.error) break;
    ChartLegendItem item = legend_item(e, style, sink, C - k085 * s, 0);
    item.height = std::max(static_cast<double>(item.lines.size()) - 1, 0.0) * 1.22 * s + 1.53 * s;
    items.push_back(std::move(item));
  }
  // Stacked areas and columns list their series top-down in stacking order.
  size_t position = 0;
  for (const ChartPlotGroupView& g : input.groups) {
    const std::string_view type = group_type(input, g);
    const bool stacked = g.grouping && (*g.grouping == "stacked" || *g.grouping == "percentStacked");
    // Entries follow the series order over all groups, so groups of 3 and 2 series own [0, 3) and
    // [3, 5). The clamping keeps the range valid when there are fewer items than series. Reversing
    // comes before the height cut, which then drops entries from the reversed end.
    const size_t begin = std::min(position, items.size());
    const size_t end = std::min(position + g.series.size(), items.size());
    if ((type == "area" || type == "column") && stacked) std::reverse(items.begin() + begin, items.begin() + end);
    position += g.series.size();
  }
  const double limit = std::max(in.Y + in.H - list_top, 0.0);
  double sum = 0, widest = 0;
  for (ChartLegendItem& item : items) {
    if (sum + item.height > limit) break;
    sum += item.height;
    widest = std::max(widest, item.width);
    lg.items.push_back(std::move(item));
  }
  lg.width = std::min(widest, C);
  lg.height = sum;
  lg.x = lg.position == "left" ? in.X + 13 : in.X + in.W - 13 - lg.width;
  lg.y = lg.position == "topRight" ? t + 13 : std::max((t + in.Y + in.H) / 2 - sum / 2, t);
  // If no item fits, L and R stay 0 and the plot keeps the full width. Every vertical position
  // other than "left" takes its room at the right.
  if (lg.takesRoom && !lg.items.empty()) {
    (lg.position == "left" ? lg.L : lg.R) = s + 13 + lg.width;
  }
  return lg;
}

void chart_draw_legend(ChartCanvas& canvas, const ChartLegend& lg, const ChartTextStyle& style) {
  if (!lg.visible || !(lg.width > 0)) return;
  const double s = lg.size;
  const double key = 0.53 * s;
  if (lg.horizontal) {
    double row_top = lg.y;
    for (const ChartLegendRow& row : lg.rows) {
      double x = lg.x + std::max((lg.availableWidth - row.width) / 2, 0.0);
      const double centre = row_top + row.height / 2;
      for (const ChartLegendItem& item : row.items) {
        if (key > 0) chart_emit_rect(canvas, item.color, x, centre - 0.265 * s, key, key);
        const double n = static_cast<double>(item.lines.size());
        for (size_t j = 0; j < item.lines.size(); ++j) {
          // Centres the lines around the row's middle: two lines at s = 10 are placed at centre -
          // 3.7 and centre + 8.5.
          chart_emit_text(canvas, item.lines[j], style, 0, x + k085 * s,
                          centre - (n - 1) * 1.22 * s / 2 + 0.24 * s + static_cast<double>(j) * 1.22 * s,
                          std::max(item.width - k085 * s + 13, 1.0), 0);
        }
        // Must equal the gap counted by the layout, or rows would run past the width they were
        // fitted to.
        x += item.width + 0.65 * s;
      }
      row_top += row.height;
    }
    return;
  }
  double y0 = lg.y;
  for (const ChartLegendItem& item : lg.items) {
    chart_emit_rect(canvas, item.color, lg.x, y0 + 0.5 * s, key, key);
    for (size_t j = 0; j < item.lines.size(); ++j) {
      // Here the key stays beside the first line instead of the middle of the text: its centre
      // lies (0.5 + 0.265) * s = 0.765 * s below the item's top, and further lines continue
      // downwards.
      chart_emit_text(canvas, item.lines[j], style, 0, lg.x + k085 * s,
                      y0 + 0.765 * s + (1.22 * static_cast<double>(j) + 0.24) * s,
                      std::max(lg.width - k085 * s + 13, 1.0), 0);
    }
    y0 += item.height;
  }
}

}  // namespace qp::render::chart
