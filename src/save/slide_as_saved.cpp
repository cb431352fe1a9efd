#include "save/slide_as_saved.h"

#include <span>
#include <string>
#include <utility>

#include "parse/package/slide_parts.h"
#include "save/part_sync.h"
#include "save/save_model.h"
#include "xml/limits.h"

namespace qp::save {

namespace {

// The package slide a live slide was opened from, by the id the opening gave it.
std::optional<size_t> source_slide_index(const model::PptxPackage& package, const std::string& id) {
  const auto& refs = package.presentation.slides;
  for (size_t i = 0; i < package.slides.size() && i < refs.size(); ++i) {
    if (deck::slide_id_for(i, refs[i].id) == id) return i;
  }
  return std::nullopt;
}

// The layout a new slide's part names: the one the slide asks for when the package has it, else
// the package's first.
std::optional<std::string> new_slide_layout(const model::PptxPackage& package,
                                            const std::optional<std::string>& wanted) {
  if (wanted) {
    for (const model::SlideLayout& layout : package.layouts) {
      if (layout.partPath == *wanted) return wanted;
    }
  }
  if (package.layouts.empty()) return std::nullopt;
  return package.layouts.front().partPath;
}

// Gives the shapes read back from the written part the ids of the live shapes they were written
// from: the save writes the live shapes in order, one element each, so the two trees pair one for
// one. False when they do not (count, kind or number of stories differ), as a pairing by position
// would then be wrong.
bool take_live_ids(deck::ShapeList& saved, const deck::ShapeList& live) {
  if (saved.size() != live.size()) return false;
  for (size_t i = 0; i < saved.size(); ++i) {
    const deck::ShapeSnapshot& from = live[i];
    deck::ShapeSnapshot& to = saved.mut(i);
    if (to.kind != from.kind || to.textStories.size() != from.textStories.size()) return false;
    to.id = from.id;
    // Paragraph ids stay as read back: they are what a read of the written body gives, which
    // the drawing compares the story against.
    for (size_t k = 0; k < to.textStories.size(); ++k) to.textStories.mut(k).id = from.textStories[k].id;
    // Bytes the package does not hold yet are found under the live shape's name for them.
    if (from.pendingMedia) {
      to.pendingMedia = from.pendingMedia;
      to.mediaPartPath = from.mediaPartPath;
    }
    if (!take_live_ids(to.children, from.children)) return false;
  }
  return true;
}

}  // namespace

std::optional<SlideAsSaved> deck_slide_as_saved(const deck::DeckState& deck, const deck::SlideSnapshot& live) {
  if (deck::deck_slide_shows_source(deck, live.id)) return std::nullopt;
  const model::PptxPackage& package = deck::deck_package(deck);
  if (package.sourceParts.empty()) return std::nullopt;

  const std::optional<size_t> index = source_slide_index(package, live.id);
  const model::Slide* source = index ? &package.slides[*index] : nullptr;
  deck::SlideSnapshot baseline;
  if (source) {
    auto shapes = deck::baseline_slide_shapes(package, *index, live.id);
    if (!shapes) return std::nullopt;
    baseline.id = live.id;
    baseline.sourcePartPath = source->partPath;
    baseline.layoutPartPath = source->layoutPartPath;
    baseline.name = source->name;
    baseline.notes = source->notes;
    baseline.shapes = std::move(*shapes);
  }
  auto save = slide_write_model(live, source ? &baseline : nullptr, package);
  if (!save || std::holds_alternative<SlideSave::Unchanged>(save->value)) return std::nullopt;

  const xml::ParseLimits& limits = deck::deck_parse_limits(deck);
  auto written = slide_part_write(package, *save, limits);
  if (!written) return std::nullopt;
  parse::PartMap parts;
  parts.emplace(std::string_view(written->partPath), std::span<const uint8_t>(written->bytes));
  xml::ParseBudget budget(limits);
  auto read = parse::slide_shapes_parse(written->partPath, parts, package.relationships, budget);
  if (!read) return std::nullopt;

  SlideAsSaved out;
  model::Slide& slide = out.slide;
  if (source) {
    slide.partPath = source->partPath;
    slide.name = source->name;
    slide.layoutPartPath = source->layoutPartPath;
    slide.showMasterShapes = source->showMasterShapes;
    slide.background = source->background;
    slide.backgroundPicture = source->backgroundPicture;
    slide.backgroundReference = source->backgroundReference;
    slide.colorMapOverride = source->colorMapOverride;
    slide.notes = source->notes;
    slide.hidden = source->hidden;
  } else {
    slide.partPath = written->partPath;
    slide.name = live.name;
    slide.layoutPartPath = new_slide_layout(package, live.layoutPartPath);
    slide.hidden = false;
  }
  slide.shapes = std::move(read->shapes);

  auto shapes = deck::baseline_slide_shapes(package, slide, live.id);
  if (!shapes || !take_live_ids(*shapes, live.shapes)) return std::nullopt;
  out.shapes = std::move(*shapes);
  return out;
}

}  // namespace qp::save
