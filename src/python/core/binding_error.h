// BindingError: the error value of every Python-facing body, and the one table that turns it
// into the exception a Python caller sees. Nothing here touches Python: the mapping chooses an
// exception kind and formats the message; the module raises it (python/exceptions.h).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/parse_error.h"
#include "deck/front/deck.h"

namespace qp::python {

// Every exception type a body can raise: the module's nine, then the built-ins it uses.
enum class ExcKind : uint8_t {
  PptxError,                // base of the module's own exceptions
  ParseError,               // the presentation could not be read
  RangeError,               // an index out of bounds
  RenderError,              // layout failed or hit a resource limit
  InvalidUpdateError,       // a peer's collaboration update is invalid
  CollaborativeStateError,  // the local collaborative state is invalid
  NotCollaborativeError,    // the deck was not opened for collaboration
  StaleProposalError,       // proposal targets changed; carries `targets`
  ExportError,              // registered, never raised
  ValueError,
  KeyError,
  IndexError,
  TypeError,
  RuntimeError,
  OverflowError,
  AttributeError,
  NotImplementedError,
};

// Name of the kind as Python shows it ("ParseError", "KeyError").
const char* exc_kind_name(ExcKind kind);

// A refused export as the export engine reports it; only what the message needs is kept here.
struct ExportFailure {
  std::string code;  // "invalid-options", "limit-exceeded" or "invalid-content"
  std::string message;
};

struct ProposalError {
  enum class Kind : uint8_t { Edit, NotFound, Stale, Invalid };
  Kind kind = Kind::Invalid;
  deck::EditError edit;              // Edit
  std::string text;                  // NotFound: the proposal id; Invalid: the reason
  std::vector<std::string> targets;  // Stale: target ids in the order found

  static ProposalError from_edit(deck::EditError e) { return {Kind::Edit, std::move(e), {}, {}}; }
  static ProposalError not_found(std::string id) { return {Kind::NotFound, {}, std::move(id), {}}; }
  static ProposalError stale(std::vector<std::string> t) { return {Kind::Stale, {}, {}, std::move(t)}; }
  static ProposalError invalid(std::string reason) { return {Kind::Invalid, {}, std::move(reason), {}}; }
};

struct SlideRenderError {
  enum class Kind : uint8_t { SlideIndexOutsideDeck, NoFont, Font, ResourceLimit };
  Kind kind = Kind::NoFont;
  uint64_t index = 0;  // SlideIndexOutsideDeck
  std::string text;    // Font: the font error; ResourceLimit: the limit that was hit
};

struct ExportRefusal {
  enum class Kind : uint8_t { Failure, Message };
  Kind kind = Kind::Message;
  ExportFailure failure;  // Failure
  std::string text;       // Message
};

// A plain message, raised as PptxError.
struct BindingMessage {
  std::string text;
};

// Variants in their fixed order: Parse, Edit, Proposal, Render, Export, Message.
using BindingError =
    std::variant<PptxParseError, deck::EditError, ProposalError, SlideRenderError, ExportRefusal, BindingMessage>;

// An exception not yet made: its type and its single argument, the message. `targets` is set
// only for StaleProposalError, whose instance carries them as the attribute `targets`.
struct LazyError {
  ExcKind kind = ExcKind::PptxError;
  std::string message;
  std::vector<std::string> targets;

  bool operator==(const LazyError&) const = default;
};

// The exception of every EditError kind, indexed by the kind's number.
ExcKind edit_error_exc_kind(deck::EditError::Kind kind);

// An EditError with its already formatted message.
LazyError edit_error_to_lazy(const deck::EditError& error, std::string message);

// The one mapping of binding errors to exceptions. Consumes the error.
LazyError binding_error_to_lazy(BindingError error);

// Fixed text of NotCollaborativeError.
inline constexpr const char* kNotCollaborativeText =
    "this presentation was not opened with open_collaborative, so it has no unique client ID; "
    "exchanging updates between standalone decks would silently diverge";

}  // namespace qp::python
