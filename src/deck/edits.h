// The edits of a deck as one value: what a single edit of the front, a step of an edit batch and
// an edit of a proposal become before the deck makes them. Each kind is one member of `Edit` and
// one deck function (text_edit.h, shape_edit.h, slide_edit.h); `deck_make_edit` is the one place
// that turns a value into that call, and `deck_make_edits` makes a list of them inside the change
// open in the deck, naming the edit that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "deck/deck_handle.h"
#include "deck/edit_error.h"
#include "deck/shape_edit.h"
#include "deck/snapshot.h"
#include "model/shape_tree.h"

namespace qp::deck {

// Text at a UTF-16 offset of a story, in the given style.
struct InsertTextEdit {
  std::string storyId;
  uint32_t at = 0;
  std::string text;
  TextStyle style;
  bool operator==(const InsertTextEdit&) const = default;
};
// The characters of [start, end) of one paragraph removed.
struct DeleteTextEdit {
  std::string storyId;
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const DeleteTextEdit&) const = default;
};
// [start, end) deleted, then, unless `text` is empty, `text` inserted at `start`.
struct ReplaceTextEdit {
  std::string storyId;
  uint32_t start = 0;
  uint32_t end = 0;
  std::string text;
  std::optional<TextStyle> style;  // none: the formatting in effect at `start` before the deletion
  bool operator==(const ReplaceTextEdit&) const = default;
};
struct FormatTextEdit {
  std::string storyId;
  uint32_t start = 0;
  uint32_t end = 0;
  TextStylePatch patch;
  bool operator==(const FormatTextEdit&) const = default;
};
struct SetParagraphAlignmentEdit {
  std::string storyId;
  uint32_t start = 0;
  uint32_t end = 0;
  std::optional<std::string> alignment;  // none removes the paragraphs' own alignment
  bool operator==(const SetParagraphAlignmentEdit&) const = default;
};
struct InsertParagraphBreakEdit {
  std::string storyId;
  uint32_t at = 0;
  bool operator==(const InsertParagraphBreakEdit&) const = default;
};
struct SetShapeRectEdit {
  std::string slideId;
  std::string shapeId;
  ShapeRect rect;
  bool operator==(const SetShapeRectEdit&) const = default;
};
struct SetShapeFillEdit {
  std::string slideId;
  std::string shapeId;
  std::optional<std::string> color;  // none clears the shape's own fill
  bool operator==(const SetShapeFillEdit&) const = default;
};
struct SetShapeStrokeEdit {
  std::string slideId;
  std::string shapeId;
  ShapeStroke stroke;
  bool operator==(const SetShapeStrokeEdit&) const = default;
};
struct SetShapeAdjustEdit {
  std::string slideId;
  std::string shapeId;
  model::AdjustValueMap adjustments;  // by name, byte order; a repeated name keeps its last value
  bool operator==(const SetShapeAdjustEdit&) const = default;
};
struct SetSlideNotesEdit {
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

// Makes the edit with the deck function of its kind, under `origin`: inside the change open in
// the deck it joins that change, else it is a change of its own through the door.
DeckStatus deck_make_edit(DeckState& deck, EditOrigin origin, const Edit& edit);

// The first edit of a list that failed: its position and the error.
struct EditFailure {
  size_t index = 0;
  EditError error;
};
// Makes the edits in order inside the change open in the deck; stops at the first that fails.
Result<Unit, EditFailure> deck_make_edits(DeckState& deck, EditOrigin origin, const std::vector<Edit>& edits);

}  // namespace qp::deck
