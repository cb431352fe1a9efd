// The edits of a deck as one value: what a single edit of the module, a step of an edit batch
// and an edit of a proposal become before the deck makes them. Each kind is one member of `Edit`
// and one deck function (text_edit.h, shape_edit.h, slide_edit.h); `deck_make_edit` is the one
// place that turns a value into that call, and `deck_stage_edits` makes a list of them as one
// change through the door, naming the edit that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "deck/door/change_front.h"
#include "deck/store/deck_handle.h"
#include "deck/edit_error.h"
#include "deck/front/shape_edit.h"
#include "deck/snapshot.h"
#include "deck/front/text_edit.h"
#include "model/shape_tree.h"

namespace qp::deck {

// Text at a UTF-16 offset of a story, in the given style.
struct InsertTextEdit {
  using Done = TextEdit;
  std::string storyId;
  uint32_t at = 0;
  std::string text;
  TextStyle style;
  bool operator==(const InsertTextEdit&) const = default;
};
// The characters of [start, end) of one paragraph removed.
struct DeleteTextEdit {
  using Done = TextEdit;
  std::string storyId;
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const DeleteTextEdit&) const = default;
};
// [start, end) deleted, then, unless `text` is empty, `text` inserted at `start`.
struct ReplaceTextEdit {
  using Done = TextEdit;
  std::string storyId;
  uint32_t start = 0;
  uint32_t end = 0;
  std::string text;
  std::optional<TextStyle> style;  // none: the formatting in effect at `start` before the deletion
  bool operator==(const ReplaceTextEdit&) const = default;
};
struct FormatTextEdit {
  using Done = TextEdit;
  std::string storyId;
  uint32_t start = 0;
  uint32_t end = 0;
  TextStylePatch patch;
  bool operator==(const FormatTextEdit&) const = default;
};
struct SetParagraphAlignmentEdit {
  using Done = TextEdit;
  std::string storyId;
  uint32_t start = 0;
  uint32_t end = 0;
  std::optional<std::string> alignment;  // none removes the paragraphs' own alignment
  bool operator==(const SetParagraphAlignmentEdit&) const = default;
};
struct InsertParagraphBreakEdit {
  using Done = TextEdit;
  std::string storyId;
  uint32_t at = 0;
  bool operator==(const InsertParagraphBreakEdit&) const = default;
};
struct SetShapeRectEdit {
  using Done = TransformEdit;
  std::string slideId;
  std::string shapeId;
  ShapeRect rect;
  bool operator==(const SetShapeRectEdit&) const = default;
};
struct SetShapeFillEdit {
  using Done = FillEdit;
  std::string slideId;
  std::string shapeId;
  std::optional<std::string> color;  // none clears the shape's own fill
  bool operator==(const SetShapeFillEdit&) const = default;
};
struct SetShapeStrokeEdit {
  using Done = StrokeEdit;
  std::string slideId;
  std::string shapeId;
  ShapeStroke stroke;
  bool operator==(const SetShapeStrokeEdit&) const = default;
};
struct SetShapeAdjustEdit {
  using Done = AdjustEdit;
  std::string slideId;
  std::string shapeId;
  model::AdjustValueMap adjustments;  // by name, byte order; a repeated name keeps its last value
  bool operator==(const SetShapeAdjustEdit&) const = default;
};
struct SetSlideNotesEdit {
  using Done = Unit;
  std::string slideId;
  std::string text;
  bool operator==(const SetSlideNotesEdit&) const = default;
};

using Edit = std::variant<InsertTextEdit, DeleteTextEdit, ReplaceTextEdit, FormatTextEdit, SetParagraphAlignmentEdit,
                          InsertParagraphBreakEdit, SetShapeRectEdit, SetShapeFillEdit, SetShapeStrokeEdit,
                          SetShapeAdjustEdit, SetSlideNotesEdit>;

// The story an edit writes into, or null for slide and shape edits (of an `Edit`, or of a
// variant of some of its kinds).
template <class Variant>
const std::string* edit_story_id(const Variant& edit) {
  return std::visit(
      [](const auto& x) -> const std::string* {
        if constexpr (requires { x.storyId; }) {
          return &x.storyId;
        } else {
          return nullptr;
        }
      },
      edit);
}
// The slide a slide or shape edit names, or null for story edits.
template <class Variant>
const std::string* edit_slide_id(const Variant& edit) {
  return std::visit(
      [](const auto& x) -> const std::string* {
        if constexpr (requires { x.slideId; }) {
          return &x.slideId;
        } else {
          return nullptr;
        }
      },
      edit);
}

// What an edit did, as the deck function of its kind reports it (each kind's `Done`): the text
// edits their range and text (a replacement, the text it inserted, or the range it deleted when
// it inserts none), the shape edits the shape's member before and after; the notes edit reports
// nothing.
using EditDone = std::variant<TextEdit, TransformEdit, FillEdit, StrokeEdit, AdjustEdit, Unit>;

// Makes the edit with the deck function of its kind, under `origin`: inside the change open in
// the deck it joins that change, else it is a change of its own through the door.
DeckResult<EditDone> deck_make_edit(DeckState& deck, EditOrigin origin, const Edit& edit);

// The deck function of each kind, as `deck_make_edit` calls it, with the report of that kind.
DeckResult<TextEdit> deck_make_one(DeckState& deck, EditOrigin origin, const InsertTextEdit& x);
DeckResult<TextEdit> deck_make_one(DeckState& deck, EditOrigin origin, const DeleteTextEdit& x);
DeckResult<TextEdit> deck_make_one(DeckState& deck, EditOrigin origin, const ReplaceTextEdit& x);
DeckResult<TextEdit> deck_make_one(DeckState& deck, EditOrigin origin, const FormatTextEdit& x);
DeckResult<TextEdit> deck_make_one(DeckState& deck, EditOrigin origin, const SetParagraphAlignmentEdit& x);
DeckResult<TextEdit> deck_make_one(DeckState& deck, EditOrigin origin, const InsertParagraphBreakEdit& x);
DeckResult<TransformEdit> deck_make_one(DeckState& deck, EditOrigin origin, const SetShapeRectEdit& x);
DeckResult<FillEdit> deck_make_one(DeckState& deck, EditOrigin origin, const SetShapeFillEdit& x);
DeckResult<StrokeEdit> deck_make_one(DeckState& deck, EditOrigin origin, const SetShapeStrokeEdit& x);
DeckResult<AdjustEdit> deck_make_one(DeckState& deck, EditOrigin origin, const SetShapeAdjustEdit& x);
DeckResult<Unit> deck_make_one(DeckState& deck, EditOrigin origin, const SetSlideNotesEdit& x);

// `deck_make_edit` for one kind, with the report of that kind (the kind's function called
// straight, without an edit value of every kind made around it).
template <class E>
DeckResult<typename E::Done> deck_make(DeckState& deck, EditOrigin origin, const E& edit) {
  return deck_make_one(deck, origin, edit);
}

// Asked whether a caller's kept values hold the kept read at a listed position only as that
// read's own holder (DeckReadCache::QuietHolder): such a read is brought up to date in place.
using DeckQuietHolder = std::function<bool(size_t position, const SlideSnapshot* read)>;
// Sets the holder the deck's read cache asks (null: none), for as long as no other thread can
// take a share of what it holds.
void deck_set_quiet_holder(DeckState& deck, const DeckQuietHolder* holder);

// `make()` (an edit of the deck) with `quiet` asked while it runs.
template <class Make>
auto deck_quietly(DeckState& deck, const DeckQuietHolder& quiet, Make&& make) {
  struct Holding {
    DeckState& deck;
    ~Holding() { deck_set_quiet_holder(deck, nullptr); }
  } holding{deck};
  deck_set_quiet_holder(deck, &quiet);
  return make();
}

// `deck_make` with `quiet` asked while the edit is made.
template <class E>
DeckResult<typename E::Done> deck_make_quietly(DeckState& deck, EditOrigin origin, const E& edit,
                                               const DeckQuietHolder& quiet) {
  return deck_quietly(deck, quiet, [&] { return deck_make_one(deck, origin, edit); });
}

// A list of edits made as one change through the deck's door, as a road above the deck makes one
// (an edit batch's steps, a proposal's edits).
struct EditRun {
  ChangeSpec spec;
  // The edits as the road names them: a refusal names one by its position here.
  std::vector<Edit> edits;
  // The order the edits are made in, as positions in `edits` (empty: as listed).
  std::vector<size_t> order;
  // The road's limits: the deck's state before the change, and the change as one update.
  uint64_t stateBytes = std::numeric_limits<uint64_t>::max();
  uint64_t updateBytes = std::numeric_limits<uint64_t>::max();
  // The slides the road names, proven on those (change_front.h); without them, the change is
  // proven on what it reached, else on the whole deck.
  NamedProof* named = nullptr;
  // Test seam: called inside the change before the first edit is made.
  std::function<void(DeckState&)> beforeEdits;
};

// Why the deck refused a list of edits.
struct EditRefusal {
  enum class Kind : uint8_t {
    StateLimit,   // the deck is larger than `stateBytes`
    Edit,         // `index` failed with `error` (`paragraph`: the one whose field it would cut)
    Proof,        // the change leaves no deck the save can rely on: `error`
    FieldLost,    // saving would turn a field of `paragraph`, which `index` touched, into text
    UpdateLimit,  // the change as one update is larger than `updateBytes`
  };
  Kind kind = Kind::Edit;
  size_t index = 0;
  EditError error;
  std::string paragraph;
};

// Opens a change through the door, makes the edits in it, and proves it: on the named slides
// where the road names them, else on what it reached, else on the whole deck (the exact reason
// of a refusal is the whole proof's), and checks that no paragraph an edit touched loses a
// field it held before the change (one an edit deleted whole is gone with its text, as a single
// deletion takes it) and the road's limits. The change is returned open, for the
// road to read and adopt or take back; a refusal takes it back. The error is a failure of the
// deck itself.
DeckResult<Result<StagedChange, EditRefusal>> deck_stage_edits(DeckState& deck, EditRun& run);

}  // namespace qp::deck
