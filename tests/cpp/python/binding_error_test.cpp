/*
 * Checks how library errors are turned into a LazyError, which holds an exception kind, a message
 * and a list of strings. The tables take edit, package, proposal, render and export errors and
 * plain messages through binding_error_to_lazy and compare the whole result, so a change in
 * wording fails as surely as a change of kind. Expected texts are spelled out, except in the
 * package table, which compares with the error's own message().
 */
#include "python/core/binding_error.h"

#include <gtest/gtest.h>

namespace qp::python {
namespace {

using EK = deck::EditError::Kind;
using X = ExcKind;

// Every EditError kind, with its exception and the message the mapping passes on unchanged.
TEST(ErrorMapping, MapsEveryEditErrorKind) {
  // Names in the not-found texts are quoted and escaped: the id s"1 is printed as "s\"1". Numbers
  // are printed in full, up to 4294967295 for an index and 9007199254740991 for a client ID. For
  // reversed_range(5, 3) the text gives the end, 3, before the start, 5.
  struct Case {
    deck::EditError error;
    ExcKind kind;
    const char* message;
  } cases[] = {
      {deck::EditError::invalid_client_id(9007199254740991ull), X::ValueError, "invalid client ID 9007199254740991"},
      {deck::EditError::with_text(EK::Parse, "PPTX container error: eof"), X::ParseError,
       "could not parse PPTX: PPTX container error: eof"},
      {deck::EditError::with_text(EK::InvalidDeckState, "missing slide s9"), X::CollaborativeStateError,
       "invalid deck state: missing slide s9"},
      {deck::EditError::with_text(EK::InvalidUpdate, "eof"), X::InvalidUpdateError, "invalid yjs update: eof"},
      {deck::EditError::with_text(EK::InvalidStateVector, "eof"), X::InvalidUpdateError,
       "invalid yjs state vector: eof"},
      {deck::EditError::with_text(EK::SlideNotFound, "s\"1"), X::KeyError, "slide \"s\\\"1\" was not found"},
      {deck::EditError::with_text(EK::ShapeNotFound, "sh"), X::KeyError, "shape \"sh\" was not found"},
      {deck::EditError::with_text(EK::StoryNotFound, "st"), X::KeyError, "story \"st\" was not found"},
      {deck::EditError::with_text(EK::CommentNotFound, "c"), X::KeyError, "comment \"c\" was not found"},
      {deck::EditError::with_text(EK::InvalidComment, "empty text"), X::ValueError, "invalid comment: empty text"},
      {deck::EditError::index_out_of_range(4294967295u, 3), X::RangeError, "index 4294967295 is outside length 3"},
      {deck::EditError::range_crosses_paragraph(2, 7), X::RangeError, "text range 2..7 crosses a paragraph boundary"},
      {deck::EditError::with_text(EK::InvalidGeometry, "g"), X::ValueError, "invalid shape geometry: g"},
      {deck::EditError::with_text(EK::InvalidAdjustment, "a"), X::ValueError, "invalid shape adjustment: a"},
      {deck::EditError::with_text(EK::InvalidText, "t"), X::ValueError, "invalid text: t"},
      {deck::EditError::with_text(EK::UpdateObserver, "o"), X::PptxError, "update observer failed: o"},
      {deck::EditError::with_text(EK::JsonBoundary, "j"), X::PptxError, "JSON boundary error: j"},
      {deck::EditError::with_text(EK::Write, "w"), X::PptxError, "could not write PPTX: w"},
      {deck::EditError::splits_surrogate_pair(), X::RangeError, "range offsets must not split a surrogate pair"},
      {deck::EditError::field_text("text cannot be inserted inside a field"), X::ValueError,
       "text cannot be inserted inside a field"},
      {deck::EditError::invalid_argument("unknown slide layout \"x\""), X::ValueError, "unknown slide layout \"x\""},
      {deck::EditError::reversed_range(5, 3), X::RangeError, "range end 3 precedes its start 5"},
  };
  // The loop reads the rows as const, so the same error can be mapped twice: once directly and
  // once wrapped in a ProposalError.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The list stays empty for all edit errors; in these tests only stale proposals fill it.
    EXPECT_EQ(binding_error_to_lazy(c.error), (LazyError{c.kind, c.message, {}}));
    // A proposal error that wraps an EditError maps exactly as the EditError does.
    EXPECT_EQ(binding_error_to_lazy(ProposalError::from_edit(c.error)), (LazyError{c.kind, c.message, {}}));
  }
}

TEST(ErrorMapping, KindNumbersPastTheTableAreBaseErrors) {
  // The table above covers 22 kinds, so counting from 0 the number 22 is the first one past them,
  // and 255 lies far beyond. Both must fall back to the base kind instead of being looked up.
  EXPECT_EQ(edit_error_exc_kind(static_cast<EK>(22)), X::PptxError);
  EXPECT_EQ(edit_error_exc_kind(static_cast<EK>(255)), X::PptxError);
}

// Package errors keep their own text, the Write kind included; only EditError::Parse prefixes.
TEST(ErrorMapping, MapsEveryPackageErrorKindWithoutPrefix) {
  const PptxParseError errors[] = {
      PptxParseError::container("not a ZIP archive"),
      PptxParseError::missing_part("ppt/presentation.xml"),
      PptxParseError::malformed_xml("ppt/slides/slide1.xml", "multiple root elements", 0),
      PptxParseError::unsafe_xml("ppt/slides/slide1.xml", kUnsafeDtd),
      PptxParseError::resource_limit("ppt/slides/slide1.xml", "shapes"),
      PptxParseError::invalid_relationship("ppt/slides/slide1.xml", "../../x"),
      PptxParseError::write("ppt/slides/slide2.xml", "too large"),
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.message());
    // All seven kinds share ParseError. That includes write, although an EditError of kind Write
    // maps to PptxError.
    EXPECT_EQ(binding_error_to_lazy(e), (LazyError{X::ParseError, e.message(), {}}));
  }
  // The loop compares with e.message() itself and so can't notice a change in the text; this line
  // pins one message literally.
  EXPECT_EQ(binding_error_to_lazy(PptxParseError::write("a.xml", "b")).message, "could not write a.xml: b");
}

TEST(ErrorMapping, MapsProposalRenderExportAndMessageVariants) {
  // Stale targets appear twice in the result: escaped and quoted inside the message, and as plain
  // ids in the list, so "s\"2" in the text stands beside the raw id s"2. With no targets the
  // message ends in [] and the list is empty. A proposal that isn't found has its id printed raw,
  // unlike the quoted ids of the edit errors. An export failure joins its two strings with a
  // colon, while the Message kind passes its text on alone.
  struct Case {
    BindingError error;
    LazyError expected;
  } cases[] = {
      {ProposalError::not_found("p\"1"), {X::KeyError, "no proposal p\"1", {}}},
      {ProposalError::invalid("no steps"), {X::ValueError, "invalid proposal: no steps", {}}},
      {ProposalError::stale({"s1", "s\"2"}),
       {X::StaleProposalError, "stale proposal targets: [\"s1\", \"s\\\"2\"]", {"s1", "s\"2"}}},
      {ProposalError::stale({}), {X::StaleProposalError, "stale proposal targets: []", {}}},
      {SlideRenderError{SlideRenderError::Kind::SlideIndexOutsideDeck, 18446744073709551615ull, {}},
       {X::RenderError, "slide index 18446744073709551615 is outside the deck", {}}},
      {SlideRenderError{SlideRenderError::Kind::NoFont, 0, {}},
       {X::RenderError, "no font has been registered for slide text", {}}},
      {SlideRenderError{SlideRenderError::Kind::Font, 0, "bad cmap"}, {X::RenderError, "font error: bad cmap", {}}},
      {SlideRenderError{SlideRenderError::Kind::ResourceLimit, 0, "glyphs"},
       {X::RenderError, "render resource limit exceeded: glyphs", {}}},
      {ExportRefusal{ExportRefusal::Kind::Failure, {"invalid-options", "maxBlocks must be at least 1"}, {}},
       {X::PptxError, "invalid-options: maxBlocks must be at least 1", {}}},
      {ExportRefusal{ExportRefusal::Kind::Message, {}, "walk failed"}, {X::PptxError, "walk failed", {}}},
      {BindingMessage{"plain"}, {X::PptxError, "plain", {}}},
  };
  // Non-const on purpose: each error is moved into the mapping. The expected value is a separate
  // member, so it is still intact for the comparison.
  for (auto& c : cases) {
    SCOPED_TRACE(c.expected.message);
    EXPECT_EQ(binding_error_to_lazy(std::move(c.error)), c.expected);
  }
}

}  // namespace
}  // namespace qp::python
