// The save model: what an edited deck must write, found by comparing the deck's snapshot with the
// baseline snapshot of its source package (the deck as it was opened). No XML is read or written
// here; the part synchroniser (part_sync.h) turns the model into parts.
//
// Slides are matched by id. A slide equal to its baseline keeps its part (`Unchanged`); a slide
// that differs gets its shape tree rewritten (`Patched`, with one ShapeSave per current shape);
// a slide the baseline lacks is created (`Added`). Baseline slides that no current slide names
// are deleted by the synchroniser. Notes are listed for new slides and for slides whose notes
// text changed.
//
// Shapes are matched by id too: a shape equal to its baseline is kept as read, a changed one is
// patched with exactly what changed, a new one is built. A shape from the package carries
// ":shape:" and its position in its source list in its id; that position must still name the
// element with the shape's source id, or the save fails rather than patch the wrong element.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "deck/front/deck.h"
#include "model/package.h"
#include "save/comment_sync.h"
#include "save/save_services.h"

namespace qp::save {

// A failure to write the deck, with its message.
inline deck::EditError write_error(std::string text) {
  return deck::EditError::with_text(deck::EditError::Kind::Write, std::move(text));
}

// One current slide and what happens to its part.
struct SlideSave {
  struct Unchanged {
    std::string sourcePartPath;
    bool operator==(const Unchanged&) const = default;
  };
  struct Patched {
    std::string sourcePartPath;
    std::vector<ShapeSave> shapes;
    bool operator==(const Patched&) const = default;
  };
  struct Added {
    std::vector<NewShape> shapes;
    std::optional<std::string> name;
    std::optional<std::string> layoutPartPath;
    bool operator==(const Added&) const = default;
  };
  std::variant<Unchanged, Patched, Added> value;

  bool operator==(const SlideSave&) const = default;
};

// The notes of one slide to write: the slide named by its source part, or, for a slide without
// one, by its position in `SaveModel::slides`.
struct NotesSave {
  std::optional<std::string> sourcePartPath;
  uint64_t position = 0;
  std::string notes;

  bool operator==(const NotesSave&) const = default;
};

struct SaveModel {
  std::vector<SlideSave> slides;  // one per current slide, deck order
  std::optional<std::vector<NotesSave>> notes;  // absent when no slide's notes need writing
  // The slide size (EMU), present when it differs from the source's.
  struct SlideSize {
    int64_t widthEmu = 0;
    int64_t heightEmu = 0;
    bool operator==(const SlideSize&) const = default;
  };
  std::optional<SlideSize> slideSize;
  // The comment parts to write, present when the comments changed in a way other than vanishing
  // with their deleted slides.
  std::optional<CommentSave> comments;

  bool operator==(const SaveModel&) const = default;
};

// The model of the package to write. Fails (Write) with "slide {} has no source part" and with the
// shape-save failures below. `as_opened`, when given, holds for each current slide whether it
// shows its source slide as opened: such a slide is its own baseline (the baseline's slide of its
// id may then stand as its id alone).
deck::DeckResult<SaveModel> package_write_model(const deck::DeckSnapshot& current,
                                                const deck::DeckSnapshot& baseline,
                                                const model::PptxPackage& package,
                                                const std::vector<bool>* as_opened = nullptr);

// What the save does with one current slide, given its baseline (null for a slide the baseline
// lacks): Added, Unchanged when it equals the baseline, else Patched. Fails as
// `package_write_model` does for that slide.
deck::DeckResult<SlideSave> slide_write_model(const deck::SlideSnapshot& slide, const deck::SlideSnapshot* baseline,
                                              const model::PptxPackage& package);

// One ShapeSave per current shape, in order. `source` is the shape list of the source slide (or
// group) that the baseline shapes were read from. Fails (Write) with "shape {} has no source
// index", "shape {} no longer addresses source shape {}: ...", "story {} does not match its
// shape", "story {} has no table address", the new-shape failures, and (JsonBoundary) a stored
// bullet that does not read.
deck::DeckResult<std::vector<ShapeSave>> shape_save_list(const deck::ShapeList& current,
                                                         const deck::ShapeList& baseline,
                                                         const std::vector<model::ShapeNode>& source);

// The position of the shape's source element among `source`, the list at nesting `depth` (0 for
// a slide's shapes, 1 for the members of a top-level group, ...).
deck::DeckResult<uint64_t> shape_source_index(const deck::ShapeSnapshot& shape,
                                              const std::vector<model::ShapeNode>& source, size_t depth = 0);

// The record a new shape is built from: preset shapes with their text, pictures with their
// pending image bytes. Groups, graphic frames and pictures without pending data fail.
deck::DeckResult<NewShape> shape_node_from_snapshot(const deck::ShapeSnapshot& shape);

// The paragraphs to write for a story, against its baseline when it has one: a paragraph equal
// to its baseline keeps its source paragraph; every other one is rebuilt from the snapshot.
deck::DeckResult<std::vector<SavedParagraph>> story_text_body(const deck::StorySnapshot& story,
                                                              const deck::StorySnapshot* baseline);

}  // namespace qp::save
