/*
 * Turns the engine's error values into a LazyError, which holds an exception kind and a finished
 * message, without creating a Python exception. binding_error_to_lazy picks a converter by the
 * variant's alternative, and that converter picks the kind and text by the error's own kind. Edit
 * errors go through one table, whether they arrive alone or wrapped in a proposal error, so both
 * routes give the same exception type.
 */
#include "python/core/binding_error.h"

#include <array>
#include <utility>

#include "base/quote.h"

namespace qp::python {

// The switch has no default, so compilers can warn when a new kind lacks a case; the return after
// it covers a number outside the enum.
const char* exc_kind_name(ExcKind kind) {
  switch (kind) {
    case ExcKind::PptxError: return "PptxError";
    case ExcKind::ParseError: return "ParseError";
    case ExcKind::RangeError: return "RangeError";
    case ExcKind::RenderError: return "RenderError";
    case ExcKind::InvalidUpdateError: return "InvalidUpdateError";
    case ExcKind::CollaborativeStateError: return "CollaborativeStateError";
    case ExcKind::NotCollaborativeError: return "NotCollaborativeError";
    case ExcKind::StaleProposalError: return "StaleProposalError";
    case ExcKind::ExportError: return "ExportError";
    case ExcKind::ValueError: return "ValueError";
    case ExcKind::KeyError: return "KeyError";
    case ExcKind::IndexError: return "IndexError";
    case ExcKind::TypeError: return "TypeError";
    case ExcKind::RuntimeError: return "RuntimeError";
    case ExcKind::OverflowError: return "OverflowError";
    case ExcKind::AttributeError: return "AttributeError";
    case ExcKind::NotImplementedError: return "NotImplementedError";
  }
  return "PptxError";
}

namespace {

// One slot per EditError kind, in kind order; UpdateObserver, JsonBoundary and Write are engine
// faults that callers cannot act on, so they surface as the base PptxError.
constexpr std::array<ExcKind, 22> kEditErrorExc = {
    ExcKind::ValueError,               // InvalidClientId
    ExcKind::ParseError,               // Parse
    ExcKind::CollaborativeStateError,  // InvalidDeckState
    ExcKind::InvalidUpdateError,       // InvalidUpdate
    ExcKind::InvalidUpdateError,       // InvalidStateVector
    ExcKind::KeyError,                 // SlideNotFound
    ExcKind::KeyError,                 // ShapeNotFound
    ExcKind::KeyError,                 // StoryNotFound
    ExcKind::KeyError,                 // CommentNotFound
    ExcKind::ValueError,               // InvalidComment
    ExcKind::RangeError,               // IndexOutOfRange
    ExcKind::RangeError,               // RangeCrossesParagraph
    ExcKind::ValueError,               // InvalidGeometry
    ExcKind::ValueError,               // InvalidAdjustment
    ExcKind::ValueError,               // InvalidText
    ExcKind::PptxError,                // UpdateObserver
    ExcKind::PptxError,                // JsonBoundary
    ExcKind::PptxError,                // Write
    ExcKind::RangeError,               // SplitsSurrogatePair
    ExcKind::ValueError,               // FieldText
    ExcKind::ValueError,               // InvalidArgument
    ExcKind::RangeError,               // ReversedRange
};
// Ties the table's length to the last kind: adding a kind before ReversedRange stops the build
// until a row is added. The order of rows is not checked, so reordering kinds means reordering
// rows too.
static_assert(static_cast<size_t>(deck::EditError::Kind::ReversedRange) + 1 == kEditErrorExc.size());

LazyError lazy(ExcKind kind, std::string message) { return {kind, std::move(message), {}}; }

LazyError proposal_to_lazy(ProposalError&& e) {
  switch (e.kind) {
    // A wrapped edit error keeps its own exception type: SlideNotFound inside a proposal still
    // becomes KeyError.
    case ProposalError::Kind::Edit: return edit_error_to_lazy(e.edit, e.edit.message());
    case ProposalError::Kind::NotFound: return lazy(ExcKind::KeyError, "no proposal " + e.text);
    case ProposalError::Kind::Stale: {
      // The message has to be built before the targets are moved out on the next line; afterwards
      // the list it quotes would no longer be there.
      LazyError out = lazy(ExcKind::StaleProposalError, "stale proposal targets: " + quote_identifier_list(e.targets));
      out.targets = std::move(e.targets);
      return out;
    }
    case ProposalError::Kind::Invalid: return lazy(ExcKind::ValueError, "invalid proposal: " + e.text);
  }
  return lazy(ExcKind::PptxError, "invalid proposal error");
}

// Each kind ends as RenderError and only the text differs; the index is used for a slide outside
// the deck, the text for font and limit errors.
LazyError render_to_lazy(SlideRenderError&& e) {
  switch (e.kind) {
    case SlideRenderError::Kind::SlideIndexOutsideDeck:
      return lazy(ExcKind::RenderError, "slide index " + std::to_string(e.index) + " is outside the deck");
    case SlideRenderError::Kind::NoFont:
      return lazy(ExcKind::RenderError, "no font has been registered for slide text");
    case SlideRenderError::Kind::Font: return lazy(ExcKind::RenderError, "font error: " + e.text);
    case SlideRenderError::Kind::ResourceLimit:
      return lazy(ExcKind::RenderError, "render resource limit exceeded: " + e.text);
  }
  return lazy(ExcKind::RenderError, "render error");
}

LazyError export_to_lazy(ExportRefusal&& e) {
  switch (e.kind) {
    case ExportRefusal::Kind::Failure:
      // The code leads the message, so a failure with code "limit-exceeded" reads "limit-exceeded:
      // " and then its own text. Both export kinds raise the base PptxError.
      return lazy(ExcKind::PptxError, e.failure.code + ": " + e.failure.message);
    case ExportRefusal::Kind::Message: return lazy(ExcKind::PptxError, std::move(e.text));
  }
  return lazy(ExcKind::PptxError, "export error");
}

}  // namespace

ExcKind edit_error_exc_kind(deck::EditError::Kind kind) {
  auto i = static_cast<size_t>(kind);
  // The bounds test keeps a number outside the table from reading past its end: 21 (ReversedRange)
  // gives RangeError, 22 gives PptxError.
  return i < kEditErrorExc.size() ? kEditErrorExc[i] : ExcKind::PptxError;
}

// Only the kind is read from the error; the text comes from the caller, who may pass something
// other than error.message().
LazyError edit_error_to_lazy(const deck::EditError& error, std::string message) {
  return lazy(edit_error_exc_kind(error.kind), std::move(message));
}

// Takes the variant by value so that its strings and target list can be moved into the result. A
// new alternative in BindingError needs its own overload here, or the visit has nothing to call.
LazyError binding_error_to_lazy(BindingError error) {
  struct Visitor {
    LazyError operator()(PptxParseError&& e) const { return lazy(ExcKind::ParseError, e.message()); }
    LazyError operator()(deck::EditError&& e) const { return edit_error_to_lazy(e, e.message()); }
    LazyError operator()(ProposalError&& e) const { return proposal_to_lazy(std::move(e)); }
    LazyError operator()(SlideRenderError&& e) const { return render_to_lazy(std::move(e)); }
    LazyError operator()(ExportRefusal&& e) const { return export_to_lazy(std::move(e)); }
    LazyError operator()(BindingMessage&& e) const { return lazy(ExcKind::PptxError, std::move(e.text)); }
  };
  // The move makes the visit pass the alternative as an rvalue, which the && overloads require.
  return std::visit(Visitor{}, std::move(error));
}

}  // namespace qp::python
