/*
 * Turns a deck snapshot into save records by comparing it with a baseline. package_write_model
 * walks the current slides in deck order, picks a baseline for each and passes the pair to
 * slide_write_model, where a null baseline means a new slide. Slide size and comments are compared
 * once for the whole deck, after the loop.
 */
#include "save/save_model.h"

#include "deck/front/deck.h"

#include <unordered_map>

namespace qp::save {

using deck::DeckResult;
using deck::EditError;

DeckResult<SlideSave> slide_write_model(const deck::SlideSnapshot& slide, const deck::SlideSnapshot* before,
                                        const model::PptxPackage& package) {
  SlideSave out;
  if (!before) {
    SlideSave::Added added;
    added.name = slide.name;
    added.layoutPartPath = slide.layoutPartPath;
    for (const deck::ShapeSnapshot& shape : slide.shapes) {
      QP_DECK_TRY(record, shape_node_from_snapshot(shape));
      added.shapes.push_back(std::move(*record));
    }
    out.value = std::move(added);
    return out;
  }
  // Checked before the comparison because both results below dereference the path.
  if (!slide.sourcePartPath) return err(write_error("slide " + slide.id + " has no source part"));
  // The pointer test comes first, so a slide passed as its own baseline skips the deep comparison.
  if (before == &slide || *before == slide) {
    out.value = SlideSave::Unchanged{*slide.sourcePartPath};
    return out;
  }
  // Static, so the pointer has an empty list to refer to when no package slide has this part path.
  static const std::vector<model::ShapeNode> kNoShapes;
  const std::vector<model::ShapeNode>* source = &kNoShapes;
  for (const model::Slide& s : package.slides) {
    if (s.partPath == *slide.sourcePartPath) {
      source = &s.shapes;
      break;
    }
  }
  QP_DECK_TRY(shapes, shape_save_list(slide.shapes, before->shapes, *source));
  out.value = SlideSave::Patched{*slide.sourcePartPath, std::move(*shapes)};
  return out;
}

DeckResult<SaveModel> package_write_model(const deck::DeckSnapshot& current, const deck::DeckSnapshot& baseline,
                                          const model::PptxPackage& package,
                                          const std::vector<bool>* as_opened) {
  // The keys view the ids inside `baseline`, which must outlive the map; of two slides with the
  // same id, the later one wins.
  std::unordered_map<std::string_view, const deck::SlideSnapshot*> baseline_by_id;
  baseline_by_id.reserve(baseline.slides.size());
  for (const deck::SlideSnapshot& s : baseline.slides) baseline_by_id.insert_or_assign(s.id, &s);

  SaveModel model;
  model.slides.reserve(current.slides.size());
  std::vector<NotesSave> notes;
  for (size_t i = 0; i < current.slides.size(); ++i) {
    const deck::SlideSnapshot& slide = current.slides[i];
    const deck::SlideSnapshot* before = nullptr;
    // Slides past the end of a shorter `as_opened` fall back to the lookup by id.
    if (as_opened && i < as_opened->size() && (*as_opened)[i]) {
      before = &slide;
    } else if (auto found = baseline_by_id.find(slide.id); found != baseline_by_id.end()) {
      before = found->second;
    }
    // A slide without a baseline is listed even when its notes are empty; one that is its own
    // baseline compares equal and adds nothing.
    if (!before || before->notes != slide.notes) notes.push_back(NotesSave{slide.sourcePartPath, i, slide.notes});
    QP_DECK_TRY(save, slide_write_model(slide, before, package));
    model.slides.push_back(std::move(*save));
  }
  if (!notes.empty()) model.notes = std::move(notes);
  if (current.widthEmu != baseline.widthEmu || current.heightEmu != baseline.heightEmu) {
    model.slideSize = SaveModel::SlideSize{current.widthEmu, current.heightEmu};
  }
  model.comments = comment_save_from_decks(current, baseline, package);
  return model;
}

}  // namespace qp::save
