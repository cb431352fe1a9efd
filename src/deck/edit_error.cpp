/*
 * Turns an EditError into the one sentence shown for it, choosing the wording by kind and filling
 * it from the text and the two numbers, whose meaning depends on the kind.
 */
#include "deck/edit_error.h"

#include "base/quote.h"

namespace qp::deck {

std::string EditError::message() const {
  using std::to_string;
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a kind added without a message.
  switch (kind) {
    case Kind::InvalidClientId: return "invalid client ID " + to_string(a);
    case Kind::Parse: return "could not parse PPTX: " + text;
    case Kind::InvalidDeckState: return "invalid deck state: " + text;
    case Kind::InvalidUpdate: return std::string("invalid ") + kCollabLibraryName + " update: " + text;
    case Kind::InvalidStateVector:
      return std::string("invalid ") + kCollabLibraryName + " state vector: " + text;
    case Kind::SlideNotFound: return "slide " + quote_identifier(text) + " was not found";
    case Kind::ShapeNotFound: return "shape " + quote_identifier(text) + " was not found";
    case Kind::StoryNotFound: return "story " + quote_identifier(text) + " was not found";
    case Kind::CommentNotFound: return "comment " + quote_identifier(text) + " was not found";
    case Kind::InvalidComment: return "invalid comment: " + text;
    case Kind::IndexOutOfRange:
      // The text is appended only when present: insertion_out_of_range(9, 4) stores a = 9 and b =
      // 5 and reads "index 9 is outside length 5; text is inserted at 0 to 4, before the story's
      // final paragraph mark".
      return "index " + to_string(a) + " is outside length " + to_string(b) + (text.empty() ? "" : "; " + text);
    case Kind::RangeCrossesParagraph:
      return "text range " + to_string(a) + ".." + to_string(b) + " crosses a paragraph boundary";
    case Kind::InvalidGeometry: return "invalid shape geometry: " + text;
    case Kind::InvalidAdjustment: return "invalid shape adjustment: " + text;
    case Kind::InvalidText: return "invalid text: " + text;
    case Kind::UpdateObserver: return "update observer failed: " + text;
    case Kind::JsonBoundary: return "JSON boundary error: " + text;
    case Kind::Write: return "could not write PPTX: " + text;
    case Kind::SplitsSurrogatePair: return kSplitsSurrogatePairMessage;
    // These texts are whole sentences already, so they get no prefix.
    case Kind::FieldText: return text;
    case Kind::InvalidArgument: return text;
    // The end is held in b and so is printed first: reversed_range(7, 3) reads "range end 3
    // precedes its start 7".
    case Kind::ReversedRange: return "range end " + to_string(b) + " precedes its start " + to_string(a);
  }
  // Reached only by a kind value outside the enumerators, which gives an empty message.
  return {};
}

}  // namespace qp::deck
