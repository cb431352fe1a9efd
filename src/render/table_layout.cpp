/*
 * Lays out a table and appends it to the scene as one nested primitive. Column edges are fixed
 * first, because cell text is measured against them; the measured heights then grow the rows, and
 * only after that are row edges known. Fills, borders and text boxes are next pushed onto
 * scene.primitives in three passes over the same cell records. Finally the pushed tail is moved
 * into the table primitive, so the scene's own list gains a single entry.
 */
#include "render/table_layout.h"

#include <cmath>
#include <string>
#include <vector>

#include "render/shape_emit.h"
#include "render/shape_style.h"
#include "render/text_box.h"
#include "style/builtin_table_styles.h"
#include "style/shape_style.h"
#include "style/table_cell_format.h"
#include "text/paragraph_layout.h"
#include "text/text_body_layout.h"

namespace qp::render {

namespace {

// Converts EMU to pixels, so 914400 becomes 96, and bounds the result for the coordinate sums that
// follow.
float px_of_emu(int64_t emu) {
  const float v = static_cast<float>(emu) / 9525.0f;
  return std::isfinite(v) ? std::clamp(v, -1e12f, 1e12f) : 0.0f;
}

// What the measuring pass learns about one unmerged cell, kept for the drawing passes. The cell
// pointer borrows from the table, which must outlive the record. Spans are already cut to the
// table, so column + colspan and row + rowspan are valid edge indexes.
struct CellRecord {
  const model::TableCell* cell;
  uint32_t row, column, colspan, rowspan;
  style::ResolvedTableCellStyle format;
  model::RunProperties defaults;
  std::string story_id;
  std::vector<text::SceneParagraph> paragraphs;
};

// Styles stored in the package are searched before the built-in ones, so a package style with the
// same id wins.
const model::TableStyle* table_style_for(const SceneBuilder& scene, const model::TableProperties& props) {
  if (!props.styleId) return nullptr;
  if (scene.package) {
    for (const model::TableStyle& s : scene.package->tableStyles.styles) {
      if (s.styleId == *props.styleId) return &s;
    }
  }
  return style::builtin_table_style_lookup(*props.styleId);
}

std::optional<model::TableCellBorder> own_border(const std::optional<model::ShapeOutline>& o) {
  if (!o) return std::nullopt;
  return model::TableCellBorder{style::outline_from_own(*o)};
}

// Returns one unscaled width per column; the caller fits them to the frame. It needs ncols to be
// at least 1 and no smaller than the grid, so the resize below can only add columns.
std::vector<double> column_widths(const model::Table& table, size_t ncols, float w) {
  const double even = w > 0 ? static_cast<double>(w) / static_cast<double>(ncols) : 0.0;
  std::vector<double> widths;
  if (table.grid.empty()) return std::vector<double>(ncols, even);
  for (int64_t g : table.grid) widths.push_back(px_of_emu(g));
  double positive_sum = 0;
  size_t positive = 0;
  for (double v : widths) {
    if (v > 0) {
      positive_sum += v;
      ++positive;
    }
  }
  // Columns beyond the grid get the mean of the positive widths: a grid of 100 and 300 px with
  // three columns gives the third 200.
  const double extra = positive > 0 ? positive_sum / static_cast<double>(positive) : even;
  widths.resize(ncols, extra);
  double s = 0;
  size_t z = 0;
  for (double v : widths) {
    s += std::max(v, 0.0);
    z += v <= 0 ? 1 : 0;
  }
  // With no positive width at all, the columns share the frame evenly. Past this point at least
  // one column is positive, so ncols - z below cannot be zero.
  if (!(s > 0)) return std::vector<double>(ncols, even);
  if (z > 0) {
    // Zero or negative columns share what the frame has left. Widths 100, 0, 300 in a 500 px frame
    // give the middle one 100; in a 350 px frame nothing is left, so it gets the mean of the
    // others, 200.
    const double rem = static_cast<double>(w) - s;
    const double fill = rem > 0 ? rem / static_cast<double>(z) : s / static_cast<double>(ncols - z);
    for (double& v : widths) {
      if (v <= 0) v = fill;
    }
  }
  return widths;
}

}  // namespace

SceneStatus scene_push_table(SceneBuilder& scene, const SceneNodeBox& node, const model::Table& table,
                             const deck::StoryList& stories) {
  const size_t rows = table.rows.size();
  if (rows == 0) return Unit{};
  size_t ncols = table.grid.size();
  // A row may hold more cells than the grid has columns; the widest row then sets the count, so
  // each cell has a column edge to index.
  for (const model::TableRow& r : table.rows) ncols = std::max(ncols, r.cells.size());
  if (ncols == 0) return Unit{};

  const std::vector<double> widths = column_widths(table, ncols, node.w);
  double total = -0.0;
  for (double v : widths) total += v;
  // Columns shrink or stretch together: widths adding up to 600 in a 300 px frame are halved.
  const double scale = total > 0 ? static_cast<double>(node.w) / total : 0.0;
  std::vector<float> col_x(ncols + 1);
  double acc = 0;
  col_x[0] = node.x;
  for (size_t i = 1; i <= ncols; ++i) {
    // Each edge comes from the running double sum, not from the previous rounded edge, so float
    // rounding does not build up across columns.
    acc += widths[i - 1];
    float c = static_cast<float>(acc * scale);
    c = std::isfinite(c) ? std::clamp(c, -1e12f, 1e12f) : 0.0f;
    col_x[i] = node.x + c;
  }

  const model::TableStyle* style = table_style_for(scene, table.properties);
  std::vector<float> heights(rows);
  for (size_t r = 0; r < rows; ++r) heights[r] = px_of_emu(table.rows[r].height);

  static const text::FontStore kNoFonts{0};
  const text::FontStore& fonts = scene.engine.fonts ? *scene.engine.fonts : kNoFonts;
  struct Span {
    size_t row, count;
    float needed;
  };
  std::vector<Span> spans;
  std::vector<CellRecord> cells;
  size_t index = 0;
  float row_top = node.y;
  for (size_t r = 0; r < rows; ++r) {
    // The previous row has already grown for its single-row cells, but not for cells spanning
    // several rows, which are settled after this loop.
    if (r > 0) row_top += heights[r - 1];
    const model::TableRow& row = table.rows[r];
    // The story index advances in the loop header, so the early continue for a merged cell still
    // consumes its story and later cells stay matched.
    for (size_t c = 0; c < row.cells.size(); ++c, ++index) {
      if (SceneStatus s = scene.count_shape(); !s) return s;
      const model::TableCell& cell = row.cells[c];
      if (cell.merged) continue;
      CellRecord rec{&cell, static_cast<uint32_t>(r), static_cast<uint32_t>(c), 1, 1, {}, {}, {}, {}};
      // A span of 0 counts as 1, and a longer one is cut at the table's edge: with four columns, a
      // span of 5 starting at column 2 becomes 2.
      rec.colspan = static_cast<uint32_t>(std::min<size_t>(cell.gridSpan == 0 ? 1 : cell.gridSpan,
                                                           c < ncols ? ncols - c : 1));
      rec.rowspan = static_cast<uint32_t>(std::min<size_t>(cell.rowSpan == 0 ? 1 : cell.rowSpan, rows - r));
      if (index < stories.size()) {
        rec.story_id = stories[index].id;
        rec.paragraphs = story_scene_paragraphs(stories[index]);
      } else {
        // A cell without a story gets an id built from the node key and its zero-based row and
        // column, and its runs are resolved from the model text instead.
        rec.story_id = "inherited:" + node.key + ":table:" + std::to_string(r) + ":" + std::to_string(c);
        rec.paragraphs = text::layout_resolve_runs(cell.text.paragraphs, static_cast<int64_t>(scene.slideNumber),
                                                   &scene.theme);
      }
      if (style) {
        const auto place = [&](size_t pr, size_t pc) {
          return style::TableCellPlacement{static_cast<uint32_t>(pr), static_cast<uint32_t>(pc),
                                           static_cast<uint32_t>(rows), static_cast<uint32_t>(ncols)};
        };
        rec.format = style::table_style_resolve_cell(*style, table.properties, place(r, c));
        // A spanning cell ends at another grid position, so its right and bottom borders come from
        // the style of its far corner. A cell at column 0 spanning two columns takes the right
        // border of column 1.
        if (rec.colspan > 1 || rec.rowspan > 1) {
          const auto far = style::table_style_resolve_cell(*style, table.properties,
                                                           place(r + rec.rowspan - 1, c + rec.colspan - 1));
          rec.format.right = far.right;
          rec.format.bottom = far.bottom;
        }
      }
      model::TableStylePart own;
      own.cell.fill = cell.fill;
      own.cell.borders.left = own_border(cell.borders.left);
      own.cell.borders.right = own_border(cell.borders.right);
      own.cell.borders.top = own_border(cell.borders.top);
      own.cell.borders.bottom = own_border(cell.borders.bottom);
      // The cell's own fill and borders are merged after the style has been resolved, which puts
      // them on top. The text defaults below are read from the merged result.
      style::table_style_merge_part(rec.format, own, style::TableEdges{true, true, true, true});
      rec.defaults.bold = rec.format.bold;
      rec.defaults.italic = rec.format.italic;
      rec.defaults.color = rec.format.color;

      const model::TextBody& body = cell.text;
      const int64_t left = body.insetLeft.value_or(91440), right = body.insetRight.value_or(91440);
      const int64_t top = body.insetTop.value_or(45720), bottom = body.insetBottom.value_or(45720);
      // Measured in the content box the cell's text box will have when the rows above keep
      // their heights, so that the final layout is served by the layout cache.
      float needed = 0;
      // Turned or stacked text is not measured and leaves needed at 0, so it does not make its row
      // grow.
      if (text_vertical_kind(body.vertical) == 0) {
        const std::array<const model::TextBody*, 3> chain{&body, nullptr, nullptr};
        auto prepared = text::layout_text_body(fonts, &scene.theme, rec.paragraphs,
                                               scene_text_sources(scene, chain, nullptr, nullptr), scene.fontLog,
                                               &rec.defaults);
        if (!prepared) return err(scene_error_from_layout(prepared.error()));
        const float cell_w = col_x[c + rec.colspan] - col_x[c];
        int64_t sides = 0;
        // An overflow needs both insets to have the same sign, so the sign of left picks the limit
        // to saturate at.
        if (__builtin_add_overflow(left, right, &sides)) sides = left > 0 ? INT64_MAX : INT64_MIN;
        const float horizontal = px_of_emu(sides);
        const text::LayoutBox box{col_x[c] + px_of_emu(left), row_top + px_of_emu(top),
                                  std::max(cell_w - horizontal, 1.0f), 1};
        auto laid = text::layout_paragraph_cached(fonts, *prepared, box, false, body.wrap.value_or(true), 1.0f);
        if (!laid) return err(scene_error_from_layout(laid.error()));
        // Insets of 45720 EMU are 4.8 px each, so text 50 px high needs 59.6 px.
        needed = static_cast<float>(static_cast<double>(top) / 9525.0 + static_cast<double>(bottom) / 9525.0) +
                 laid->height;
      }
      // A single-row cell can raise its row at once. A spanning cell must wait until the heights
      // of all its rows are known.
      if (rec.rowspan == 1) {
        heights[r] = std::max(heights[r], needed);
      } else {
        spans.push_back({r, rec.rowspan, needed});
      }
      cells.push_back(std::move(rec));
    }
  }
  // Whatever a spanning cell still lacks goes to its last row: rows of 20 and 30 px with 70 needed
  // become 20 and 50. Spans run in cell order, so growth from an earlier one counts for the later
  // ones.
  for (const Span& s : spans) {
    float sum = 0;
    for (size_t k = 0; k < s.count; ++k) sum += heights[s.row + k];
    if (sum < s.needed) heights[s.row + s.count - 1] += s.needed - sum;
  }
  std::vector<float> row_y(rows + 1);
  row_y[0] = node.y;
  for (size_t r = 0; r < rows; ++r) row_y[r + 1] = row_y[r] + heights[r];

  // Everything pushed from this index on belongs to the table and is moved into it at the end.
  const size_t first = scene.primitives.size();
  auto cell_shape = [&](std::string geometry, float x, float y, float w, float h) {
    ShapePrimitive p;
    p.box = PrimitiveBox{node.objectId, std::nullopt, x, y, w, h, {}};
    p.geometry = model::ShapeGeometry::from_text(std::move(geometry));
    return p;
  };
  // All fills are pushed before any border, so a cell's fill cannot follow a neighbour's border in
  // the list.
  for (const CellRecord& rec : cells) {
    const auto& fill = rec.format.fill;
    if (!fill || fill->type == model::FillType::None) continue;
    std::optional<DisplayPaint> paint;
    if (fill->gradient) {
      paint = scene_gradient_paint(*fill->gradient, scene.theme);
    } else if (auto c = scene_color_text(fill->color ? &*fill->color : nullptr, scene.theme)) {
      paint = DisplayPaint::solid(*c);
    }
    if (!paint) continue;
    const float x0 = col_x[rec.column], x1 = col_x[rec.column + rec.colspan];
    const float y0 = row_y[rec.row], y1 = row_y[rec.row + rec.rowspan];
    ShapePrimitive p = cell_shape("rect", x0, y0, x1 - x0, y1 - y0);
    p.path = scene_geometry_path("rect", {}, static_cast<double>((x1 - x0) / (y1 - y0))).path;
    p.fill = std::move(paint);
    scene.primitives.push_back(DisplayPrimitive{std::move(p)});
  }
  for (const CellRecord& rec : cells) {
    const float x0 = col_x[rec.column], x1 = col_x[rec.column + rec.colspan];
    const float y0 = row_y[rec.row], y1 = row_y[rec.row + rec.rowspan];
    // Each side points at its resolved outline and runs between the cell's outer edges. Neighbours
    // each push their own line for a shared edge.
    const struct {
      const std::optional<model::ShapeOutline>* outline;
      float sx, sy, ex, ey;
    } sides[] = {{&rec.format.top, x0, y0, x1, y0},
                 {&rec.format.bottom, x0, y1, x1, y1},
                 {&rec.format.left, x0, y0, x0, y1},
                 {&rec.format.right, x1, y0, x1, y1}};
    for (const auto& side : sides) {
      if (!*side.outline) continue;
      auto stroke = scene_stroke_from_outline(*side.outline, scene.theme);
      if (!stroke) continue;
      // One dimension of the box is zero, so the diagonal path from 0,0 to 1,1 collapses into a
      // straight horizontal or vertical edge.
      ShapePrimitive p = cell_shape("line", side.sx, side.sy, side.ex - side.sx, side.ey - side.sy);
      p.path = {model::GeometryPathCommand{model::GeometryPathCommand::Move{0, 0}},
                model::GeometryPathCommand{model::GeometryPathCommand::Line{1, 1}}};
      p.stroke = std::move(stroke);
      scene.primitives.push_back(DisplayPrimitive{std::move(p)});
    }
  }
  // The story id and paragraphs are moved out of each record here, so this pass has to come last.
  // The defaults are passed by address and stay in place while the box is laid out.
  for (CellRecord& rec : cells) {
    const float x0 = col_x[rec.column], x1 = col_x[rec.column + rec.colspan];
    const float y0 = row_y[rec.row], y1 = row_y[rec.row + rec.rowspan];
    TextBoxRequest t;
    // The cell boxes carry no rotation or flip of their own; the frame's transform is set once on
    // the table's box.
    t.node = SceneNodeBox{node.objectId, node.key, node.name, x0, y0, x1 - x0, y1 - y0, 0, false, false, node.sx,
                          node.sy};
    t.storyId = std::move(rec.story_id);
    t.paragraphs = std::move(rec.paragraphs);
    t.bodyChain = {&rec.cell->text, nullptr, nullptr};
    t.textDefaults = &rec.defaults;
    if (auto r = layout_text_box(scene, std::move(t)); !r) return err(r.error());
  }

  TablePrimitive tp;
  tp.primitives.assign(std::make_move_iterator(scene.primitives.begin() + static_cast<ptrdiff_t>(first)),
                       std::make_move_iterator(scene.primitives.end()));
  // Drops the moved-from entries, leaving the scene's list as it was before the table.
  scene.primitives.resize(first);
  tp.name = node.name;
  tp.label = "Table, " + std::to_string(rows) + " rows, " + std::to_string(ncols) + " columns";
  const float laid_height = row_y[rows] - node.y;
  float h = node.h;
  // An upright frame grows to hold its rows: 100 px with 130 px of rows becomes 130, while 200 px
  // stays 200. A rotated or flipped frame keeps its given height.
  if (!(node.rotationDeg != 0 || node.flipH || node.flipV)) {
    h = node.h >= laid_height ? node.h : laid_height;
    if (std::isnan(node.h) || std::isnan(laid_height)) h = laid_height;
  }
  tp.box = PrimitiveBox{node.objectId, node.key, node.x, node.y, node.w, h, node.transform()};
  scene.primitives.push_back(DisplayPrimitive{std::move(tp)});
  return Unit{};
}

}  // namespace qp::render
