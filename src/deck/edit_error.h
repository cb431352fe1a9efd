// EditError: the one error of the collaborative deck store and of the engine operations built
// on it. The position of each kind is part of the interface: the Python module maps errors to
// exception types by kind.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace qp::deck {

// Short name of the collaboration library, used in update and state-vector messages.
inline constexpr const char* kCollabLibraryName = "yjs";

// The refusals that the direct text edits share with edit batches, in the same words.
inline constexpr const char* kSplitsSurrogatePairMessage = "range offsets must not split a surrogate pair";
inline constexpr const char* kInsertInsideFieldMessage = "text cannot be inserted inside a field";
inline constexpr const char* kFormatPartOfFieldMessage = "formatting part of a field would unbind it";
// Direct deletions only: a batch refuses any change of a field's text.
inline constexpr const char* kDeletePartOfFieldMessage = "deleting part of a field would unbind it";

// An error is built off the road a change takes when it succeeds: out of line and laid out apart,
// so that the branches that build one are taken as rare and do not sit among the hot code.
#define QP_COLD [[gnu::cold, gnu::noinline]]

struct EditError {
  enum class Kind : uint8_t {
    InvalidClientId = 0,        // number
    Parse = 1,                  // text: the package reader's description
    InvalidDeckState = 2,       // text
    InvalidUpdate = 3,          // text
    InvalidStateVector = 4,     // text
    SlideNotFound = 5,          // text = id
    ShapeNotFound = 6,          // text = id
    StoryNotFound = 7,          // text = id
    CommentNotFound = 8,        // text = id
    InvalidComment = 9,         // text
    IndexOutOfRange = 10,       // a = index, b = length, text = the positions taken when they differ
    RangeCrossesParagraph = 11, // a = start, b = end
    InvalidGeometry = 12,       // text
    InvalidAdjustment = 13,     // text
    InvalidText = 14,           // text
    UpdateObserver = 15,        // text
    JsonBoundary = 16,          // text
    Write = 17,                 // text
    SplitsSurrogatePair = 18,   // no payload: a text offset between the two units of one character
    FieldText = 19,             // text: a text edit that would unbind a field (slide number, date)
    InvalidArgument = 20,       // text: a value the caller gave that names nothing in the deck
    ReversedRange = 21,         // a = start, b = end: a range that ends before it starts
  };

  Kind kind = Kind::InvalidDeckState;
  std::string text;
  uint64_t a = 0;
  uint64_t b = 0;

  QP_COLD static EditError invalid_client_id(uint64_t id) { return {Kind::InvalidClientId, {}, id, 0}; }
  QP_COLD static EditError index_out_of_range(uint32_t index, uint32_t length) {
    return {Kind::IndexOutOfRange, {}, index, length};
  }
  // An insertion past the story's last insertion point, which is the offset of its final
  // paragraph mark: the length named is the story's, as Story.length reads it.
  QP_COLD static EditError insertion_out_of_range(uint32_t index, uint32_t last) {
    return {Kind::IndexOutOfRange,
            "text is inserted at 0 to " + std::to_string(last) + ", before the story's final paragraph mark", index,
            static_cast<uint64_t>(last) + 1};
  }
  QP_COLD static EditError reversed_range(uint32_t start, uint32_t end) { return {Kind::ReversedRange, {}, start, end}; }
  QP_COLD static EditError range_crosses_paragraph(uint32_t start, uint32_t end) {
    return {Kind::RangeCrossesParagraph, {}, start, end};
  }
  // Every kind that carries one text (or one identifier).
  QP_COLD static EditError with_text(Kind kind, std::string text) { return {kind, std::move(text), 0, 0}; }
  QP_COLD static EditError invalid_deck_state(std::string text) { return with_text(Kind::InvalidDeckState, std::move(text)); }
  QP_COLD static EditError invalid_update(std::string text) { return with_text(Kind::InvalidUpdate, std::move(text)); }
  QP_COLD static EditError slide_not_found(std::string id) { return with_text(Kind::SlideNotFound, std::move(id)); }
  QP_COLD static EditError shape_not_found(std::string id) { return with_text(Kind::ShapeNotFound, std::move(id)); }
  QP_COLD static EditError story_not_found(std::string id) { return with_text(Kind::StoryNotFound, std::move(id)); }
  QP_COLD static EditError invalid_text(std::string text) { return with_text(Kind::InvalidText, std::move(text)); }
  QP_COLD static EditError invalid_geometry(std::string text) { return with_text(Kind::InvalidGeometry, std::move(text)); }
  QP_COLD static EditError invalid_adjustment(std::string text) { return with_text(Kind::InvalidAdjustment, std::move(text)); }
  QP_COLD static EditError json_boundary(std::string text) { return with_text(Kind::JsonBoundary, std::move(text)); }
  QP_COLD static EditError splits_surrogate_pair() { return {Kind::SplitsSurrogatePair, {}, 0, 0}; }
  QP_COLD static EditError field_text(std::string text) { return with_text(Kind::FieldText, std::move(text)); }
  QP_COLD static EditError invalid_argument(std::string text) { return with_text(Kind::InvalidArgument, std::move(text)); }

  // The message, e.g. "shape \"s\\\"1\" was not found".
  std::string message() const;

  bool operator==(const EditError&) const = default;
};

// The result of a deck-store operation.
template <class T>
using DeckResult = Result<T, EditError>;
using DeckStatus = Status<EditError>;

// An operation's result without its value: callers that only need to know whether it worked.
template <class T>
DeckStatus deck_status_of(DeckResult<T>&& r) {
  if (!r) return err(std::move(r).error());
  return Unit{};
}
inline DeckStatus deck_status_of(DeckStatus&& r) { return std::move(r); }

}  // namespace qp::deck
