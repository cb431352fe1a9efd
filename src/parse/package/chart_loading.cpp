/*
 * Finds the charts shown on slides, layouts and masters and parses each one once per theme it
 * appears under. package_load_charts gathers references in that order, resolves them through the
 * relationships into work items, then parses those. SourceThemes answers which theme applies to a
 * source part. Items for the same chart share one XML tree, and a single event allowance covers
 * the whole run, so earlier sources come first if it runs short.
 */
#include "parse/package/chart_loading.h"

#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "model/tree_walk.h"
#include "parse/parts/package_parts.h"
#include "parse/parts/relationships.h"
#include "style/default_theme.h"
#include "style/slide_theme_context.h"
#include "xml/reader.h"

namespace qp::parse {
namespace {

// The theme is borrowed: it points into the load inputs or at the local fallback theme, and an
// item must not outlive either. An empty themePath goes with the fallback.
struct WorkItem {
  std::string chartPath;
  std::optional<std::string> themePath;
  const model::Theme* theme;
};

// The theme part in force where a source part shows its charts (null for the built-in theme),
// worked out once per source part: slides may be listed many times over, and a package can hold
// very many chart frames.
class SourceThemes {
 public:
  explicit SourceThemes(const ChartLoadInputs& in) : in_(in) {
    // The keys are views into the slides' own partPath strings, so the inputs must stay unchanged
    // while this object lives.
    for (const model::Slide& s : in.slides) slides_.try_emplace(s.partPath, &s);
  }

  const model::ThemePart* operator()(const std::string& source) {
    auto [it, inserted] = cache_.try_emplace(source, nullptr);
    // Null is a valid answer and is cached too, so the inserted flag, not the value, tells whether
    // the source is new.
    if (inserted) it->second = compute(source);
    return it->second;
  }

 private:
  const model::ThemePart* compute(std::string_view source) const {
    // A slide takes the theme of its layout, a layout passes its own path, and a master uses its
    // own theme path. A source that is none of these gets the first theme, if there is one.
    if (auto slide = slides_.find(source); slide != slides_.end()) {
      std::optional<std::string_view> layout;
      if (slide->second->layoutPartPath) layout = *slide->second->layoutPartPath;
      return style::theme_for_layout(in_.layouts, in_.masters, in_.themes, layout);
    }
    if (style::first_with_path(in_.layouts, source)) {
      return style::theme_for_layout(in_.layouts, in_.masters, in_.themes, source);
    }
    if (const model::SlideMaster* master = style::first_with_path(in_.masters, source)) {
      return style::theme_part_or_first(in_.themes, master->themePartPath);
    }
    return in_.themes.empty() ? nullptr : &in_.themes.front();
  }

  const ChartLoadInputs& in_;
  std::unordered_map<std::string_view, const model::Slide*> slides_;  // first slide per path
  std::unordered_map<std::string, const model::ThemePart*> cache_;
};

}  // namespace

void collect_chart_references(const std::vector<model::ShapeNode>& shapes,
                              const std::string& source_path, std::vector<ChartReference>& out) {
  model::shape_tree_for_each(shapes, [&](const model::ShapeNode& node) {
    const model::GraphicFrame* frame = node.graphic_frame();
    if (const auto* chart = frame ? std::get_if<model::GraphicFrameData::ChartRef>(&frame->data.value) : nullptr) {
      out.push_back({source_path, chart->relationshipId});
    }
  });
}

std::vector<model::ChartPart> package_load_charts(const ChartLoadInputs& in,
                                                  ChartTreeParser parser) {
  std::vector<model::ChartPart> charts;
  if (!parser) return charts;

  std::vector<ChartReference> references;
  for (const model::Slide& s : in.slides) collect_chart_references(s.shapes, s.partPath, references);
  for (const model::SlideLayout& l : in.layouts) {
    collect_chart_references(l.shapes, l.partPath, references);
  }
  for (const model::SlideMaster& m : in.masters) {
    collect_chart_references(m.shapes, m.partPath, references);
  }

  const model::Theme fallback = style::theme_default();
  SourceThemes theme_for_source(in);
  std::vector<WorkItem> work;
  std::set<std::pair<std::string, std::optional<std::string>>> taken;
  std::map<std::string, size_t, std::less<>> uses;
  for (const ChartReference& ref : references) {
    auto rels_it = in.relationships.find(ref.sourcePath);
    if (rels_it == in.relationships.end()) continue;
    const model::Relationship* rel = relationship_by_id(rels_it->second, ref.relationshipId);
    // Only the end of the type is compared, so the namespace in front may vary, while a type
    // ending in "/chartEx" does not match.
    if (!rel || rel->relationshipType.size() < 6 || !rel->relationshipType.ends_with("/chart") ||
        !rel->resolvedTarget) {
      continue;
    }
    const model::ThemePart* theme_part = theme_for_source(ref.sourcePath);
    std::optional<std::string> theme_path;
    if (theme_part) theme_path = theme_part->partPath;
    // The key is the pair: a chart on two slides with the same theme is taken once, but under two
    // themes twice. The test comes before uses is raised, so uses counts work items and not
    // references.
    if (!taken.emplace(*rel->resolvedTarget, theme_path).second) continue;
    ++uses[*rel->resolvedTarget];
    work.push_back({*rel->resolvedTarget, std::move(theme_path),
                    theme_part ? &theme_part->theme : &fallback});
  }

  uint64_t allowance = in.limits.max_xml_events;
  // Chart path -> its tree, or none when the part is missing or unreadable.
  std::map<std::string, std::optional<xml::XmlElement>, std::less<>> cache;
  for (const WorkItem& item : work) {
    auto cached = cache.find(item.chartPath);
    if (cached == cache.end()) {
      std::optional<xml::XmlElement> tree;
      if (auto bytes = part_map_find(in.parts, item.chartPath)) {
        xml::ParseLimits limits = in.limits;
        limits.max_xml_events = allowance;
        xml::ParseBudget budget(limits);
        auto parsed = xml::xml_parse_part(*bytes, item.chartPath, budget);
        // Subtracting no more than what is left keeps the unsigned value from wrapping: with 100
        // left and 120 used, the result is 0.
        allowance -= std::min(allowance, budget.xml_events);
        if (parsed) tree = std::move(parsed).value();
      }
      // A missing or unreadable part is stored as an empty tree, so another item with the same
      // path does not spend allowance on it again.
      cached = cache.emplace(item.chartPath, std::move(tree)).first;
    }
    if (cached->second) {
      if (auto chart = parser(*cached->second, *item.theme)) {
        charts.push_back({item.chartPath, item.themePath, std::move(*chart)});
      }
    }
    // The tree is freed after its last item to limit memory. For a chart under two themes the
    // count goes from 2 to 1 to 0, so the second item still finds the tree.
    if (--uses[item.chartPath] == 0) cached->second.reset();
  }
  return charts;
}

}  // namespace qp::parse
