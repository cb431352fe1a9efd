/*
 * Resolves a slide's source part, layout, master and theme against the loaded package by comparing
 * part paths, falling back to the first layout or master when nothing matches. slide_part_paths
 * turns a slide id into a pair of paths, and the lookups after it take such a pair.
 * SlideContexts::get keeps what they find per pair. The results point into the package's own
 * lists, so the package must outlive them and its lists must stay as they are. The two searches at
 * the end look through shape trees by placeholder and by id.
 */
#include "deck/slide_parts.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <utility>

#include "base/number_text.h"
#include "deck/ids.h"
#include "model/tree_walk.h"
#include "style/placeholder_match.h"

namespace qp::deck {

const model::Slide* package_opening_slide(const model::PptxPackage& package, std::string_view slide_id) {
  constexpr std::string_view kPrefix = "slide:";
  if (!slide_id.starts_with(kPrefix)) return nullptr;
  const std::string_view rest = slide_id.substr(kPrefix.size());
  // For "slide:2:258", rest is "2:258" and colon is 1. An empty position ("slide::258") and a
  // missing second colon both give null.
  const size_t colon = rest.find(':');
  if (colon == 0 || colon == std::string_view::npos) return nullptr;
  uint64_t position = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + colon, position);
  // from_chars stops at the first character that is not a digit, so "2x" would pass as 2 if end
  // were not checked against the colon. A number too large for 64 bits sets ec.
  if (ec != std::errc() || end != rest.data() + colon) return nullptr;
  // The position indexes both lists below, so it must lie within each of them.
  if (position >= package.slides.size() || position >= package.presentation.slides.size()) return nullptr;
  // The id opening gave the slide at `position` ("slide:{position}:{reference id}", as
  // slide_id_for writes it), compared part by part without building it: every shape's read asks.
  char digits[kNumberTextMax];
  // Parsing also accepts leading zeros: "02" gives 2, which is written back as "2" and so differs.
  // Only the one spelling passes.
  if (rest.substr(0, colon) != std::string_view(digits, write_u64(position, digits))) return nullptr;
  const uint32_t reference_id = package.presentation.slides[position].id;
  // The whole remainder must equal the id, so a further suffix is refused too. The first
  // comparison is done by now, so digits can be written over.
  if (rest.substr(colon + 1) != std::string_view(digits, write_u64(reference_id, digits))) return nullptr;
  return &package.slides[position];
}

const model::SlideLayout* new_slide_layout(const model::PptxPackage& package, const std::optional<std::string>& named) {
  if (named) {
    for (const model::SlideLayout& layout : package.layouts) {
      if (layout.partPath == *named) return &layout;
    }
  }
  return package.layouts.empty() ? nullptr : &package.layouts.front();
}

SlidePartPaths slide_part_paths(const model::PptxPackage& package, std::string_view slide_id,
                                const std::optional<std::string>& stored_layout) {
  if (const model::Slide* opened = package_opening_slide(package, slide_id)) {
    return SlidePartPaths{opened->partPath, opened->layoutPartPath};
  }
  SlidePartPaths out;
  if (const model::SlideLayout* layout = new_slide_layout(package, stored_layout)) out.layout = layout->partPath;
  return out;
}

SlideLayoutContext slide_layout_and_master(const model::PptxPackage& package,
                                           const std::optional<std::string>& slide_path,
                                           const std::optional<std::string>& layout_path) {
  const model::Slide* slide = slide_path ? style::first_with_path(std::span<const model::Slide>(package.slides), *slide_path)
                                         : nullptr;
  return slide_layout_and_master_of(package, slide, layout_path);
}

SlideLayoutContext slide_layout_and_master_of(const model::PptxPackage& package, const model::Slide* slide,
                                              const std::optional<std::string>& layout_path) {
  SlideLayoutContext ctx;
  std::optional<std::string> layout_name = layout_path;
  if (slide) {
    ctx.shapes = &slide->shapes;
    // A given layout path takes the place of the slide's own even when no layout has it; the
    // search below then ends at the package's first layout.
    if (!layout_name) layout_name = slide->layoutPartPath;
  }
  if (layout_name) {
    for (const model::SlideLayout& l : package.layouts) {
      if (l.partPath == *layout_name) {
        ctx.layout = &l;
        break;
      }
    }
  }
  if (!ctx.layout && !package.layouts.empty()) ctx.layout = &package.layouts.front();
  // Only a package without layouts gets here, and it can still supply a master.
  if (!ctx.layout) {
    ctx.master = package.masters.empty() ? nullptr : &package.masters.front();
    return ctx;
  }
  if (ctx.layout->masterPartPath) {
    for (const model::SlideMaster& m : package.masters) {
      if (m.partPath == *ctx.layout->masterPartPath) {
        ctx.master = &m;
        return ctx;
      }
    }
  }
  // Reached when the layout names no master, or one the package does not hold. The link is then
  // followed the other way, from each master's list of layouts.
  for (const model::SlideMaster& m : package.masters) {
    for (const std::string& p : m.layoutPartPaths) {
      if (p == ctx.layout->partPath) {
        ctx.master = &m;
        return ctx;
      }
    }
  }
  ctx.master = package.masters.empty() ? nullptr : &package.masters.front();
  return ctx;
}

SlideParts find_layout_by_part_path(const model::PptxPackage& package, const std::optional<std::string>& slide_path,
                                    const std::optional<std::string>& layout_path) {
  SlideParts parts;
  if (slide_path) {
    // The context below carries the slide's shapes but not the slide, so the slide is looked up
    // here as well.
    auto it = std::find_if(package.slides.begin(), package.slides.end(),
                           [&](const model::Slide& s) { return s.partPath == *slide_path; });
    if (it != package.slides.end()) parts.slide = &*it;
  }
  const SlideLayoutContext ctx = slide_layout_and_master(package, slide_path, layout_path);
  parts.layout = ctx.layout;
  parts.master = ctx.master;
  return parts;
}

const SlidePartContext& SlideContexts::get(const model::PptxPackage& package,
                                           const std::optional<std::string>& slide_path,
                                           const std::optional<std::string>& layout_path) {
  // The kept entries hold pointers and views into one package, told by its address. A call with
  // another package drops them all, which ends the references handed out before.
  if (package_ != &package) {
    kept_.clear();
    themes_.clear();
    slide_by_path_.clear();
    package_ = &package;
    slide_by_path_.reserve(package.slides.size());
    for (const model::Slide& s : package.slides) slide_by_path_.emplace(s.partPath, &s);  // the first wins
  }
  key_.clear();
  for (const std::optional<std::string>* path : {&slide_path, &layout_path}) {
    // Slide path "a/b" with no layout path gives byte 1, "3:a/b", byte 0. The presence byte keeps
    // an absent path apart from an empty one, and the length keeps two paths from running together
    // into another pair's key.
    key_.push_back(*path ? '\1' : '\0');
    if (*path) {
      key_.append(std::to_string((*path)->size()));
      key_.push_back(':');
      key_.append(**path);
    }
  }
  auto it = kept_.find(std::string_view(key_));
  if (it != kept_.end()) return it->second;
  // Stays null for an absent or unknown path; a context is still built and kept, with the fallback
  // layout and master.
  const model::Slide* slide = nullptr;
  if (slide_path) {
    auto found = slide_by_path_.find(*slide_path);
    if (found != slide_by_path_.end()) slide = found->second;
  }
  SlidePartContext context;
  const style::SlideThemeSources sources = style::pptx_package_slide_theme_sources(package, slide, layout_path);
  std::shared_ptr<const model::Theme>& theme = themes_[sources];
  // The lookup above inserts an empty pointer for new sources, filled here once. Path pairs with
  // equal sources then share one theme.
  if (!theme) theme = std::make_shared<const model::Theme>(style::pptx_package_theme_from_sources(sources));
  context.theme = theme;
  context.layout = slide_layout_and_master_of(package, slide, layout_path);
  context.source = slide;
  return kept_.emplace(key_, std::move(context)).first->second;
}

const model::ShapeNode* shape_tree_find_placeholder(const std::vector<model::ShapeNode>& nodes,
                                                    const model::Placeholder& wanted) {
  return model::shape_tree_find(nodes, [&](const model::ShapeNode& n) {
    const auto& ph = n.common().placeholder;
    // Presence is tested first because the match dereferences the placeholder.
    return ph && style::placeholder_types_match(*ph, wanted);
  });
}

const model::ShapeNode* shape_tree_find_by_id(const std::vector<model::ShapeNode>& nodes, uint32_t id) {
  return model::shape_tree_find(nodes, [&](const model::ShapeNode& n) { return n.common().id == id; });
}

}  // namespace qp::deck
