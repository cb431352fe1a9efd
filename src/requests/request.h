// EditRequest: one batch of edit steps as a host or an agent sends it, with the version of the
// deck its author read, who asks, and how the applied batch enters the undo history. Each of
// the nine step kinds holds its target, its values and an optional guard: the content its
// author expects the target to hold when the batch is prepared.
//
// The value records of steps are the deck store's own (run style, style patch, rectangle,
// stroke): a step carries exactly what the single edit operation takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "deck/front/deck.h"
#include "model/fill.h"
#include "model/outline.h"
#include "requests/targets.h"

namespace qp::requests {

using deck::ShapeRect;
using deck::ShapeStroke;
using deck::TextStyle;
using deck::TextStylePatch;

// Which end of its range an insertText step inserts at.
enum class InsertPosition : uint8_t { Start = 0, End = 1 };
enum class EditSource : uint8_t { Host = 0, Agent = 1 };
enum class EditHistory : uint8_t { Separate = 0, None = 1 };

// A member that must be present but may hold null (an alignment or colour to clear, a guard
// expecting no fill or no outline). Unlike std::optional, its key is never optional.
template <class T>
struct Nullable {
  std::optional<T> value;
  bool operator==(const Nullable&) const = default;
};

struct TextGuard {
  std::string text;
  bool operator==(const TextGuard&) const = default;
};
struct RectGuard {
  ShapeRect rect;
  bool operator==(const RectGuard&) const = default;
};
struct FillGuard {
  Nullable<model::ShapeFill> fill;  // none: the shape must have no fill
  bool operator==(const FillGuard&) const = default;
};
struct OutlineGuard {
  Nullable<model::ShapeOutline> outline;  // none: the shape must have no outline
  bool operator==(const OutlineGuard&) const = default;
};

struct InsertTextStep {
  TextTarget target;
  InsertPosition at = InsertPosition::Start;
  std::string text;
  std::optional<TextGuard> expect;
  bool operator==(const InsertTextStep&) const = default;
};
struct ReplaceTextStep {
  TextTarget target;
  std::string text;
  std::optional<TextGuard> expect;
  bool operator==(const ReplaceTextStep&) const = default;
};
struct DeleteTextStep {
  TextTarget target;
  std::optional<TextGuard> expect;
  bool operator==(const DeleteTextStep&) const = default;
};
struct FormatTextStep {
  TextTarget target;
  TextStylePatch patch;
  std::optional<TextGuard> expect;
  bool operator==(const FormatTextStep&) const = default;
};
struct SetParagraphAlignmentStep {
  TextTarget target;
  Nullable<std::string> alignment;  // none removes the paragraphs' own alignment
  std::optional<TextGuard> expect;
  bool operator==(const SetParagraphAlignmentStep&) const = default;
};
struct SetSlideNotesStep {
  SlideTarget target;
  std::string text;
  std::optional<TextGuard> expect;
  bool operator==(const SetSlideNotesStep&) const = default;
};
struct SetShapeRectStep {
  ShapeTarget target;
  ShapeRect rect;
  std::optional<RectGuard> expect;
  bool operator==(const SetShapeRectStep&) const = default;
};
struct SetShapeFillStep {
  ShapeTarget target;
  Nullable<std::string> color;  // none gives the shape no fill
  std::optional<FillGuard> expect;
  bool operator==(const SetShapeFillStep&) const = default;
};
struct SetShapeStrokeStep {
  ShapeTarget target;
  ShapeStroke stroke;
  std::optional<OutlineGuard> expect;
  bool operator==(const SetShapeStrokeStep&) const = default;
};

// The kinds in declaration order; "op" names them.
enum class StepKind : uint8_t {
  InsertText,
  ReplaceText,
  DeleteText,
  FormatText,
  SetParagraphAlignment,
  SetSlideNotes,
  SetShapeRect,
  SetShapeFill,
  SetShapeStroke,
};

struct EditStep {
  std::variant<InsertTextStep, ReplaceTextStep, DeleteTextStep, FormatTextStep, SetParagraphAlignmentStep,
               SetSlideNotesStep, SetShapeRectStep, SetShapeFillStep, SetShapeStrokeStep>
      value;
  StepKind kind() const { return static_cast<StepKind>(value.index()); }
  bool operator==(const EditStep&) const = default;
};

struct EditRequest {
  std::string expectVersion;
  EditSource source = EditSource::Host;
  EditHistory history = EditHistory::Separate;
  std::vector<EditStep> steps;
  bool operator==(const EditRequest&) const = default;
};

}  // namespace qp::requests
