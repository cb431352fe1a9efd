/*
 * Checks the message text of each kind of PptxParseError built here, and that a message remains
 * valid UTF-8 when the names or details it quotes are not.
 */
#include "base/parse_error.h"

#include <gtest/gtest.h>

namespace qp {
namespace {

// The order of arguments is not the order in the text: malformed_xml takes the offset last but
// prints it before the detail, and invalid_relationship takes the source part first but prints the
// target first.
TEST(PptxParseError, DisplaysEachKind) {
  struct Case {
    PptxParseError error;
    const char* text;
  } cases[] = {
      {PptxParseError::container("zip entry count exceeds 5000"),
       "PPTX container error: zip entry count exceeds 5000"},
      {PptxParseError::missing_part("[Content_Types].xml"),
       "missing required PPTX part [Content_Types].xml"},
      {PptxParseError::malformed_xml("ppt/slides/slide1.xml", "multiple root elements", 0),
       "malformed XML in ppt/slides/slide1.xml at byte 0: multiple root elements"},
      {PptxParseError::unsafe_xml("ppt/presentation.xml", kUnsafeDtd),
       "unsafe XML in ppt/presentation.xml: DTD/entity declarations are forbidden"},
      {PptxParseError::resource_limit("ppt/slides/slide2.xml", "shapes"),
       "PPTX resource limit shapes exceeded in ppt/slides/slide2.xml"},
      {PptxParseError::invalid_relationship("ppt/slides/slide1.xml", "../../x.xml"),
       "invalid relationship target ../../x.xml from ppt/slides/slide1.xml"},
      {PptxParseError::write("ppt/slides/slide1.xml", "boom"), "could not write ppt/slides/slide1.xml: boom"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// E9 would begin a three-byte sequence, but a full stop follows, so only that one byte is replaced
// and the full stop is kept.
TEST(PptxParseError, MessagesAreTextWhateverTheyQuote) {
  // A part name or detail quoting bytes that are not UTF-8 gives U+FFFD in their place.
  EXPECT_EQ(PptxParseError::malformed_xml("ppt/slides/s\xE9.xml", "closing tag `</a\xFF>` does not match", 3).message(),
            "malformed XML in ppt/slides/s\xEF\xBF\xBD.xml at byte 3: closing tag `</a\xEF\xBF\xBD>` does not match");
  // C3 A9 is a complete character and must pass through unchanged.
  EXPECT_EQ(PptxParseError::container("caf\xC3\xA9").message(), "PPTX container error: caf\xC3\xA9");
}

}  // namespace
}  // namespace qp
