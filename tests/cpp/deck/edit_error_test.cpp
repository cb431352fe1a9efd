/*
 * Pins the wording of edit errors and the quoting of ids, character for character. One test builds
 * EditError values through their factories and compares message() with a fixed text; the other
 * calls quote_identifier and quote_identifier_list directly. The two meet in the not-found
 * messages, where an id stands in the same quoted form, so a change to the escaping can show up in
 * both.
 */
#include "deck/edit_error.h"

#include <gtest/gtest.h>

#include "base/quote.h"

namespace qp::deck {
namespace {

using K = EditError::Kind;

TEST(EditError, RendersEveryKind) {
  // insertion_out_of_range takes the last position allowed, not the length: (12, 9) prints length
  // 10, one more than 9 for the final paragraph mark, and the span 0 to 9. index_out_of_range(12,
  // 10) takes the length itself.
  struct Case {
    EditError error;
    const char* text;
  } cases[] = {
      {EditError::invalid_client_id(0), "invalid client ID 0"},
      {EditError::with_text(K::Parse, "bad"), "could not parse PPTX: bad"},
      {EditError::with_text(K::InvalidDeckState, "x"), "invalid deck state: x"},
      {EditError::with_text(K::InvalidUpdate, "eof"), "invalid yjs update: eof"},
      {EditError::with_text(K::InvalidStateVector, "eof"), "invalid yjs state vector: eof"},
      {EditError::with_text(K::SlideNotFound, "s1"), "slide \"s1\" was not found"},
      {EditError::with_text(K::ShapeNotFound, "a\"b"), "shape \"a\\\"b\" was not found"},
      {EditError::with_text(K::StoryNotFound, "t"), "story \"t\" was not found"},
      {EditError::with_text(K::CommentNotFound, "c"), "comment \"c\" was not found"},
      {EditError::with_text(K::InvalidComment, "empty"), "invalid comment: empty"},
      {EditError::index_out_of_range(12, 10), "index 12 is outside length 10"},
      {EditError::range_crosses_paragraph(3, 9), "text range 3..9 crosses a paragraph boundary"},
      {EditError::with_text(K::InvalidGeometry, "g"), "invalid shape geometry: g"},
      {EditError::with_text(K::InvalidAdjustment, "a"), "invalid shape adjustment: a"},
      {EditError::with_text(K::InvalidText, "t"), "invalid text: t"},
      {EditError::with_text(K::UpdateObserver, "o"), "update observer failed: o"},
      {EditError::with_text(K::JsonBoundary, "j"), "JSON boundary error: j"},
      {EditError::with_text(K::Write, "w"), "could not write PPTX: w"},
      {EditError::splits_surrogate_pair(), "range offsets must not split a surrogate pair"},
      {EditError::field_text("formatting part of a field would unbind it"),
       "formatting part of a field would unbind it"},
      {EditError::insertion_out_of_range(12, 9),
       "index 12 is outside length 10; text is inserted at 0 to 9, before the story's final paragraph mark"},
      {EditError::reversed_range(5, 3), "range end 3 precedes its start 5"},
      {EditError::invalid_argument("unknown slide layout \"x\""), "unknown slide layout \"x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(QuoteIdentifier, EscapesQuotesControlsAndCombiningMarks) {
  EXPECT_EQ(quote_identifier(""), "\"\"");
  EXPECT_EQ(quote_identifier("a\\b"), "\"a\\\\b\"");
  // The length 6 is needed: built from the literal alone, the string would end at the embedded NUL
  // and hold just "a".
  EXPECT_EQ(quote_identifier(std::string("a\0b\t\r\n", 6)), "\"a\\0b\\t\\r\\n\"");
  EXPECT_EQ(quote_identifier("\x01"), "\"\\u{1}\"");
  // These bytes are one precomposed letter and pass unchanged. The next case looks the same on
  // screen but is "e" plus U+0301, so its mark is spelled out and the two ids can be told apart.
  EXPECT_EQ(quote_identifier("caf\xC3\xA9"), "\"caf\xC3\xA9\"");      // printable non-ASCII
  EXPECT_EQ(quote_identifier("e\xCC\x81"), "\"e\\u{301}\"");          // combining acute accent
  EXPECT_EQ(quote_identifier("\xE2\x80\x8B"), "\"\\u{200b}\"");       // zero-width space
  EXPECT_EQ(quote_identifier_list({}), "[]");
  EXPECT_EQ(quote_identifier_list({"s1", "s2"}), "[\"s1\", \"s2\"]");
}

}  // namespace
}  // namespace qp::deck
