// What reading a slide takes from the package model: a slide's part, its layout and its master,
// its source shapes and its theme (kept per part path for readers that read the same slides
// again), the placeholders a shape inherits from, and the header a slide read gives. Plain
// values over the package; nothing here looks at the deck document.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deck/snapshot.h"
#include "model/package.h"
#include "style/slide_theme_context.h"
#include "model/shape_tree.h"
#include "model/theme.h"

namespace qp::deck {

// One slide as the deck shows it: its id and the entry's position in the raw slide order.
struct ListedSlide {
  std::string id;
  uint64_t position = 0;
};

// A slide's source shapes, layout and master in the package model; all borrowed.
struct SlideLayoutContext {
  const std::vector<model::ShapeNode>* shapes = nullptr;  // null when no source slide is found
  const model::SlideLayout* layout = nullptr;
  const model::SlideMaster* master = nullptr;
};
SlideLayoutContext slide_layout_and_master(const model::PptxPackage& package,
                                           const std::optional<std::string>& slide_path,
                                           const std::optional<std::string>& layout_path);
// The same for the package slide already found (the first with the path, or null).
SlideLayoutContext slide_layout_and_master_of(const model::PptxPackage& package, const model::Slide* slide,
                                              const std::optional<std::string>& layout_path);

// What reading a slide takes from the package for its part and layout paths: the theme with the
// slide's colour map, its source shapes, layout and master, and its package slide. Finding them
// walks the package's lists, so readers that read the same slides again keep them per path pair
// (the package never changes).
struct SlidePartContext {
  std::shared_ptr<const model::Theme> theme;  // never null
  SlideLayoutContext layout;
  const model::Slide* source = nullptr;
};
class SlideContexts {
 public:
  const SlidePartContext& get(const model::PptxPackage& package, const std::optional<std::string>& slide_path,
                              const std::optional<std::string>& layout_path);

 private:
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  const model::PptxPackage* package_ = nullptr;
  // By the two paths, each written as a presence byte and its text (see `get`); nodes stay put,
  // so the contexts handed out stay valid.
  std::unordered_map<std::string, SlidePartContext, KeyHash, std::equal_to<>> kept_;
  std::string key_;
  // The package's first slide with each part path, so that reading every slide of a large deck
  // does not search the package's slides once per slide.
  std::unordered_map<std::string_view, const model::Slide*> slide_by_path_;
  // One theme per theme part and colour map in force: most slides share their layout's.
  std::map<style::SlideThemeSources, std::shared_ptr<const model::Theme>> themes_;
};

// A slide's part, its layout and its master in the package (each may be absent). The layout
// is the given one, else the slide's, else the package's first; the master is the layout's,
// else the one listing the layout, else the package's first. Names compare byte for byte.
struct SlideParts {
  const model::Slide* slide = nullptr;
  const model::SlideLayout* layout = nullptr;
  const model::SlideMaster* master = nullptr;
};
SlideParts find_layout_by_part_path(const model::PptxPackage& package, const std::optional<std::string>& slide_path,
                                    const std::optional<std::string>& layout_path);

// The slide opening wrote under `slide_id`: the package's slide at the position the id names,
// when the id is the one opening gave that slide; null for a slide made later.
const model::Slide* package_opening_slide(const model::PptxPackage& package, std::string_view slide_id);

// The part paths a slide reads with, whatever its record holds: a slide opening wrote keeps the
// part and the layout it was opened with, since the save writes it into that part and no other;
// a slide made later has no source part, and its layout is the one its record names when the
// package holds that layout, else the package's first (as the save gives a new slide), else none.
struct SlidePartPaths {
  std::optional<std::string> source;
  std::optional<std::string> layout;
};
SlidePartPaths slide_part_paths(const model::PptxPackage& package, std::string_view slide_id,
                                const std::optional<std::string>& stored_layout);
// The layout of a slide made later: the one `named` names when the package holds it, else the
// package's first; null for a package without layouts. The save writes a new slide's part with
// this layout, and the deck reads the slide with it.
const model::SlideLayout* new_slide_layout(const model::PptxPackage& package, const std::optional<std::string>& named);

// A slide's header (notes and shapes empty), its live top-level shape ids and its theme.
struct SlideHeader {
  SlideSnapshot slide;
  std::vector<std::string> shapeIds;
  std::shared_ptr<const model::Theme> theme;  // never null
  // What the read took from the package, when it was given contexts to keep it in.
  const SlidePartContext* context = nullptr;
};

// The first node whose placeholder matches `wanted`, depth first in list order, each node
// before its group members; nodes without a placeholder are skipped but searched into.
const model::ShapeNode* shape_tree_find_placeholder(const std::vector<model::ShapeNode>& nodes,
                                                    const model::Placeholder& wanted);

// The first node with that shape id, in the same order.
const model::ShapeNode* shape_tree_find_by_id(const std::vector<model::ShapeNode>& nodes, uint32_t id);

}  // namespace qp::deck
