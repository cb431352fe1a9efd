#include "save/slide_as_saved.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parse/package/slide_parts.h"
#include "save/package_edits.h"
#include "save/part_sync.h"
#include "save/save_model.h"
#include "xml/limits.h"

namespace qp::save {

namespace {

// The package slide a live slide was opened from, by the id the opening gave it: the slide of
// its source part when that one carries the id, else the first that does.
std::optional<size_t> source_slide_index(const deck::DeckState& deck, const model::PptxPackage& package,
                                         const deck::SlideSnapshot& live) {
  const auto& refs = package.presentation.slides;
  auto opened_as = [&](size_t i) { return i < refs.size() && deck::slide_id_for(i, refs[i].id) == live.id; };
  if (live.sourcePartPath) {
    const model::Slide* source = deck::deck_slide_parts(deck, live).slide;
    if (source && source >= package.slides.data() && source < package.slides.data() + package.slides.size()) {
      const size_t i = static_cast<size_t>(source - package.slides.data());
      if (opened_as(i)) return i;
    }
  }
  for (size_t i = 0; i < package.slides.size(); ++i) {
    if (opened_as(i)) return i;
  }
  return std::nullopt;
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

// The ids of the relationships of the slide's source part to slides the deck no longer lists:
// the save drops those slides' parts, and with them what names them.
std::unordered_set<std::string> relationships_to_left_slides(const deck::DeckState& deck,
                                                             const model::PptxPackage& package,
                                                             const deck::SlideSnapshot& live) {
  std::unordered_set<std::string> out;
  if (!live.sourcePartPath) return out;
  std::vector<const model::Relationship*> to_slides;
  for (const model::Relationship& r : source_relationships_of(package, *live.sourcePartPath)) {
    if (r.relationshipType == kSlideRelationshipType && r.resolvedTarget) to_slides.push_back(&r);
  }
  if (to_slides.empty()) return out;
  // Only slides that link to slides get here; the listing is read for them alone.
  auto listed = deck::deck_listed_slide_sources(deck);
  if (!listed) return out;
  std::unordered_set<std::string_view> kept;
  for (const deck::ListedSlideSource& slide : *listed) {
    if (slide.sourcePartPath) kept.insert(*slide.sourcePartPath);
  }
  for (const model::Relationship* r : to_slides) {
    const std::string& target = *r->resolvedTarget;
    bool is_slide = false;
    for (const model::SlideReference& ref : package.presentation.slides) is_slide = is_slide || ref.partPath == target;
    if (is_slide && !kept.count(target)) out.insert(r->id);
  }
  return out;
}

// The slide as written, or an empty record when the save does not write it anew or would not.
SlideAsSaved slide_as_written(deck::DeckState& deck, const deck::SlideSnapshot& live,
                              std::unordered_set<std::string> dangling) {
  SlideAsSaved out;
  out.dangling = std::move(dangling);
  const model::PptxPackage& package = deck::deck_package(deck);
  if (package.sourceParts.empty()) return out;

  const std::optional<size_t> index = source_slide_index(deck, package, live);
  const model::Slide* source = index ? &package.slides[*index] : nullptr;
  deck::SlideSnapshot baseline;
  if (source) {
    auto shapes = deck::baseline_slide_shapes(package, *index, live.id);
    if (!shapes) return out;
    baseline.id = live.id;
    baseline.sourcePartPath = source->partPath;
    baseline.layoutPartPath = source->layoutPartPath;
    baseline.name = source->name;
    baseline.notes = source->notes;
    baseline.shapes = std::move(*shapes);
  }
  auto save = slide_write_model(live, source ? &baseline : nullptr, package);
  if (!save || (std::holds_alternative<SlideSave::Unchanged>(save->value) && out.dangling.empty())) return out;

  const xml::ParseLimits& limits = deck::deck_parse_limits(deck);
  auto written = slide_part_write(package, *save, out.dangling, limits);
  if (!written) return out;
  parse::PartMap parts;
  parts.emplace(std::string_view(written->partPath), std::span<const uint8_t>(written->bytes));
  xml::ParseBudget budget(limits);
  // A new slide's part has no relationships of the package's; its pictures' bytes are the deck's.
  static const model::RelationshipMap kNoRelationships;
  auto read = parse::slide_shapes_parse(written->partPath, parts, source ? package.relationships : kNoRelationships,
                                        budget);
  if (!read) return out;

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
    if (const model::SlideLayout* layout = deck::new_slide_layout(package, live.layoutPartPath)) {
      slide.layoutPartPath = layout->partPath;
    }
    slide.hidden = false;
  }
  slide.shapes = std::move(read->shapes);

  auto shapes = deck::baseline_slide_shapes(package, slide, live.id);
  if (!shapes || !take_live_ids(*shapes, live.shapes)) {
    out.slide = model::Slide{};
    return out;
  }
  out.shapes = std::move(*shapes);
  out.written = true;
  return out;
}

}  // namespace

std::shared_ptr<const SlideAsSaved> deck_slide_as_saved(deck::DeckState& deck, const deck::SlideSnapshot& live) {
  const model::PptxPackage& package = deck::deck_package(deck);
  std::unordered_set<std::string> dangling = relationships_to_left_slides(deck, package, live);
  if (dangling.empty() && deck::deck_slide_shows_source(deck, live.id)) return nullptr;
  auto kept = deck::deck_kept_slide_derived<SlideAsSaved>(deck, live);
  if (!kept || kept->dangling != dangling) {
    kept = std::make_shared<const SlideAsSaved>(slide_as_written(deck, live, std::move(dangling)));
    deck::deck_keep_slide_derived(deck, live, kept);
  }
  return kept->written ? kept : nullptr;
}

}  // namespace qp::save
